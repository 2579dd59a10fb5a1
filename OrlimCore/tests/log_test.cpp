/*
 * Tests the logging pipeline: level names and their ordering, the one-line text form of a log
 * event, and how a Log routes each event. A Log can send an event to an injected system log, to
 * added sinks and optionally to standard error. A recording system log and recording sinks capture
 * what the Log passes on. The sinks share one mutex and one order list, so interleaving across
 * sinks is visible. The event helper pins date, category and process, so formatted lines can be
 * compared exactly under a scoped time zone. The last test uses the process-wide shared log and
 * resets its minimum level afterwards.
 */
#include "orlim/category_logger.hpp"
#include "orlim/log.hpp"
#include "orlim/log_event.hpp"
#include "orlim/log_level.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <testsupport/scoped_time_zone.hpp>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/temp_dir.hpp"

namespace {

using namespace std::chrono;
using orlim::CategoryLogger;
using orlim::Log;
using orlim::LogEvent;
using orlim::LogLevel;
using orlim::LogSink;
using orlim::SysTime;
using orlim::SystemLog;

using velto::testing::ScopedTimeZone;

// Builds a UTC time point from calendar fields; utc(2024, 3, 5, 14, 7, 9, 45) is 14:07:09.045 on
// that day, the instant the formatted-line tests start from.
SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// Every event built here has the same date, category and process name, so only level and message
// vary between tests.
LogEvent event(LogLevel level, std::string message) {
    return LogEvent{utc(2024, 3, 5, 14, 7, 9, 45), level, "engine", std::move(message), "velto"};
}

// --- LogLevel ---------------------------------------------------------------

TEST(LogLevelTest, RawValuesRoundTripAndNothingElseParses) {
    // The raw names are listed in the same order as kAllLogLevels, so index i pairs each level
    // with its name.
    const std::vector<std::string> raws{"debug", "info", "notice", "error"};
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(orlim::rawValue(orlim::kAllLogLevels[i]), raws[i]);
        EXPECT_EQ(orlim::logLevelFromRawValue(raws[i]), orlim::kAllLogLevels[i]);
    }
    // Parsing is exact: a change of case, an unknown name, the empty string and a trailing space
    // all yield nullopt.
    for (const char* bad : {"Debug", "INFO", "warning", "", "error "}) {
        EXPECT_EQ(orlim::logLevelFromRawValue(bad), std::nullopt) << bad;
    }
    EXPECT_LT(LogLevel::debug, LogLevel::info);
    EXPECT_LT(LogLevel::info, LogLevel::notice);
    EXPECT_LT(LogLevel::notice, LogLevel::error);
}

// --- LogEvent::formatted ----------------------------------------------------

struct ZoneCase {
    const char* name;
    const char* zone;
    const char* expectedDate;
};

class FormattedLineTest : public ::testing::TestWithParam<ZoneCase> {};

// The scoped zone sets the local time zone for this test only, so the date shows local time and
// offset; in the plus-half-hour case 14:07 UTC becomes 19:37 with +05:30, and fourteen hours west
// gives 00:07 on the same day.
TEST_P(FormattedLineTest, DateIsLocalWithMillisecondsAndOffset) {
    ScopedTimeZone zone(GetParam().zone);
    EXPECT_EQ(event(LogLevel::info, "hello").formatted(),
              std::string(GetParam().expectedDate) + " INFO   [engine] velto hello");
}

