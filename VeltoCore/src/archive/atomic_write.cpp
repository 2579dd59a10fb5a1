/*
 * Builds the replace options that archive writes use and writes whole byte buffers over a target
 * file through orlim's replaceFile. The two public writers differ only in durability and mode, and
 * both pass named as false, so both use the keepNewcomer rename-race rule.
 */
#include "veltocore/archive/atomic_write.hpp"

#include <string_view>

#include "archive/archive_write_options.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace archive {

orlim::fileio::ReplaceOptions archiveWriteOptions(bool durable, bool named, mode_t mode) {
    orlim::fileio::ReplaceOptions options;
    options.mode = mode;
    options.durability = durable ? orlim::fileio::Durability::durable : orlim::fileio::Durability::none;
    // Only a content-named target (named) takes keepAny; every other write keeps keepNewcomer.
    options.race = named ? orlim::fileio::RenameRace::keepAny : orlim::fileio::RenameRace::keepNewcomer;
    options.createFolder = true;
    options.texts = {.create = "atomic write: create",
                     .mode = "atomic write: mode",
                     .write = "write",
                     .sync = "atomic write: sync",
                     .close = "atomic write: close",
                     .rename = "atomic write: rename"};
    return options;
}

}  // namespace archive

namespace {

// Reinterprets the bytes as characters without copying, so the view lives only as long as `data`;
// that covers the replaceFile call it feeds.
std::string_view text(orlim::ByteView data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

void atomicWrite(orlim::ByteView data, const fs::path& target) {
    // Not durable, not named, and the default mode 0666.
    orlim::fileio::replaceFile(target, text(data), archive::archiveWriteOptions(false));
}

void atomicWriteDurably(orlim::ByteView data, const fs::path& target, unsigned mode) {
    orlim::fileio::replaceFile(target, text(data), archive::archiveWriteOptions(true, false, static_cast<mode_t>(mode)));
}

}  // namespace velto
