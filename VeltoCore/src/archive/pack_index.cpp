/*
 * Converts a pack's index between its struct form and JSON text holding a format version, a map
 * from object name to a list of numbers, and the pack's file name. Both encode overloads share
 * encodeIndex, which appends text directly. decode parses with orlim's JSON reader, and tryDecode
 * turns its parse errors into nothing. hasSafePackName accepts only a single path component ending
 * in ".pack" that does not start with a dot.
 */
#include "archive/pack_index.hpp"

#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

PackIndex::PackIndex(std::string pack, std::map<std::string, std::vector<std::int64_t>> objects)
    : formatVersion(1), pack(std::move(pack)), objects(std::move(objects)) {}

namespace {

std::string text(std::string_view value) {
    // Produces a quoted JSON string with escaping, forward slashes escaped as well.
    return orlim::writeJson(orlim::Json(std::string(value)), orlim::JsonLayout::CompactEscapedSlashes);
}

// Written piece by piece: a tree of a large pack's entries would cost several
// times the index's size in memory.
template <class Entries, class Write>
std::string encodeIndex(std::int64_t formatVersion, std::string_view pack, const Entries& entries, Write writeEntry) {
    std::string out = "{\"formatVersion\":" + std::to_string(formatVersion) + ",\"objects\":{";
    // About 90 characters per entry covers a quoted 64-digit name and two numbers; it is only a
    // capacity hint.
    out.reserve(out.size() + entries.size() * 90 + pack.size() + 16);
    bool first = true;
    for (const auto& entry : entries) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        writeEntry(out, entry);
    }
    // Keys come out in the order formatVersion, objects, pack.
    out += "},\"pack\":" + text(pack) + "}";
    return out;
}

}  // namespace

std::string PackIndex::encode() const {
    return encodeIndex(formatVersion, pack, objects, [](std::string& out, const auto& entry) {
        out += text(entry.first);
        out += ":[";
        for (std::size_t i = 0; i < entry.second.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            out += std::to_string(entry.second[i]);
        }
        out.push_back(']');
    });
}

std::string PackIndex::encode(std::string_view pack, const std::vector<Entry>& entries) {
    // This overload always writes version 1 and exactly two numbers per object, offset and then
    // length, the only shape PackCache accepts.
    return encodeIndex(1, pack, entries, [](std::string& out, const Entry& entry) {
        out += text(entry.name);
        out += ":[" + std::to_string(entry.offset) + "," + std::to_string(entry.length) + "]";
    });
}

PackIndex PackIndex::decode(std::string_view bytes) {
    const orlim::Json doc = orlim::parseJson(bytes);
    const orlim::JsonReader reader(doc);
    PackIndex index;
    index.formatVersion = reader.int64("formatVersion");
    index.pack = reader.string("pack");
    const orlim::JsonReader objects = reader.at("objects");
    for (auto& [name, value] : objects.members()) {
        std::vector<std::int64_t> range;
        for (const orlim::JsonReader& number : value.elements()) {
            range.push_back(number.int64());
        }
        index.objects.emplace(name, std::move(range));
    }
    return index;
}

std::optional<PackIndex> PackIndex::tryDecode(std::string_view bytes) {
    try {
        return decode(bytes);
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

bool PackIndex::hasSafePackName() const {
    constexpr std::string_view suffix = ".pack";
    // Example: "0a1b.pack" passes; ".pack" fails on its leading dot and its length, and "x.idx"
    // fails on the suffix.
    return BackupFormat::isPathComponent(pack) && pack.front() != '.' && pack.size() > suffix.size() &&
           pack.compare(pack.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace velto
