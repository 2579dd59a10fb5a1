// The C library's file calls as this test program makes them. The program
// defines fsync, syncfs, unlink, unlinkat, rmdir, remove, rename, renameat and
// renameat2, which take the place of the C library's for our code and the
// standard library alike, tells every observer, then forwards to the real
// call. Observers are added during
// static initialisation, before any thread starts, and are then called on
// whichever thread makes the call, so each must be thread-safe.
#pragma once

#include <atomic>
#include <csignal>
#include <string>

namespace velto::testing {

enum class FileCall { Fsync, Syncfs, Unlink, Unlinkat, Rmdir, Remove, Rename };

// `fd` is fsync's or syncfs's descriptor, unlinkat's folder (-1 for the others);
// `path` the call's first path (nullptr for fsync and syncfs); renameat tells
// Rename, renameat2 nothing.
using FileCallObserver = void (*)(FileCall call, int fd, const char* path);

// Returns true, so that a file can register with a static initialiser.
bool addFileCallObserver(FileCallObserver observer);

// The program also defines write, copy_file_range, renameat2 (the rename
// that can refuse to replace) and linkat, and tells these observers of each
// before it is made: they are too many, or too new, for the observers above.
enum class WriteCall { Write, CopyFileRange, Renameat2, Linkat };
using WriteObserver = void (*)(WriteCall call);
bool addWriteObserver(WriteObserver observer);

// While true, renameat2 with RENAME_NOREPLACE fails with EINVAL, as on a
// file system that cannot refuse to replace in one step.
void setRenameNoReplaceUnsupported(bool unsupported);

// Which links linkat refuses: none; those of a descriptor (AT_EMPTY_PATH,
// ENOENT), as for a program without the capability to make them; or every
// one (EPERM), as on a file system without hard links.
enum class LinkRefusal { none, descriptors, all };
void setLinkRefusal(LinkRefusal refusal);

// Counts steps while armed and kills this program before the one numbered
// `killAt` (0: never): the crash tests' child processes. One count a Tag.
template <typename Tag>
struct KillAtStep {
    static inline std::atomic<bool> armed{false};
    static inline std::atomic<int> steps{0};
    static inline int killAt = 0;

    static void step() {
        if (armed.load() && ++steps == killAt) ::raise(SIGKILL);
    }
    static void arm(int at) {
        steps = 0;
        killAt = at;
        armed = true;
    }
    static int disarm() {
        armed = false;
        return steps.load();
    }
};

// The path an open descriptor refers to, or "?".
std::string pathOfDescriptor(int fd);

}  // namespace velto::testing
