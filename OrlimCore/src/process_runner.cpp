/*
 * Launches a program with posix_spawn, with stdin from /dev/null and stdout and stderr captured
 * through two pipes, then waits for it against a deadline. The run loop ppolls the child's pidfd
 * and both pipe read ends, and reads each pipe into a Capture that keeps up to the output limit.
 * At the deadline it sends SIGTERM, then SIGKILL after killDelay. Once the child has exited, the
 * pipes are drained and the child is reaped for its status. Both outputs are then decoded from
 * UTF-8, with ill-formed bytes replaced by U+FFFD.
 */
#include "orlim/process_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "orlim/file_io.hpp"

// The caller's own environment, given to the child when run receives no environment map.
extern char** environ;

namespace orlim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using fileio::FileDescriptor;

// Through syscall(2): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
// A null siginfo and zero flags make this send the signal as kill would, but to the process the
// pidfd holds.
int pidfdSendSignal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::string errorText(int error) { return std::system_category().message(error); }

[[noreturn]] void throwLaunchFailed(const std::string& path, int error) {
    throw ProcessRunnerError::launchFailed(path + ": " + errorText(error));
}

// Every invalid or truncated sequence becomes one U+FFFD per maximal ill-formed
// subpart, as the Unicode standard recommends.
std::string decodeUtf8Lossy(const std::string& bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        int trailing = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 leads could only start overlong forms, so they join F5..FF and stray
        // continuation bytes in the else branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            // For E0 the first trailing byte must be A0..BF to rule out overlong forms; for ED it
            // must be 80..9F to rule out the surrogates D800..DFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            // F0 needs 90..BF (no overlong form) and F4 needs 80..8F (nothing past U+10FFFF).
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            text += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++j) {
            if (j >= n) {
                complete = false;
                break;
            }
            const auto c = static_cast<unsigned char>(bytes[j]);
            if (c < low || c > high) {
                complete = false;
                break;
            }
            low = 0x80;
            high = 0xBF;
        }
        if (complete) {
            text.append(bytes, i, j - i);
        } else {
            text += kReplacement;
        }
        // On failure j stops on the offending byte, not past it: E2 82 41 gives one U+FFFD for E2
        // 82, and 41 is then read again as its own lead and kept.
        i = j;
    }
    return text;
}

// One output stream: the first `limit` bytes are kept, the rest read and dropped.
struct Capture {
    FileDescriptor fd;
    std::string bytes;
    std::size_t limit = 0;

    void append(const char* data, std::size_t size) {
        // Bytes past the limit are still read but dropped, so the child does not block on a full
        // pipe; with limit 0 nothing is kept.
        if (bytes.size() < limit) {
            bytes.append(data, std::min(size, limit - bytes.size()));
        }
    }

    // Reads what the pipe holds now, stopping after about `maxBytes`; closes
    // the pipe at end-of-file.
    void readAvailable(std::size_t maxBytes) {
        char buffer[65536];
        std::size_t total = 0;
        // maxBytes is checked before each read, so one call may pass it by up to one buffer; the
        // cap returns control to the loop.
        while (fd.valid() && total < maxBytes) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got > 0) {
                append(buffer, static_cast<std::size_t>(got));
                total += static_cast<std::size_t>(got);
            } else if (got == 0) {
                fd.reset();
            } else if (errno != EINTR) {
                // EAGAIN means the non-blocking pipe is empty for now and stays open; any other
                // error ends the stream.
                if (errno != EAGAIN) {
                    fd.reset();
                }
                return;
            }
        }
    }

    // After the child has ended: what it wrote is in the pipe, at most the
    // pipe's capacity; a grandchild that keeps writing is not followed.
    void drain() {
        if (!fd.valid()) {
            return;
        }
        // Linux reports the pipe's capacity here; if that fails, at most 1 MiB is read.
        const int capacity = ::fcntl(fd.get(), F_GETPIPE_SZ);
        readAvailable(capacity > 0 ? static_cast<std::size_t>(capacity) : std::size_t{1} << 20);
        // Closed even if data remains, so a descendant that still holds the write end cannot keep
        // run waiting.
        fd.reset();
    }
};

