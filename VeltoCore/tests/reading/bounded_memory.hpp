// Runs work in a child process whose address space may grow only by a given
// amount past what it holds when the work starts: work that copies or
// formats a large text whole fails there for want of memory, and the check
// needs no clock.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace velto::testing {

// Bytes of address space the process holds now.
inline std::size_t addressSpaceBytes() {
    std::size_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

inline void limitAddressSpace(std::size_t extraBytes) {
    const rlim_t limit = addressSpaceBytes() + extraBytes;
    const rlimit both{limit, limit};
    ::setrlimit(RLIMIT_AS, &both);
}

// Runs `work` in a child that may take `extraBytes` more address space;
// `work` returns whether its result is right, and the child exits 0 only
// then.
inline void expectWithinMemory(std::size_t extraBytes, const std::function<bool()>& work) {
#if defined(__SANITIZE_ADDRESS__)
    (void)extraBytes;
    (void)work;
    GTEST_SKIP() << "the sanitizer's shadow memory defeats a memory limit";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        limitAddressSpace(extraBytes);
        std::_Exit(work() ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace velto::testing
