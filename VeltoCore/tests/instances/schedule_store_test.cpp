/*
 * Tests ScheduleStore, which saves scheduled runs as a JSON array of id, instanceID and ISO 8601
 * date. It loads them back sorted by date and splits them into due and pending at a given time.
 * The fixture uses a temporary support folder and a manual clock, so a damaged file is moved aside
 * under a predictable timestamped name. Loading is all-or-nothing: one bad element or unsupported
 * date form gives an empty schedule.
 */
#include "veltocore/instances/schedule_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <orlim/iso8601.hpp>

#include "testsupport/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using orlim::Json;
using orlim::SysTime;
using testing::TempDir;

// Dereferences unchecked, so only valid ISO 8601 text may be passed.
SysTime isoTime(const char* iso) {
    return *orlim::parseISO8601(iso);
}

// Puts n in the last id byte and 0xAB in the first instance byte, both stamped as version 4, so
// runs differ only by n and share one instance.
ScheduledRun run(int n, const char* date) {
    orlim::Uuid::Bytes id{};
    id[15] = static_cast<std::uint8_t>(n);
    orlim::Uuid::Bytes instance{};
    instance[0] = 0xAB;
    return ScheduledRun{orlim::Uuid::stamped(id, 4), orlim::Uuid::stamped(instance, 4), isoTime(date)};
}

class ScheduleStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    orlim::ManualClock clock{isoTime("2026-03-01T09:00:00Z")};
    ScheduleStore store{dir / "support", clock};
};

TEST_F(ScheduleStoreTest, MissingFileIsAnEmptyScheduleAndAnEmptyOneIsAnEmptyArray) {
    EXPECT_EQ(store.fileURL(), dir / "support" / "schedule.json");
    EXPECT_TRUE(store.load().empty());
    // An empty schedule is still written, as [].
    store.save({});
    EXPECT_EQ(orlim::parseJson(TempDir::read(store.fileURL())), Json::array());
}

TEST_F(ScheduleStoreTest, SavesSortedInTheArchiveFormAndLoadsBack) {
    std::vector<ScheduledRun> runs{run(1, "2026-03-02T10:00:00Z"), run(2, "2026-03-01T09:00:00Z")};
    // The runs are given in descending date order; the saved array must be ascending.
    store.save(runs);
    const std::string text = TempDir::read(store.fileURL());
    const Json json = orlim::parseJson(text);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["date"], "2026-03-01T09:00:00Z");
    EXPECT_EQ(json[0]["id"], runs[1].id.string());
    EXPECT_EQ(json[0]["instanceID"], "AB000000-0000-4000-8000-000000000000");
    // Dates are written in whole-second UTC form with spaces around the colon.
    EXPECT_NE(text.find("\"date\" : \"2026-03-01T09:00:00Z\""), std::string::npos) << text;
    EXPECT_EQ(store.load(), (std::vector<ScheduledRun>{runs[1], runs[0]}));
}

TEST_F(ScheduleStoreTest, LoadSortsByDateKeepingFileOrderForEqualDates) {
    // 01:00+01:00 is the same instant as 00:00Z, so the sort must be stable: id 2 stays before id
    // 1, and id 3 comes last.
    dir.write("support/schedule.json", R"([
        {"id":"00000000-0000-4000-8000-000000000003","instanceID":"00000000-0000-4000-8000-0000000000AA","date":"2026-03-03T00:00:00Z"},
        {"id":"00000000-0000-4000-8000-000000000002","instanceID":"00000000-0000-4000-8000-0000000000AA","date":"2026-03-01T00:00:00Z"},
        {"id":"00000000-0000-4000-8000-000000000001","instanceID":"00000000-0000-4000-8000-0000000000AA","date":"2026-03-01T01:00:00+01:00"}])");
    std::vector<ScheduledRun> loaded = store.load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id.string(), "00000000-0000-4000-8000-000000000002");
    EXPECT_EQ(loaded[1].id.string(), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(loaded[2].id.string(), "00000000-0000-4000-8000-000000000003");
}

TEST_F(ScheduleStoreTest, OneBadElementOrDateFormEmptiesTheSchedule) {
    // Fractional seconds, a space instead of T, and bare epoch seconds are all rejected. Each one
    // empties the list even though the first element is valid.
    for (const char* date : {"2026-03-01T09:00:00.500Z", "2026-03-01 09:00:00", "1772355600"}) {
        dir.write("support/schedule.json",
                  std::string(R"([{"id":"00000000-0000-4000-8000-000000000001","instanceID":"00000000-0000-4000-8000-0000000000AA","date":"2026-03-01T00:00:00Z"},
                                 {"id":"00000000-0000-4000-8000-000000000002","instanceID":"00000000-0000-4000-8000-0000000000AA","date":")") +
                      date + "\"}]");
        EXPECT_TRUE(store.load().empty()) << date;
    }
}

TEST_F(ScheduleStoreTest, SubSecondDatesLoadBackAtTheWholeSecond) {
    ScheduledRun precise = run(1, "2026-03-01T09:00:00Z");
    // 750 ms past the second; the saved form drops it, so loading returns exactly 09:00:00.
    precise.date += std::chrono::milliseconds(750);
    store.save({precise});
    std::vector<ScheduledRun> loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].date, isoTime("2026-03-01T09:00:00Z"));
}

TEST_F(ScheduleStoreTest, AnUndecodableFileIsMovedAsideNotLost) {
    dir.write("support/schedule.json", "[{\"id\": truncated");
    // Saving over undecodable content moves it aside with the clock's compact timestamp suffix.
    store.save({run(1, "2026-03-05T10:00:00Z")});
    EXPECT_EQ(store.load().size(), 1u);
    EXPECT_EQ(TempDir::read(dir / "support" / "schedule.json.unreadable-20260301T090000Z"), "[{\"id\": truncated");
}

TEST(ScheduleStorePartitionTest, SplitsAtNowInclusiveKeepingOrder) {
    const SysTime now = isoTime("2026-03-01T10:00:00Z");
    std::vector<ScheduledRun> runs{run(1, "2026-03-01T10:00:01Z"), run(2, "2026-03-01T10:00:00Z"),
                                   run(3, "2026-02-28T10:00:00Z"), run(4, "2026-03-02T00:00:00Z")};
    // Pinned exactly to now to test the inclusive bound.
    runs[1].date = now;
    // Runs at or before now are due and later ones pending. Each side keeps input order rather
    // than date order, so run 2 (now) precedes run 3 (a day earlier).
    ScheduleStore::Partition split = ScheduleStore::partition(runs, now);
    EXPECT_EQ(split.due, (std::vector<ScheduledRun>{runs[1], runs[2]}));
    EXPECT_EQ(split.pending, (std::vector<ScheduledRun>{runs[0], runs[3]}));

    // One nanosecond later than now is still pending.
    runs[1].date = now + std::chrono::nanoseconds(1);
    split = ScheduleStore::partition(runs, now);
    EXPECT_EQ(split.due, std::vector<ScheduledRun>{runs[2]});

    // Empty input gives two empty lists.
    split = ScheduleStore::partition({}, now);
    EXPECT_TRUE(split.due.empty());
    EXPECT_TRUE(split.pending.empty());
}

}  // namespace
}  // namespace velto
