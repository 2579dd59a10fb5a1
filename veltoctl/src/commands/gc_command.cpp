/*
 * Collects garbage in an existing instance folder while holding its run lock, then prints the
 * objects and files removed and the space freed as a byte count. The lock's holder is passed to
 * the collection, and library errors become CommandFailure messages.
 */
#include <orlim/byte_count.hpp>

#include "backup_operands.hpp"
#include "command_failure.hpp"
#include "commands.hpp"
#include "held_run_lock.hpp"

namespace velto::cli {

int gcCommand(const Arguments& arguments, std::ostream& out) {
    const std::filesystem::path folder = existingInstanceFolder(arguments);
    const BackupRepository repository(folder, kLockVersion);
    // Lives until the function returns, so it spans the whole collection.
    HeldRunLock lock(folder);
    BackupRepository::CleanupResult result;
    try {
        result = repository.collectGarbage(lock.holder());
    } catch (const std::exception& e) {
        fail(e.what());
    }
    out << "removed " << result.removedObjects << " objects, " << result.removedFiles << " files, freed "
        << orlim::formatByteCount(result.bytesFreed) << '\n';
    return 0;
}

}  // namespace velto::cli