// POSIX zone strings need no zone database; their sign is the reverse of ISO's.
INSTANTIATE_TEST_SUITE_P(Zones, FormattedLineTest,
                         ::testing::Values(ZoneCase{"Utc", "UTC0", "2024-03-05T14:07:09.045Z"},
                                           ZoneCase{"PlusHalfHour", "IST-5:30", "2024-03-05T19:37:09.045+05:30"},
                                           ZoneCase{"MinusHalfHour", "NST3:30", "2024-03-05T10:37:09.045-03:30"},
                                           ZoneCase{"MinusFourteen", "XYZ14", "2024-03-05T00:07:09.045-14:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogEventTest, DateCrossesTheDayAndKeepsMillisecondsTruncated) {
    // Nine hours east moves 20:00 on the last day of 2023 to 05:00 the next day, so the date
    // crosses both a day and a year.
    ScopedTimeZone zone("ABC-9");
    LogEvent e = event(LogLevel::info, "m");
    // Adding 999999 microseconds checks truncation: the line must show .999, not a rounded-up next
    // second.
    e.date = utc(2023, 12, 31, 20, 0, 0, 0) + microseconds(999'999);
    EXPECT_THAT(e.formatted(), ::testing::StartsWith("2024-01-01T05:00:00.999+09:00 "));
}

TEST(LogEventTest, LevelColumnIsSixCharactersWide) {
    ScopedTimeZone zone("UTC0");
    // Each level name is padded to six characters and followed by one space, so the category
    // bracket starts in the same column for every level.
    const std::vector<std::pair<LogLevel, std::string>> cases{
        {LogLevel::debug, "DEBUG  [engine]"},
        {LogLevel::info, "INFO   [engine]"},
        {LogLevel::notice, "NOTICE [engine]"},
        {LogLevel::error, "ERROR  [engine]"},
    };
    for (const auto& [level, column] : cases) {
        EXPECT_EQ(event(level, "m").formatted(), "2024-03-05T14:07:09.045Z " + column + " velto m");
    }
}

TEST(LogEventTest, LineFeedsBecomeReturnSymbolsAndNothingElseChanges) {
    ScopedTimeZone zone("UTC0");
    // Each line feed becomes a space, the return symbol and a space; a carriage return stays as it
    // is, so a CR LF pair becomes the carriage return followed by that three-character group.
    EXPECT_EQ(event(LogLevel::error, "first\nsecond\r\nthird\n").formatted(),
              "2024-03-05T14:07:09.045Z ERROR  [engine] velto first \u23CE second\r \u23CE third \u23CE ");
}

// --- Log --------------------------------------------------------------------

struct SystemEntry {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
    bool operator==(const SystemEntry&) const = default;
};

// Test system log whose enabled levels are fixed at construction; write records every call under a
// mutex, and entries hands back a copy taken under the same lock so readers never see a
// half-appended vector.
class RecordingSystemLog : public SystemLog {
public:
    explicit RecordingSystemLog(std::set<LogLevel> enabled) : m_enabled(std::move(enabled)) {}
    bool isEnabled(LogLevel level) const override { return m_enabled.count(level) != 0; }
    void write(std::string_view subsystem, std::string_view category, LogLevel level,
               std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({std::string(subsystem), std::string(category), level, std::string(message)});
    }
    std::vector<SystemEntry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::set<LogLevel> m_enabled;
    mutable std::mutex m_mutex;
    std::vector<SystemEntry> m_entries;
};

// Records events together with a shared sequence so the order across sinks shows.
class RecordingSink : public LogSink {
public:
    // The order list and mutex are held by reference, so whoever creates the sink must keep both
    // alive for as long as any log may write to it.
    RecordingSink(std::string name, std::vector<std::string>& order, std::mutex& mutex)
        : m_name(std::move(name)), m_order(order), m_mutex(mutex) {}
    void write(const LogEvent& event) override {
        // All sinks of one test lock the same mutex, so events and order entries from different
        // sinks form one consistent sequence.
        std::lock_guard lock(m_mutex);
        events.push_back(event);
        m_order.push_back(m_name + ":" + event.message);
    }
    std::vector<LogEvent> events;

private:
    std::string m_name;
    std::vector<std::string>& m_order;
    std::mutex& m_mutex;
};

class LogTest : public ::testing::Test {
protected:
    LogTest() {
        // The system log enables all four levels, so it records everything and only the Log's own
        // minimum level decides what reaches sinks.
        auto system = std::make_unique<RecordingSystemLog>(
            std::set<LogLevel>{LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error});
        // The raw pointer is taken before ownership moves into the Log; it stays valid for as long
        // as log lives.
        systemLog = system.get();
        log = std::make_unique<Log>(std::move(system));
    }

    std::shared_ptr<RecordingSink> addSink(const std::string& name) {
        auto sink = std::make_shared<RecordingSink>(name, order, mutex);
        log->addSink(sink);
        return sink;
    }

    // Declared before log so they are destroyed after it, because the sinks the log holds refer to
    // this mutex and order list.
    std::mutex mutex;
    std::vector<std::string> order;
    RecordingSystemLog* systemLog = nullptr;
    std::unique_ptr<Log> log;
};

TEST_F(LogTest, DefaultsSendDebugOnlyToTheSystemLogAndInfoAlsoToSinks) {
    auto sink = addSink("a");
    EXPECT_EQ(log->minimumLevel(), LogLevel::info);
    EXPECT_FALSE(log->echoToStderr());

    // Reading the clock before and after the calls checks that the event date is taken when log is
    // called.
    const SysTime before = system_clock::now();
    log->log(LogLevel::debug, "engine", "quiet");
    log->log(LogLevel::info, "engine", "loud");
    const SysTime after = system_clock::now();

    // The system log gets both events under the default subsystem, while the sink gets only the
    // info event, since the default minimum is info.
    EXPECT_EQ(systemLog->entries(), (std::vector<SystemEntry>{{"Orlimvast", "engine", LogLevel::debug, "quiet"},
                                                              {"Orlimvast", "engine", LogLevel::info, "loud"}}));
    ASSERT_EQ(sink->events.size(), 1u);
    const LogEvent& e = sink->events[0];
    EXPECT_EQ(e.level, LogLevel::info);
    EXPECT_EQ(e.category, "engine");
    EXPECT_EQ(e.message, "loud");
    // The process field is the short program name that glibc records for the running executable.
    EXPECT_EQ(e.process, program_invocation_short_name);
    EXPECT_GE(e.date, before);
    EXPECT_LE(e.date, after);
}

TEST_F(LogTest, MinimumLevelDecidesWhatReachesSinks) {
    auto sink = addSink("a");
    log->setMinimumLevel(LogLevel::error);
    log->log(LogLevel::notice, "app", "n");
    log->log(LogLevel::error, "app", "e");
    log->setMinimumLevel(LogLevel::debug);
    log->log(LogLevel::debug, "app", "d");
    // Notice is below the error minimum, so sinks do not get it; after the minimum is lowered,
    // debug passes, so the sink saw e and then d.
    EXPECT_EQ(order, (std::vector<std::string>{"a:e", "a:d"}));
    // The system log ignores the minimum level and records all three calls.
    EXPECT_EQ(systemLog->entries().size(), 3u);
}

TEST_F(LogTest, TwoSinksReceiveEveryEventInTheOrderTheyWereAdded) {
    addSink("first");
    addSink("second");
    log->log(LogLevel::info, "download", "one");
    log->log(LogLevel::error, "download", "two");
    // Each event reaches every sink before the next event is handled, and sinks are called in the
    // order they were added.
    EXPECT_EQ(order, (std::vector<std::string>{"first:one", "second:one", "first:two", "second:two"}));
}

TEST_F(LogTest, ConfigureMovesLaterEventsOfUsedCategoriesToTheNewSubsystem) {
    log->log(LogLevel::info, "engine", "before");
    // Only later writes use the new subsystem; the entry logged before configure keeps the default
    // one.
    log->configure("com.norvane.velto");
    log->log(LogLevel::info, "engine", "after");
    const auto entries = systemLog->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "Orlimvast");
    EXPECT_EQ(entries[1].subsystem, "com.norvane.velto");
}

TEST(LogSystemLogTest, ALevelTheSystemDoesNotRecordIsNotPassedOn) {
    auto system = std::make_unique<RecordingSystemLog>(std::set<LogLevel>{LogLevel::error});
    auto* recording = system.get();
    Log log(std::move(system));
    // The Log checks isEnabled and skips write for any level the system log does not record.
    log.log(LogLevel::info, "engine", "skipped");
    log.log(LogLevel::error, "engine", "kept");
    EXPECT_EQ(recording->entries(),
              (std::vector<SystemEntry>{{"Orlimvast", "engine", LogLevel::error, "kept"}}));
}

TEST(LogWantsTest, AnEventIsWantedWhenTheSystemLogASinkOrTheEchoWouldRecordIt) {
    struct Case {
        const char* name;
        std::set<LogLevel> systemLevels;
        LogLevel minimum;
        bool sink;
        bool echo;
        LogLevel asked;
        bool wanted;
    };
    // An event is wanted if the system log enables its level, or if the level is at least the
    // minimum and a sink or echo is present; the last case misses the minimum even with both a
    // sink and echo.
    const std::vector<Case> cases{
        {"system log records it", {LogLevel::debug}, LogLevel::info, false, false, LogLevel::debug, true},
        {"nobody records debug", {LogLevel::info}, LogLevel::info, true, true, LogLevel::debug, false},
        {"sink at the minimum", {}, LogLevel::debug, true, false, LogLevel::debug, true},
        {"echo at the minimum", {}, LogLevel::debug, false, true, LogLevel::debug, true},
        {"minimum met but no sink or echo", {}, LogLevel::debug, false, false, LogLevel::debug, false},
        {"sink below the minimum", {}, LogLevel::error, true, true, LogLevel::notice, false},
    };
    for (const Case& c : cases) {
        Log log(std::make_unique<RecordingSystemLog>(c.systemLevels));
        std::mutex mutex;
        std::vector<std::string> order;
        if (c.sink) log.addSink(std::make_shared<RecordingSink>("s", order, mutex));
        log.setMinimumLevel(c.minimum);
        log.setEchoToStderr(c.echo);
        EXPECT_EQ(log.wants(c.asked), c.wanted) << c.name;
    }
}

// Runs `body` with standard error sent to a file and returns what it wrote.
template <class Body>
std::string captureStderr(Body body) {
    velto::testing::TempDir dir;
    const auto file = dir / "stderr.txt";
    // O_CLOEXEC keeps this file out of any child process started meanwhile; a failed open is only
    // recorded as a test failure and does not stop the run.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // Standard error is saved on a fresh descriptor and then replaced by the file. The file's own
    // descriptor is closed because descriptor 2 now refers to the file. The saved copy restores
    // the original once body returns.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return velto::testing::TempDir::read(file);
}

TEST_F(LogTest, EchoWritesOneFormattedLinePerEventToStandardError) {
    ScopedTimeZone zone("UTC0");
    const std::string written = captureStderr([&] {
        // Only the notice line should be echoed: this info comes before echo is turned on, and the
        // debug line is below the default minimum.
        log->log(LogLevel::info, "requests", "not echoed yet");
        log->setEchoToStderr(true);
        log->log(LogLevel::debug, "requests", "below the minimum");
        log->log(LogLevel::notice, "requests", "two\nlines");
    });
    const std::string expectedEnd =
        std::string(" NOTICE [requests] ") + program_invocation_short_name + " two \u23CE lines\n";
    EXPECT_THAT(written, ::testing::MatchesRegex(
                             "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z .*"));
    EXPECT_THAT(written, ::testing::EndsWith(expectedEnd));
    // The date of a UTC line, YYYY-MM-DDTHH:MM:SS.mmmZ, is 24 characters long, so this total
    // length proves the output holds exactly one line.
    EXPECT_EQ(written.size(), 24 + expectedEnd.size());
}

// --- Log::shared and CategoryLogger -------------------------------------------

TEST(CategoryLoggerTest, ForwardsEachLevelToTheSharedLog) {
    // The shared log keeps its sinks for good, so what they point at must too.
    static std::mutex mutex;
    static std::vector<std::string> order;
    auto sink = std::make_shared<RecordingSink>("shared", order, mutex);
    // Two calls return the same address, so the shared log is a single object for the whole
    // process.
    Log& shared = Log::shared();
    ASSERT_EQ(&shared, &Log::shared());
    shared.addSink(sink);
    // The minimum is lowered so all four logger calls reach the sink, and it is set back to info
    // after logging so later users of the shared log see the default.
    shared.setMinimumLevel(LogLevel::debug);

    // The category logger takes no Log, yet its events arrive at the sink added to the shared log.
    const CategoryLogger logger("category-logger-test");
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    logger.error("e");
    shared.setMinimumLevel(LogLevel::info);

    ASSERT_EQ(sink->events.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // kAllLogLevels lists the levels in the order the logger methods were called, so the i-th
        // event has the i-th level.
        EXPECT_EQ(sink->events[i].level, orlim::kAllLogLevels[i]);
        EXPECT_EQ(sink->events[i].category, "category-logger-test");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"shared:d", "shared:i", "shared:n", "shared:e"}));
}

}  // namespace
