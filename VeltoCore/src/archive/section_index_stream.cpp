#include "archive/section_index_stream.hpp"

#include <istream>
#include <iterator>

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
    __gnu_cxx::stdio_filebuf<char> buffer(fd.release(), std::ios::in | std::ios::binary);
    std::istream stream(&buffer);
    char magic[16] = {};
    stream.read(magic, sizeof magic);
    const std::string_view head(magic, static_cast<std::size_t>(stream.gcount()));
    stream.clear();
    stream.seekg(0);
    if (!BackupCipher::isSealed(head)) {
        return parseItems(stream, onItem);
    }
    std::optional<std::string> bytes{std::string(std::istreambuf_iterator<char>(stream), {})};
    if (stream.bad()) bytes.reset();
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
    return parseItems(opened, onItem);
}

}  // namespace velto
