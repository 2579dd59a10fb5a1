/*
 * Shared helpers for the file writers. One turns an errno into a thrown filesystem_error. Another
 * names the folder a path lands in. A third flushes that folder as a Durability asks.
 */
#include "destination_folder.hpp"

#include <system_error>

#include "orlim/file_io.hpp"

namespace orlim::fileio::detail {

namespace fs = std::filesystem;

void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::system_category()));
}

fs::path folderOf(const fs::path& destination) {
    // A bare name such as "a.txt" has no parent path, so "." stands for the working folder.
    return destination.has_parent_path() ? destination.parent_path() : fs::path(".");
}

void flushFolderOf(const fs::path& destination, Durability durability) {
    switch (durability) {
        case Durability::none: return;
        case Durability::durable: syncFolder(folderOf(destination)); return;
        // Only filesystem_error from syncFolder is swallowed; any other exception still
        // propagates.
        case Durability::durableFolderBestEffort:
            try {
                syncFolder(folderOf(destination));
            } catch (const fs::filesystem_error&) {
            }
            return;
    }
}

}  // namespace orlim::fileio::detail
