/*
 * Tests FileLogSink, which writes formatted log events to a file, moves a full file to numbered
 * names and keeps a bounded number of them. The fixture fixes the time zone and builds events
 * whose lines are exactly 60 bytes. With a 100-byte limit, every second line passes the limit,
 * which makes rotation points easy to predict. The tests cover rotation order, a file deleted
 * under the sink, a keep count of one and file modes. They also cover lines still queued at
 * destruction, lines from several threads, and a path that cannot be opened.
 */
#include "orlim/file_log_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/scoped_umask.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using orlim::FileLogSink;
using orlim::LogEvent;
using orlim::LogLevel;
using velto::testing::TempDir;

class FileLogSinkTest : public ::testing::Test {
protected:
    // The time zone is fixed to UTC, so any local-time rendering in a formatted line is the same
    // on every machine and line lengths stay fixed.
    FileLogSinkTest() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }

    // An event whose formatted line, with its line feed, is exactly 60 bytes;
    // `tag` (two characters) tells the lines apart.
    static LogEvent sixtyByteEvent(const std::string& tag) {
        LogEvent event{sys_days{year{2024} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{678},
                       LogLevel::info, "c", tag, "p"};
        // The tag is the message, and the rest of the line has a fixed length. If the first line
        // is 43 bytes, the rest is 41, so the message grows to 18 characters (the tag and 16 dots)
        // and the line to 59 bytes, plus the line feed.
        event.message.resize(59 - (event.formatted().size() - tag.size()), '.');
        return event;
    }
    static std::string line(const std::string& tag) { return sixtyByteEvent(tag).formatted() + "\n"; }

    static std::string contents(const fs::path& file) { return TempDir::read(file); }

    TempDir dir;
    // The "logs" folder does not exist yet, so the sink must create it.
    fs::path file = dir / "logs" / "velto.log";
};

TEST_F(FileLogSinkTest, RotatesAfterEverySecondLineKeepingThreeFiles) {
    ASSERT_EQ(line("L1").size(), 60u);
    // Each line is 60 bytes and the limit is 100, so the file passes the limit after L2, L4, L6
    // and L8. Four rotations then shift older files up, and L1 and L2 fall off the end.
    FileLogSink sink(file, 100, 3);
    auto numbered = [&](int n) { return fs::path(file.string() + "." + std::to_string(n)); };
    for (int i = 1; i <= 8; ++i) {
        sink.write(sixtyByteEvent("L" + std::to_string(i)));
        sink.flush();
        // One 60-byte line stays under the limit, so nothing has been moved yet.
        if (i == 1) {
            EXPECT_EQ(contents(file), line("L1"));
        }
    }
    EXPECT_TRUE(fs::exists(file));
    // The last rotation, after L8, leaves the live file present but empty.
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(contents(numbered(1)), line("L7") + line("L8"));
    EXPECT_EQ(contents(numbered(2)), line("L5") + line("L6"));
    EXPECT_EQ(contents(numbered(3)), line("L3") + line("L4"));
    EXPECT_FALSE(fs::exists(numbered(4)));
    // Exactly the live file and three numbered ones; no temporary or fourth file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 4);
}

TEST_F(FileLogSinkTest, ADeletedFileTakesLinesUntilRotationThenANewFileStarts) {
    FileLogSink sink(file, 100, 3);
    sink.write(sixtyByteEvent("L1"));
    sink.flush();
    // The sink keeps its open file, so only the name goes away.
    fs::remove(file);
    sink.write(sixtyByteEvent("L2"));  // into the deleted file, which then passes 100 bytes
    sink.flush();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(contents(file), "");
    // The deleted file had no name left to move, so no .1 appears, yet a fresh empty file now
    // holds the name.
    EXPECT_FALSE(fs::exists(file.string() + ".1"));

    sink.write(sixtyByteEvent("L3"));
    sink.flush();
    EXPECT_EQ(contents(file), line("L3"));
}

