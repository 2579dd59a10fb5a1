/*
 * Process-wide setup: bounded heap settings, a raised open-file limit, and freed memory returned.
 */
#include "veltocore/engine/backup_allocator.hpp"

#include <sys/resource.h>

#include <orlim/heap_memory.hpp>

namespace velto {

void useBackupAllocatorSettings() {
    orlim::useBoundedHeapSettings();
}

void raiseOpenFileLimit() {
    struct rlimit limit {};
    // Raised only when below the hard cap; a failed setrlimit is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void releaseFreeMemory() {
    orlim::releaseFreeMemory();
}

}  // namespace velto
