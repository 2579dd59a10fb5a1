// A secret typed on a terminal: veltoctl turns echo off while it reads, so
// the secret never shows, and puts the terminal back afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <testsupport/temp_dir.hpp>

#include "openssl_keys.hpp"
#include "veltoctl_runner.hpp"

namespace velto::testing {
namespace {

// Everything the terminal shows until the program closes its side.
std::string drain(int master) {
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return shown;  // EIO once the last holder of the terminal is gone
        shown.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(TerminalSecretTest, ASecretTypedOnATerminalIsNotEchoedAndEchoComesBack) {
    TempDir dir;
    const OpensslKey key = makeOpensslKey(dir, "org");
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(terminal, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::execl(kVeltoctl.c_str(), kVeltoctl.c_str(), "encrypt", "--cert", key.certFile.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(output[1]);

    // Typing starts once the program has turned echo off.
    termios settings{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "echo was never turned off";
    } while (settings.c_lflag & ECHO);
    const std::string typed = "typed-s3cret\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

    std::string sealed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) sealed.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::tcgetattr(terminal, &settings);
    ::close(terminal);
    const std::string shown = drain(master);
    ::close(master);
    ::close(output[0]);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sealed;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    EXPECT_TRUE(settings.c_lflag & ECHO);
    const auto opened = veltoctl({"decrypt", "--key", key.keyFile.string(), sealed});
    EXPECT_EQ(opened.standardOutput, "typed-s3cret\n");
}

}  // namespace
}  // namespace velto::testing
