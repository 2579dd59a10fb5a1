// Process-wide allocator settings for a program that runs backups. Call once
// at the start of main, before any thread is started; the library never
// calls it itself.
#pragma once

namespace velto {

// Fixes glibc's mmap threshold at 1 MiB. Left to itself glibc raises the
// threshold after a large block is freed (a section's index, a listing), and
// every later block of that size then comes from the heap, which keeps the
// pages resident long after the backup has let them go.
//
// Fixing it also fixes the trim threshold, at 128 KiB unless set: each of
// the readers' arenas would then hand its top back to the kernel and fault
// it in again on nearly every request. It is set to a few MiB instead.
void useBackupAllocatorSettings();

// Raises the process's soft limit of open files to its hard limit: a store
// that writes holds up to 256 of its folders open for a run, and the app may
// run several backups at once, past the usual soft limit of 1,024.
void raiseOpenFileLimit();

// Hands the heap's free pages back to the kernel; a backup calls it when it
// ends, so a long-running program does not keep a run's peak.
void releaseFreeMemory();

}  // namespace velto
