#include "veltocore/engine/backup_allocator.hpp"

#include <malloc.h>

namespace velto {

void useBackupAllocatorSettings() {
    // Setting it also turns off glibc's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace velto
