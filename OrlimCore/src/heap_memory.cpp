#include "orlim/heap_memory.hpp"

#include <malloc.h>

namespace orlim {

namespace {

constexpr int kMmapThreshold = 1 << 20;
constexpr int kTrimThreshold = 8 << 20;

}  // namespace

void useBoundedHeapSettings() {
    // Setting it also turns off glibc's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void releaseFreeMemory() {
    ::malloc_trim(0);
}

}  // namespace orlim
