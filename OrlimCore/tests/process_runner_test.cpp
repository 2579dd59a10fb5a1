/*
 * Tests ProcessRunner::run by launching /bin/sh scripts and small programs, then checking the
 * returned status, captured outputs and time-out flag. The cases cover passing arguments and the
 * environment, and a per-stream byte cap that keeps reading so the child is never blocked. They
 * also cover UTF-8 repair of captured bytes, standard input at end of file, and the
 * terminate-then-kill time-out sequence. The rest check that grandchildren are not waited for and
 * that launch failures report the path and the system error text.
 */
#include "orlim/process_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.hpp"

namespace {

using orlim::ProcessOutput;
using orlim::ProcessRunner;
using orlim::ProcessRunnerError;
using Seconds = std::chrono::duration<double>;

constexpr const char* kShell = "/bin/sh";

// Runs a script through sh -c with the inherited environment; by default it allows 30 seconds,
// uses the runner's standard output cap and waits 5 seconds between terminate and kill.
ProcessOutput shell(const std::string& script, double timeout = 30,
                    std::int64_t limit = ProcessRunner::outputLimit, double killDelay = 5.0) {
    return ProcessRunner::run(kShell, {"-c", script}, std::nullopt, timeout, limit, killDelay);
}

// Builds the exact text that seq prints, one number per line, so capped output can be compared
// with its leading bytes.
std::string numbersUpTo(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

TEST(ProcessRunnerTest, ReturnsOutputsAndExitStatus) {
    const ProcessOutput result = shell("printf 'out'; printf 'err' >&2; exit 3");
    // The status is the exit code 3, each stream holds only its own text, and timedOut is false.
    EXPECT_EQ(result, (ProcessOutput{3, "out", "err", false}));
}

TEST(ProcessRunnerTest, ArgumentsArePassedUnchanged) {
    const ProcessOutput result =
        ProcessRunner::run(kShell, {"-c", "printf '[%s]' \"$@\"", "name", "a b", "", "*"}, std::nullopt, 30);
    EXPECT_EQ(result.standardOutput, "[a b][][*]");
}

TEST(ProcessRunnerTest, KeepsExactlyTheFirstBytesOfALargeOutputAndTheChildFinishes) {
    // seq writes about 169 KB: far more than a pipe holds, so a runner that
    // stopped reading at the cap would leave the child blocked until the time-out.
    const ProcessOutput result = shell("seq 1 30000; echo done >&2");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    // The expected prefix shows that the default cap is 65536 bytes and is a plain byte count, so
    // it can cut in the middle of a line.
    EXPECT_EQ(result.standardOutput, numbersUpTo(30000).substr(0, 65536));
    EXPECT_EQ(result.standardError, "done\n");
}

TEST(ProcessRunnerTest, EachStreamHasItsOwnCap) {
    const ProcessOutput both = shell("seq 1 30000; seq 1 30000 >&2");
    EXPECT_EQ(both.standardOutput, numbersUpTo(30000).substr(0, 65536));
    EXPECT_EQ(both.standardError, numbersUpTo(30000).substr(0, 65536));

    // With a cap of 4, ten output bytes keep only the first four, while three error bytes stay
    // whole because they are under the cap.
    const ProcessOutput small = shell("printf 0123456789; printf abc >&2", 30, 4);
    EXPECT_EQ(small.standardOutput, "0123");
    EXPECT_EQ(small.standardError, "abc");
}

TEST(ProcessRunnerTest, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* printed;  // printf octal escapes
        std::int64_t limit;
        std::string expected;
    };
    // Repair runs on the capped bytes, so a cap that splits a valid sequence turns the part that
    // was kept into one replacement character; each expected string shows how many replacements an
    // invalid or incomplete sequence yields.
    const Case cases[] = {
        {"ab\\303\\251", 3, "ab\xEF\xBF\xBD"},                         // a cap through é
        {"ab\\303\\251", 4, "ab\xC3\xA9"},                              // é kept whole
        {"\\342\\202\\254\\360\\237\\230\\200", 64, "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // € and an emoji
        {"x\\377y", 64, "x\xEF\xBF\xBDy"},                              // a byte that never starts UTF-8
        {"\\340\\200\\257", 64, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong "/"
        {"\\342\\202z", 64, "\xEF\xBF\xBDz"},                           // truncated sequence, one U+FFFD
        {"\\355\\240\\200", 64, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const Case& c : cases) {
        const ProcessOutput result = shell(std::string("printf '") + c.printed + "'", 30, c.limit);
        EXPECT_EQ(result.standardOutput, c.expected) << c.printed;
    }
}

TEST(ProcessRunnerTest, StandardInputIsAtEndOfFile) {
    // If cat waited for input, the 10-second time-out would fire; reaching the echo shows that
    // standard input is at end of file from the start.
    const ProcessOutput result = shell("cat; echo read-all", 10);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, "read-all\n");
}

TEST(ProcessRunnerTest, AGivenEnvironmentIsTheWholeEnvironment) {
    ::setenv("ORLIM_RUNNER_MARKER", "inherited", 1);
    // The map is ordered by key, so env prints A before B even though B is listed first, and the
    // marker set above does not appear.
    const ProcessOutput given = ProcessRunner::run("/usr/bin/env", {}, std::map<std::string, std::string>{{"B", "two words"}, {"A", "1"}}, 30);
    EXPECT_EQ(given.standardOutput, "A=1\nB=two words\n");

    // Without a given environment the child inherits this process's environment, including the
    // variable set above.
    const ProcessOutput inherited = ProcessRunner::run("/usr/bin/env", {}, std::nullopt, 30);
    EXPECT_THAT(inherited.standardOutput, ::testing::HasSubstr("\nORLIM_RUNNER_MARKER=inherited\n"));
    ::unsetenv("ORLIM_RUNNER_MARKER");
}

TEST(ProcessRunnerTest, AChildThatEndsInTimeIsNotMarkedTimedOut) {
    const auto start = std::chrono::steady_clock::now();
    // The time-out is far longer than the child's run, so finishing well under 120 seconds shows
    // that the runner returns when the child exits.
    const ProcessOutput result = shell("exit 0", 300);
    EXPECT_FALSE(result.timedOut);
    // Not held until the time-out.
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 120);
}

TEST(ProcessRunnerTest, TimeOutSendsTerminate) {
    const auto start = std::chrono::steady_clock::now();
    // exec makes sleep the child itself, so the terminate signal reaches sleep directly, and
    // status holds that signal's number.
    const ProcessOutput result = shell("exec sleep 300", 0.2);
    const double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, SIGTERM);  // ended by the terminate request, not the kill
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, 120.0);  // long before the sleep's end
}

