#include "veltocore/engine/backup_allocator.hpp"

#include <orlim/heap_memory.hpp>

namespace velto {

void useBackupAllocatorSettings() {
    orlim::useBoundedHeapSettings();
}

void releaseFreeMemory() {
    orlim::releaseFreeMemory();
}

}  // namespace velto
