/*
 * Finds the mount that holds a path by reading a mountinfo-format table line by line. Each line is
 * split on whitespace, and its mount point and source are unescaped from octal escapes. Parsed
 * mounts whose points are absolute and lie above the path are compared by component count. The
 * deepest wins, and a later line wins a tie.
 */
#include "mount_table.hpp"

#include <sstream>
#include <vector>

#include <orlim/file_io.hpp>

namespace velto {

namespace {

// mountinfo writes space, tab, line feed and backslash as \ooo.
std::string unescape(const std::string& field) {
    // Only a backslash followed by three octal digits with a first digit of 0–3 is decoded,
    // keeping the value within one byte. Example: "\040" gives 0×64 + 4×8 + 0 = 32, a space. Any
    // other backslash is copied as is.
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::optional<MountTable::Mount> parse(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    // A line with fewer than five fields, or without two fields after the separator, yields no
    // mount.
    if (fields.size() < 5 || separator + 2 >= fields.size()) {
        return std::nullopt;
    }
    return MountTable::Mount{unescape(fields[4]), fields[2], fields[separator + 1], unescape(fields[separator + 2])};
}

// Compares whole path components, so "/mnt/data" is not under "/mnt/d". Empty components are
// skipped, so a trailing slash on the mount point does not matter.
bool isUnder(const std::filesystem::path& path, const std::filesystem::path& mountPoint) {
    auto p = path.begin();
    for (auto m = mountPoint.begin(); m != mountPoint.end(); ++m) {
        if (m->empty()) {
            continue;  // the trailing "" of "/mnt/"
        }
        if (p == path.end() || *p != *m) {
            return false;
        }
        ++p;
    }
    return true;
}

}  // namespace

std::optional<MountTable::Mount> MountTable::containing(const std::filesystem::path& path,
                                                        const std::filesystem::path& table) {
    const auto text = orlim::fileio::readFile(table);
    if (!text) {
        return std::nullopt;
    }
    std::optional<Mount> best;
    std::size_t bestDepth = 0;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto mount = parse(line);
        if (!mount || !mount->mountPoint.is_absolute() || !isUnder(path, mount->mountPoint)) {
            continue;
        }
        // Depth in path components. "/" counts 1 and "/mnt/backup" counts 3, so the longer mount
        // point wins.
        const std::size_t depth = std::distance(mount->mountPoint.begin(), mount->mountPoint.end());
        // With >=, a later line on the same mount point replaces an earlier one, as a mount
        // stacked over it would.
        if (!best || depth >= bestDepth) {
            best = std::move(mount);
            bestDepth = depth;
        }
    }
    return best;
}

}  // namespace velto