// E.g. 2.5 gives 2.5 s, while 0, -1 and NaN give zero, and 1e12 is clamped to 1e9 s.
SteadyClock::duration secondsToDuration(double seconds) {
    // NaN and negative mean "at once"; anything past a few decades is "never" in practice.
    if (!(seconds > 0)) {
        return SteadyClock::duration::zero();
    }
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(std::min(seconds, 1e9)));
}

// Returns the non-blocking read end and stores the write end in writeEnd; both carry O_CLOEXEC, so
// the child gets the write end only through the dup2 onto stdout or stderr.
FileDescriptor openPipe(FileDescriptor& writeEnd, const std::string& path) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throwLaunchFailed(path, errno);
    }
    // Only our end is non-blocking; the child's end stays an ordinary pipe.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    writeEnd.reset(fds[1]);
    return FileDescriptor(fds[0]);
}

// The child as a pidfd, so a signal can never reach another process that
// reused its PID. Without a pidfd (descriptors exhausted) the PID is still
// safe to signal because only this call reaps the child.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid), m_pidfd(pidfdOpen(pid)) {}

    int pidfd() const { return m_pidfd.get(); }

    // Checks without reaping, so reap still finds the status: a pidfd turns readable once the
    // process ends, and waitid with WNOWAIT leaves the child waitable.
    bool hasExited() const {
        if (m_pidfd.valid()) {
            pollfd p{m_pidfd.get(), POLLIN, 0};
            return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
        }
        siginfo_t info{};
        // With WNOHANG, waitid also returns 0 while the child runs, leaving si_pid zero from the
        // zeroed info, so the PID comparison tells the two cases apart.
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }

    void signal(int sig) const {
        if (m_pidfd.valid()) {
            pidfdSendSignal(m_pidfd.get(), sig);
        } else {
            ::kill(m_pid, sig);
        }
    }

    // The exit code, or the number of the signal that ended the child.
    int reap() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        // A child ended by SIGKILL gives 9, and SIGTERM gives 15.
        if (WIFSIGNALED(status)) {
            return WTERMSIG(status);
        }
        return status;
    }

    // Only reached when the wait itself failed: never leave a child behind.
    ~Child() {
        if (!m_reaped) {
            // SIGKILL first, so the blocking waitpid in reap returns soon.
            signal(SIGKILL);
            reap();
        }
    }

private:
    pid_t m_pid;
    FileDescriptor m_pidfd;
    bool m_reaped = false;
};

class SpawnSettings {
public:
    // The dup2 actions run before closefrom, so the pipe descriptors, numbered 3 and up, are
    // copied onto 1 and 2 before the originals are closed.
    SpawnSettings(int stdoutFd, int stderrFd) {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&m_actions, stdoutFd, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&m_actions, stderrFd, STDERR_FILENO);
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
        // A clean signal state: the caller may block signals or ignore SIGPIPE.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_attributes, &all);
        ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Pointers into each string plus a closing nullptr, as argv and envp need; they stay valid only
// while strings is neither resized nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessRunnerError::ProcessRunnerError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), m_kind(kind), m_message(std::move(message)) {}

ProcessRunnerError ProcessRunnerError::launchFailed(std::string message) {
    std::string description = "Failed to launch: " + message;
    return ProcessRunnerError(Kind::launchFailed, std::move(message), description);
}

ProcessOutput ProcessRunner::run(const std::string& path, const std::vector<std::string>& arguments,
                                 const std::optional<std::map<std::string, std::string>>& environment,
                                 double timeout, std::int64_t outputLimit, double killDelay) {
    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(path);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointers(argvStrings);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    // With no map, the child inherits environ; an empty map gives it an empty environment, as envp
    // then holds only nullptr.
    if (environment) {
        for (const auto& [name, value] : *environment) {
            envStrings.push_back(name + "=" + value);
        }
        envp = pointers(envStrings);
    }

    // Zero or negative keeps no output; e.g. 4096 keeps the first 4096 bytes of each stream.
    const std::size_t limit = outputLimit > 0 ? static_cast<std::size_t>(outputLimit) : 0;
    Capture out;
    Capture err;
    out.limit = limit;
    err.limit = limit;
    FileDescriptor outWrite;
    FileDescriptor errWrite;
    out.fd = openPipe(outWrite, path);
    err.fd = openPipe(errWrite, path);

    pid_t pid = -1;
    {
        SpawnSettings settings(outWrite.get(), errWrite.get());
        // posix_spawn, unlike posix_spawnp, never searches PATH, and glibc
        // reports a failed exec here (the failed child is already reaped).
        const int rc = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argv.data(),
                                     environment ? envp.data() : environ);
        if (rc != 0) {
            throwLaunchFailed(path, rc);
        }
    }
    // The parent must drop its write ends, or its own copies would keep the pipes from ever
    // reaching end-of-file.
    outWrite.reset();
    errWrite.reset();

