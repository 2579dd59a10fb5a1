#include "archive/section_index_stream.hpp"

#include <cerrno>
#include <cstdint>
#include <istream>

#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <orlim/file_io.hpp>
#include <orlim/json.hpp>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Ends the parse at the first item that does not decode.
struct BadItem {};

// Parses `input`, handing over each element of the top-level "items" list as
// soon as it is complete and dropping it from the tree.
template <class Input>
bool parseItems(Input&& input, const SectionIndexStream::ItemSink& onItem) {
    bool sawItems = false;
    bool inItems = false;
    const auto callback = [&](int depth, orlim::Json::parse_event_t event, orlim::Json& parsed) {
        using Event = orlim::Json::parse_event_t;
        if (depth == 1 && event == Event::key) {
            inItems = parsed == "items";
        } else if (depth == 1 && inItems && event == Event::array_start) {
            sawItems = true;
        } else if (depth == 2 && inItems && (event == Event::object_end || event == Event::value)) {
            try {
                onItem(IndexItem::fromJson(orlim::JsonReader(parsed)));
            } catch (const orlim::JsonError&) {
                throw BadItem{};
            }
            return false;
        }
        return true;
    };
    try {
        const orlim::Json root = orlim::Json::parse(std::forward<Input>(input), callback, false);
        return !root.is_discarded() && root.is_object() && sawItems;
    } catch (const BadItem&) {
        return false;
    }
}

// The whole file in a string of its size, or nothing when it cannot be read
// or is not the size it said.
std::optional<std::string> readWhole(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

bool SectionIndexStream::forEachItem(const fs::path& backupFolder, std::string_view section,
                                     const BackupRepository::CipherSupplier& cipher, const ItemSink& onItem) {
    if (!BackupFormat::isPathComponent(section)) {
        return false;
    }
    const fs::path file = backupFolder / BackupFormat::sectionsFolder / (std::string(section) + ".json");
    std::error_code error;
    orlim::fileio::FileDescriptor fd = archive::openInside(archive::rootOfBackupFolder(backupFolder), file, error);
    if (!fd.valid()) {
        return false;
    }
    // Refused on its size, as every reader of an index refuses it.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > BackupFormat::maxIndexBytes) {
        return false;
    }
    char magic[16] = {};
    ssize_t got = -1;
    do {
        got = ::pread(fd.get(), magic, sizeof magic, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return false;
    }
    if (!BackupCipher::isSealed(std::string_view(magic, static_cast<std::size_t>(got)))) {
        __gnu_cxx::stdio_filebuf<char> buffer(fd.release(), std::ios::in | std::ios::binary);
        std::istream stream(&buffer);
        return parseItems(stream, onItem);
    }
    // A sealed index opens only whole: read once at its size, and its sealed
    // copy gone before the items are decoded from the plain one.
    std::optional<std::string> bytes = readWhole(fd.get());
    fd.reset();
    std::optional<BackupCipher> key = cipher ? cipher() : std::nullopt;
    if (!bytes || !key) {
        return false;
    }
    orlim::Bytes opened;
    try {
        opened = key->open(*bytes);
    } catch (const std::exception&) {
        return false;
    }
    bytes.reset();
    return parseItems(opened, onItem);
}

}  // namespace velto
