// Process-wide allocator settings for a program that runs backups. Call once
// at the start of main, before any thread is started; the library never
// calls it itself.
#pragma once

namespace velto {

// Fixes glibc's mmap threshold at 1 MiB. Left to itself glibc raises the
// threshold after a large block is freed (a section's index, a listing), and
// every later block of that size then comes from the heap, which keeps the
// pages resident long after the backup has let them go.
void useBackupAllocatorSettings();

}  // namespace velto
