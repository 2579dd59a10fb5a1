// Runs a piece of work that may wait for ever (a read of a FIFO nobody
// writes, of a device without end) in a child process, so that such a wait
// fails the test instead of holding the suite. The child runs on a copy of
// the calling thread alone: call it where no other thread of the test holds
// what the work needs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace velto::testing {

// Far beyond what a loaded machine needs for work that does not wait.
inline constexpr int kChildBoundMilliseconds = 30'000;

// The number `work` returns in a child process, or nothing when the child
// has not returned it within the bound (it is killed then) or died first.
template <typename Work>
std::optional<std::int64_t> resultInAChild(Work work) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::int64_t result = -1;
        try {
            result = static_cast<std::int64_t>(work());
        } catch (...) {
            ::_exit(2);
        }
        const bool told = ::write(ends[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(told ? 0 : 1);
    }
    ::close(ends[1]);
    std::optional<std::int64_t> result;
    pollfd ready{ends[0], POLLIN, 0};
    if (child > 0 && ::poll(&ready, 1, kChildBoundMilliseconds) == 1) {
        std::int64_t told = 0;
        if (::read(ends[0], &told, sizeof told) == static_cast<ssize_t>(sizeof told)) result = told;
    } else if (child > 0) {
        ADD_FAILURE() << "the child did not return within " << kChildBoundMilliseconds << " ms";
        ::kill(child, SIGKILL);
    }
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return result;
}

}  // namespace velto::testing