TEST_F(FileLogSinkTest, KeepBelowTwoMovesOnlyOnceThenTheFileGrows) {
    // With a keep count of 1, the first rotation moves L1 and L2 to .1. The later lines then pile
    // up in the live file past the limit, and no .2 is ever made.
    FileLogSink sink(file, 100, 1);
    for (int i = 1; i <= 6; ++i) {
        sink.write(sixtyByteEvent("L" + std::to_string(i)));
    }
    sink.flush();
    EXPECT_EQ(contents(file.string() + ".1"), line("L1") + line("L2"));
    EXPECT_EQ(contents(file), line("L3") + line("L4") + line("L5") + line("L6"));
    EXPECT_FALSE(fs::exists(file.string() + ".2"));
}

TEST_F(FileLogSinkTest, NewFileIsExactly0644AndAnExistingFileKeepsItsMode) {
    {
        // A umask of 077 would turn 0644 into 0600, so a 0644 result shows the new file's mode is
        // set exactly.
        const velto::testing::ScopedUmask closed(077);
        FileLogSink sink(file, 1 << 20, 3);
        sink.write(sixtyByteEvent("L1"));
        sink.flush();
    }
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));

    const fs::path existing = dir.write("other.log", "before\n");
    fs::permissions(existing, fs::perms(0600));
    {
        // No flush before the sink goes out of scope: its destructor must still write the line,
        // and it must append rather than truncate.
        FileLogSink sink(existing, 1 << 20, 3);
        sink.write(sixtyByteEvent("L1"));
    }
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0600));
    EXPECT_EQ(contents(existing), "before\n" + line("L1"));
}

TEST_F(FileLogSinkTest, DestructionWritesEveryQueuedLine) {
    std::string expected;
    {
        FileLogSink sink(file, 1 << 20, 3);
        for (int i = 0; i < 500; ++i) {
            // This gives a two-character tag that every 60-byte line needs. For example, i = 123
            // gives "223" and then "23".
            const std::string tag = std::to_string(100 + i).substr(1);
            sink.write(sixtyByteEvent(tag));
            expected += line(tag);
        }
    }
    EXPECT_EQ(contents(file), expected);
}

TEST_F(FileLogSinkTest, ConcurrentWritersNeverInterleaveWithinALine) {
    {
        FileLogSink sink(file, 1 << 20, 3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // Thread t tags its lines with the letter 'a' + t and the digit i % 10. That
                    // is enough to tell threads apart and to check each thread's order.
                    sink.write(sixtyByteEvent(std::string(1, static_cast<char>('a' + t)) + std::to_string(i % 10)));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const LogEvent probe = sixtyByteEvent("xx");
    // The part of a line before the message is the same for every event here, so any line that
    // does not start with it was cut or mixed with another.
    const std::string prefix = probe.formatted().substr(0, 59 - probe.message.size());
    const std::size_t at = prefix.size();
    std::istringstream lines(contents(file));
    std::string text;
    int count = 0;
    int lastOfThread[4] = {-1, -1, -1, -1};
    int seenOfThread[4] = {0, 0, 0, 0};
    while (std::getline(lines, text)) {
        ++count;
        // getline drops the line feed, so a whole line is 59 bytes.
        ASSERT_EQ(text.size(), 59u) << text;
        ASSERT_EQ(text.substr(0, at), prefix);
        const int thread = text[at] - 'a';
        ASSERT_TRUE(thread >= 0 && thread < 4) << text;
        // Each thread's lines keep its own order.
        const int digit = text[at + 1] - '0';
        // lastOfThread starts at -1, so each thread's first digit must be 0, and its digits then
        // go up by one and wrap from 9 to 0.
        EXPECT_EQ(digit, (lastOfThread[thread] + 1) % 10);
        lastOfThread[thread] = digit;
        ++seenOfThread[thread];
    }
    EXPECT_EQ(count, 800);
    for (int seen : seenOfThread) {
        EXPECT_EQ(seen, 200);
    }
}

TEST_F(FileLogSinkTest, AnUnopenableFileLosesLinesWithoutFailing) {
    dir.write("blocked", "a file where the folder should be");
    // The path's parent is a regular file, so the log file can never be opened. Writes and flushes
    // must drop the lines without throwing.
    FileLogSink sink(dir / "blocked" / "velto.log", 100, 3);
    sink.write(sixtyByteEvent("L1"));
    sink.flush();
    EXPECT_EQ(contents(dir / "blocked"), "a file where the folder should be");
}

}  // namespace