TEST(ProcessRunnerTest, AChildIgnoringTerminateIsKilledAfterTheDelay) {
    const auto start = std::chrono::steady_clock::now();
    // The shell ignores SIGTERM and hands that on to sleep, which replaces it.
    const ProcessOutput result = shell("trap '' TERM; echo ready; exec sleep 300", 0.5, ProcessRunner::outputLimit, 0.5);
    const double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, SIGKILL);
    // Output written before the time-out is still returned.
    EXPECT_EQ(result.standardOutput, "ready\n");
    EXPECT_GE(elapsed, 1.0);
    EXPECT_LT(elapsed, 120.0);  // long before the sleep's end
}

TEST(ProcessRunnerTest, AGrandchildHoldingTheOutputOpenIsNotWaitedFor) {
    // The run returns while the grandchild still holds the output open.
    const ProcessOutput result = shell("echo parent; sleep 300 & echo $!; exit 0", 600);
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.standardOutput.starts_with("parent\n")) << result.standardOutput;
    // "parent" plus its newline is 7 bytes, so the rest starts with the grandchild's process id,
    // and stoi stops at the newline after it.
    const pid_t grandchild = std::stoi(result.standardOutput.substr(7));
    // Signal 0 only tests whether the process exists; the grandchild is then killed so it does not
    // outlive the test.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild had ended";
    ::kill(grandchild, SIGKILL);
}

struct LaunchCase {
    const char* name;
    std::string path;
    const char* reason;
};

class ProcessRunnerLaunchTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ProcessRunnerLaunchTest, ThrowsLaunchFailedNamingThePath) {
    const LaunchCase& c = GetParam();
    try {
        // A zero time-out is enough here, because the launch fails before any waiting.
        ProcessRunner::run(c.path, {}, std::nullopt, 0);
        FAIL() << "no exception";
    } catch (const ProcessRunnerError& error) {
        EXPECT_EQ(error.kind(), ProcessRunnerError::Kind::launchFailed);
        // message holds the path and the system error text, and what adds a fixed prefix to that
        // same text.
        EXPECT_EQ(error.message(), c.path + ": " + c.reason);
        EXPECT_EQ(std::string(error.what()), "Failed to launch: " + c.path + ": " + c.reason);
    }
}

const velto::testing::TempDir& launchDir() {
    // Static storage creates the folder and its file once, before the parameter list below is
    // built, and keeps them until the program ends; the file holds a script, but the test expects
    // running it to be refused.
    static velto::testing::TempDir dir;
    static bool once = [] {
        dir.write("plain.txt", "#!/bin/sh\necho never\n");
        return true;
    }();
    (void)once;
    return dir;
}

// A folder and a file without execute permission both fail with permission denied, while a missing
// path and the empty path both fail with no such file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessRunnerLaunchTest,
    ::testing::Values(LaunchCase{"Missing", "/nonexistent/program", "No such file or directory"},
                      LaunchCase{"NotExecutable", (launchDir() / "plain.txt").string(), "Permission denied"},
                      LaunchCase{"Folder", launchDir().path().string(), "Permission denied"},
                      LaunchCase{"Empty", "", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessRunnerTest, ARelativePathIsTakenFromTheCurrentFolderNotFromPath) {
    const auto previous = std::filesystem::current_path();
    velto::testing::TempDir dir;
    // Only a relative name is passed, so the runner must resolve it against this empty temporary
    // folder, and the launch fails.
    std::filesystem::current_path(dir.path());
    // "sh" is on PATH but not in this folder.
    EXPECT_THROW(ProcessRunner::run("sh", {"-c", "true"}, std::nullopt, 30), ProcessRunnerError);
    // From /bin the same relative name resolves to the shell, so the second run succeeds.
    std::filesystem::current_path("/bin");
    const ProcessOutput result = ProcessRunner::run("sh", {"-c", "echo found"}, std::nullopt, 30);
    // The original folder is restored before the check, so a failed expectation does not leave
    // later tests running in /bin.
    std::filesystem::current_path(previous);
    EXPECT_EQ(result.standardOutput, "found\n");
}

}  // namespace
