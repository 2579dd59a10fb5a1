/*
 * Defines, with C linkage, functions named after the C library's file calls, so that calls made by
 * this program reach them. Each one tells the registered observers and then forwards to the next
 * definition of the same name, found through dlsym. Static initialisers fill the two observer
 * lists through the add functions. Two atomic switches, set by tests, make renameat2 and linkat
 * fail on demand without ever reaching the real call. pathOfDescriptor lets an observer turn a
 * reported descriptor into a path.
 */
#include "archive/file_call_hooks.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace velto::testing {
namespace {

// Filled before main and read-only afterwards, so the calls need no lock.
std::vector<FileCallObserver>& observers() {
    // A function-local static is built on its first use, so a registration from another file's
    // static initialiser never finds it unconstructed.
    static std::vector<FileCallObserver> list;
    return list;
}

void tell(FileCall call, int fd, const char* path) {
    for (const FileCallObserver observer : observers()) {
        observer(call, fd, path);
    }
}

std::vector<WriteObserver>& writeObservers() {
    static std::vector<WriteObserver> list;
    return list;
}

void tellWrite(WriteCall call) {
    for (const WriteObserver observer : writeObservers()) {
        observer(call);
    }
}

template <typename Function>
Function real(const char* name) {
    // RTLD_NEXT searches the objects loaded after this program, which skips the definitions below
    // and finds the C library's.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// These are atomic because a test thread sets them while any thread may be inside renameat2 or
// linkat.
std::atomic<bool> g_renameNoReplaceUnsupported{false};
std::atomic<LinkRefusal> g_linkRefusal{LinkRefusal::none};

}  // namespace

void setLinkRefusal(LinkRefusal refusal) {
    g_linkRefusal.store(refusal);
}

void setRenameNoReplaceUnsupported(bool unsupported) {
    g_renameNoReplaceUnsupported.store(unsupported);
}

bool addFileCallObserver(FileCallObserver observer) {
    observers().push_back(observer);
    return true;
}

bool addWriteObserver(WriteObserver observer) {
    writeObservers().push_back(observer);
    return true;
}

std::string pathOfDescriptor(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating NUL, so the string is built from the returned length; an
    // error (-1) or an empty result gives "?".
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

}  // namespace velto::testing

using velto::testing::FileCall;

extern "C" int fsync(int fd) {
    velto::testing::tell(FileCall::Fsync, fd, nullptr);
    // Looked up once, on the first call, because initialising a static local is thread-safe.
    static auto next = velto::testing::real<int (*)(int)>("fsync");
    return next(fd);
}
extern "C" int syncfs(int fd) {
    velto::testing::tell(FileCall::Syncfs, fd, nullptr);
    static auto next = velto::testing::real<int (*)(int)>("syncfs");
    return next(fd);
}
extern "C" int unlink(const char* path) {
    // Calls that take only a path report -1 as the descriptor.
    velto::testing::tell(FileCall::Unlink, -1, path);
    static auto next = velto::testing::real<int (*)(const char*)>("unlink");
    return next(path);
}
extern "C" int unlinkat(int folder, const char* path, int flags) {
    velto::testing::tell(FileCall::Unlinkat, folder, path);
    static auto next = velto::testing::real<int (*)(int, const char*, int)>("unlinkat");
    return next(folder, path, flags);
}
extern "C" int rmdir(const char* path) {
    velto::testing::tell(FileCall::Rmdir, -1, path);
    static auto next = velto::testing::real<int (*)(const char*)>("rmdir");
    return next(path);
}
extern "C" int remove(const char* path) {
    velto::testing::tell(FileCall::Remove, -1, path);
    static auto next = velto::testing::real<int (*)(const char*)>("remove");
    return next(path);
}
extern "C" int rename(const char* from, const char* to) {
    velto::testing::tell(FileCall::Rename, -1, from);
    static auto next = velto::testing::real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    velto::testing::tellWrite(velto::testing::WriteCall::Write);
    static auto next = velto::testing::real<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, data, size);
}
extern "C" ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t size,
                                   unsigned int flags) {
    velto::testing::tellWrite(velto::testing::WriteCall::CopyFileRange);
    static auto next =
        velto::testing::real<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int)>("copy_file_range");
    return next(from, fromOffset, to, toOffset, size, flags);
}
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    // Reported as Rename with -1 as the descriptor, so observers cannot tell it from rename and
    // never see the folders.
    velto::testing::tell(FileCall::Rename, -1, from);
    static auto next = velto::testing::real<int (*)(int, const char*, int, const char*)>("renameat");
    return next(fromFolder, from, toFolder, to);
}
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    velto::testing::tellWrite(velto::testing::WriteCall::Renameat2);
    // Only a rename that refuses to replace fails, with EINVAL, and only while the switch is on;
    // the real call is then skipped.
    if ((flags & RENAME_NOREPLACE) != 0 && velto::testing::g_renameNoReplaceUnsupported.load()) {
        errno = EINVAL;
        return -1;
    }
    static auto next = velto::testing::real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    velto::testing::tellWrite(velto::testing::WriteCall::Linkat);
    const velto::testing::LinkRefusal refusal = velto::testing::g_linkRefusal.load();
    // `all` refuses every link with EPERM; `descriptors` refuses only AT_EMPTY_PATH links, with
    // ENOENT. The write observers have already been told in either case.
    if (refusal == velto::testing::LinkRefusal::all ||
        (refusal == velto::testing::LinkRefusal::descriptors && (flags & AT_EMPTY_PATH) != 0)) {
        errno = refusal == velto::testing::LinkRefusal::all ? EPERM : ENOENT;
        return -1;
    }
    static auto next = velto::testing::real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromFolder, from, toFolder, to, flags);
}
