// Process-wide settings of glibc's allocator for programs that hold large
// blocks for a while and then let them go (a backup run, a burst of large
// tool calls), and the call that hands freed memory back to the kernel. Any
// thread.
#pragma once

namespace orlim {

// Fixes glibc's mmap threshold at 1 MiB. Left to itself glibc raises the
// threshold after a large block is freed (a section's index, a request's
// body), and every later block of that size then comes from the heap, which
// keeps the pages resident long after they were let go: a thread's arena
// only gives back the top of its heap beyond the trim threshold.
//
// Fixing it also fixes the trim threshold, at 128 KiB unless set: each
// thread's arena would then hand its top back to the kernel and fault it in
// again on nearly every request. It is set to a few MiB instead. Idempotent.
void useBoundedHeapSettings();

// Hands the heap's free pages back to the kernel.
void releaseFreeMemory();

}  // namespace orlim
