/*
 * Packs an instance folder's loose objects into one file while holding its run lock, then reports
 * how many objects and bytes went in, or "nothing to pack". Library errors become CommandFailure
 * messages.
 */
#include <orlim/byte_count.hpp>

#include "backup_operands.hpp"
#include "command_failure.hpp"
#include "commands.hpp"
#include "held_run_lock.hpp"

namespace velto::cli {

int packCommand(const Arguments& arguments, std::ostream& out) {
    const std::filesystem::path folder = existingInstanceFolder(arguments);
    const BackupRepository repository(folder, kLockVersion);
    HeldRunLock lock(folder);
    BackupRepository::PackResult result;
    try {
        result = repository.packLooseObjects(lock.holder());
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // Zero objects means nothing was loose, and then no size is printed.
    if (result.objects == 0) {
        out << "nothing to pack\n";
    } else {
        out << "packed " << result.objects << " objects (" << orlim::formatByteCount(result.bytes)
            << ") into one file\n";
    }
    return 0;
}

}  // namespace velto::cli