    Child child(pid);
    // A timeout of zero or less puts the deadline at now, so the first pass sends SIGTERM unless
    // the child has already ended.
    const auto terminateAt = SteadyClock::now() + secondsToDuration(timeout);
    std::optional<SteadyClock::time_point> killAt;
    bool timedOut = false;

    for (;;) {
        // terminateAt before the timeout, then killAt until SIGKILL is sent, then no deadline,
        // when only the child's exit or pipe data wakes the loop.
        std::optional<SteadyClock::time_point> next;
        if (!timedOut) {
            next = terminateAt;
        } else if (killAt) {
            next = killAt;
        }

        pollfd fds[3];
        nfds_t count = 0;
        if (child.pidfd() >= 0) {
            fds[count++] = {child.pidfd(), POLLIN, 0};
        }
        for (Capture* capture : {&out, &err}) {
            if (capture->fd.valid()) {
                fds[count++] = {capture->fd.get(), POLLIN, 0};
            }
        }

        timespec wait{};
        const timespec* waitPointer = nullptr;
        auto remaining = next ? std::max(*next - SteadyClock::now(), SteadyClock::duration::zero())
                              : SteadyClock::duration::max();
        // Without a pidfd nothing signals the exit, so the loop wakes at least every 10 ms to
        // check hasExited.
        if (child.pidfd() < 0) {
            remaining = std::min<SteadyClock::duration>(remaining, std::chrono::milliseconds(10));
        }
        // Only an unbounded wait passes a null timeout, which makes ppoll block until a descriptor
        // is ready.
        if (remaining != SteadyClock::duration::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            waitPointer = &wait;
        }
        ::ppoll(fds, count, waitPointer, nullptr);

        out.readAvailable(std::size_t{1} << 20);
        err.readAvailable(std::size_t{1} << 20);
        if (child.hasExited()) {
            break;
        }

        const auto now = SteadyClock::now();
        // E.g. with timeout 5 and killDelay 2, SIGTERM goes out near 5 s and SIGKILL near 7 s if
        // the child is still running.
        if (!timedOut && now >= terminateAt) {
            timedOut = true;
            child.signal(SIGTERM);
            killAt = now + secondsToDuration(killDelay);
        } else if (killAt && now >= *killAt) {
            child.signal(SIGKILL);
            killAt.reset();
        }
    }

    out.drain();
    err.drain();

    ProcessOutput result;
    // hasExited saw the child end, so this wait does not block; it collects the status and marks
    // the child reaped.
    result.status = child.reap();
    result.standardOutput = decodeUtf8Lossy(out.bytes);
    result.standardError = decodeUtf8Lossy(err.bytes);
    // True whenever the deadline passed before the exit, even if the child then ended on SIGTERM.
    result.timedOut = timedOut;
    return result;
}

}  // namespace orlim
