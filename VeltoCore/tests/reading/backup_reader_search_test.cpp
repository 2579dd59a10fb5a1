// Search by name and by content: progress, cancellation and limits on a
// hand-built backup, matching on one the engine wrote, excerpts, and the
// process-wide text cache.
#include <gtest/gtest.h>

#include <latch>
#include <stop_token>
#include <thread>

#include <testsupport/temp_dir.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "reading/hand_built_backup.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/search_hit.hpp"
#include "reading/search_text_cache.hpp"

namespace velto {
namespace {

using testing::EngineWrittenInstance;
using testing::HandBuiltBackup;
using Progress = std::vector<std::pair<std::size_t, std::size_t>>;

// A plain engine-written instance, built once and shared by every test in this file that uses it.
EngineWrittenInstance& engineWritten() {
    static testing::TempDir dir;
    static EngineWrittenInstance plain(dir / "plain", {false});
    return plain;
}

// Opens the second backup of that instance with locale en_US and dereferences the result
// unchecked.
BackupReader engineReader() {
    return *BackupReader::open(engineWritten().repository(), engineWritten().second().backupID, "en_US");
}

// Reduces rows, or hits in the overload below, to their ids so whole results compare as lists of
// strings.
std::vector<std::string> ids(const std::vector<BackupReader::Entry>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id());
    return out;
}

std::vector<std::string> ids(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.id());
    return out;
}

// One section of `count` scripts, each with one object that holds "needle".
class ManyRows {
public:
    // Ids start at 100000, so every id has six digits and each script's notes read "needle <id>".
    // The manifest counts every row as new.
    explicit ManyRows(int count) {
        SectionIndex index;
        index.sectionID = "scripts";
        index.title = "Scripts";
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(100000 + i);
            const std::string object = m_backup.putObject({{"id", id}, {"notes", "needle " + id}});
            index.items.push_back(HandBuiltBackup::item(id, "script " + id, {{"pro", object}}));
        }
        m_backup.writeIndex(HandBuiltBackup::kFirstID, index);
        ChangeCounts counts;
        counts.total = counts.new_ = count;
        m_backup.writeManifest(m_backup.manifest(HandBuiltBackup::kFirstID,
                                                 {HandBuiltBackup::summary("scripts", counts, count > 0)}));
    }
    // Opens without a locale argument.
    BackupReader reader() const { return *BackupReader::open(m_backup.repository(), HandBuiltBackup::kFirstID); }
    // The summary still counts the rows, but none can be read.
    void loseIndex() const {
        // Deletes sections/scripts.json from the backup's directory, while the manifest's summary
        // still counts the rows.
        std::filesystem::remove(m_backup.repository().backupDirectory(HandBuiltBackup::kFirstID) / "sections" /
                                "scripts.json");
    }

private:
    HandBuiltBackup m_backup;
};

struct Searched {
    std::vector<SearchHit> hits;
    Progress progress;
};

// Records every progress report. When cancelAt equals the count just reported, it requests a stop
// from inside the callback, so the search ends after that report. A nullopt cancelAt never equals
// a count.
Searched searchContents(const BackupReader& reader, std::string_view query, std::int64_t limit,
                   std::optional<std::size_t> cancelAt = std::nullopt) {
    std::stop_source stop;
    Searched run;
    run.hits = reader.searchContents(query, limit, stop.get_token(), [&](std::size_t done, std::size_t total) {
        run.progress.emplace_back(done, total);
        if (cancelAt == done) stop.request_stop();
    });
    return run;
}

TEST(BackupReaderSearch, ProgressCancellationAndLimits) {
    const ManyRows many(450);
    const BackupReader reader = many.reader();

    const Searched whole = searchContents(reader, "NEEDLE", 1000);
    // The query's case does not matter. Progress is reported at 0, every 200 rows, and once at the
    // end: 0, 200, 400 and 450 of 450.
    EXPECT_EQ(whole.progress, (Progress{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));
    EXPECT_EQ(whole.hits.size(), 450u);

    const Searched cancelled = searchContents(reader, "needle", 1000, 400);
    // Stopping at the 400 report keeps the 400 hits found so far, and no final 450 report follows.
    EXPECT_EQ(cancelled.progress, (Progress{{0, 450}, {200, 450}, {400, 450}}));
    EXPECT_EQ(cancelled.hits.size(), 400u);

    const Searched none = searchContents(reader, "needle", 0);
    // A limit of 0 still returns one hit, and the final report shows all 450 rows were scanned.
    EXPECT_EQ(none.hits.size(), 1u);
    EXPECT_EQ(none.progress.back(), (std::pair<std::size_t, std::size_t>{450, 450}));

    // A query of only whitespace, including the ideographic space, gives no hits and no progress
    // reports. Name search also returns nothing.
    const Searched blank = searchContents(reader, " \t\u3000", 1000);
    EXPECT_TRUE(blank.hits.empty());
    EXPECT_TRUE(blank.progress.empty());
    EXPECT_TRUE(reader.search(" \t", 1000).empty());

    const ManyRows empty(0);
    // An empty section still gets one report of 0 of 0.
    EXPECT_EQ(searchContents(empty.reader(), "needle", 1000).progress, (Progress{{0, 0}}));

    const ManyRows unreadable(5);
    unreadable.loseIndex();
    const Searched nothingRead = searchContents(unreadable.reader(), "needle", 1000);
    EXPECT_TRUE(nothingRead.hits.empty());
    // Without an index nothing can be read, so the total is 0 even though the summary counts 5
    // rows.
    EXPECT_EQ(nothingRead.progress, (Progress{{0, 0}}));
}

TEST(BackupReaderSearch, ByNameFindsEveryKindOfRowAndIDsAsTyped) {
    const BackupReader reader = engineReader();
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    // Name search trims the query and ignores case in titles. "Package-1.pkg" finds both rows, but
    // "package-1.PKG" finds only the jcdsFiles row, so the packageFiles row matches only by its id
    // typed exactly.
    const std::vector<Case> cases{
        {"  POLICIES 1\t", {"policies/removed:1", "policies/error:1"}},
        {"Package-1.pkg", {"jcdsFiles/Package-1.pkg", "packageFiles/Package-1.pkg"}},
        {"package-1.PKG", {"jcdsFiles/Package-1.pkg"}},
        {"mac-00000", {"computers/1", "computers/2", "computers/3", "computers/4", "computers/5"}},
        {"settings", {"ssoSettings/settings"}},
        {"nothing like this", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(reader.search(c.query, 500)), c.found) << c.query;
    }
    // The limit caps the hits in index order, and a limit of 0 still returns one.
    EXPECT_EQ(ids(reader.search("mac-00000", 2)), (std::vector<std::string>{"computers/1", "computers/2"}));
    EXPECT_EQ(ids(reader.search("mac-00000", 0)), (std::vector<std::string>{"computers/1"}));
}

TEST(BackupReaderSearch, ByContentFindsCurrentRowsByValueNameOrLowerCaseID) {
    const BackupReader reader = engineReader();
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    // Content search matches current rows by the values they store, by their row name, or by their
    // id when it is lower case.
    const std::vector<Case> cases{
        // Removed and unreadable rows are never content results.
        {"policies 1", {}},
        {"ALPHA DEVICE HARBOR", {"scripts/1"}},
        // The package file row holds no object and its id has capitals.
        {"Package-2.PKG", {"packages/2", "jcdsFiles/Package-2.pkg"}},
        // Member names are not searched.
        {"fillUserTemplate", {}},
        {"hashValue", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(searchContents(reader, c.query, 1000).hits), c.found) << c.query;
    }
}

TEST(BackupReaderSearch, IDsWithCapitalsAreFoundByNameOnlyAndObjectlessRowsByName) {
    HandBuiltBackup backup;
    SectionIndex index;
    index.sectionID = "buildings";
    index.title = "Buildings";
    // "AbC" has capitals and no object. "xyz" has neither a title nor an object.
    index.items.push_back(HandBuiltBackup::item("AbC", "Annex"));
    index.items.push_back(HandBuiltBackup::item("xyz", std::nullopt));
    index.items.push_back(HandBuiltBackup::item("7", "Lobby", {{"pro", backup.putObject({{"a", true}})}}));
    backup.writeIndex(HandBuiltBackup::kFirstID, index);
    ChangeCounts counts;
    counts.total = 3;
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary("buildings", counts)}));
    const BackupReader reader = *BackupReader::open(backup.repository(), HandBuiltBackup::kFirstID);

    EXPECT_EQ(ids(reader.search("AbC", 10)), (std::vector<std::string>{"buildings/AbC"}));
    // Name search matches the id exactly as typed, so the lower-case "abc" finds nothing.
    EXPECT_EQ(ids(reader.search("abc", 10)), (std::vector<std::string>{}));
    // Content search does not find the "AbC" id in any case. "xyz" is lower case and is found by
    // "XYZ".
    EXPECT_EQ(ids(searchContents(reader, "AbC", 10).hits), (std::vector<std::string>{}));
    EXPECT_EQ(ids(searchContents(reader, "XYZ", 10).hits), (std::vector<std::string>{"buildings/xyz"}));
    // A row without objects is found by its display name "#xyz".
    EXPECT_EQ(ids(searchContents(reader, "#x", 10).hits), (std::vector<std::string>{"buildings/xyz"}));
    // True is the digit 1 in the searched text, not the word.
    EXPECT_EQ(ids(searchContents(reader, "1", 10).hits), (std::vector<std::string>{"buildings/7"}));
    EXPECT_EQ(ids(searchContents(reader, "true", 10).hits), (std::vector<std::string>{}));
}

TEST(BackupReaderSearch, Excerpts) {
    const std::string before(100, 'x');
    const std::string after(200, 'y');
    struct Case {
        orlim::Json value;
        std::string needle;
        std::vector<std::string> excerpts;
    };
    // Each excerpt is the capitalized field name, a colon, then up to 40 characters before the
    // match and 60 after. An ellipsis marks each side that was cut. Newlines become " ⏎ ", at most
    // three fields are quoted in key order, and the password field is never quoted.
    const std::vector<Case> cases{
        {{{"id", 1}, {"notes", before + "Needle" + after}},
         "needle",
         {"Notes: \u2026" + std::string(40, 'x') + "Needle" + std::string(60, 'y') + "\u2026"}},
        {{{"id", 1}, {"notes", "needle" + std::string(60, 'y')}}, "needle", {"Notes: needle" + std::string(60, 'y')}},
        {{{"id", 1}, {"notes", "first line\nthe needle\nlast"}},
         "needle",
         {"Notes: first line \u23CE the needle \u23CE last"}},
        {{{"a", "needle a"}, {"b", "needle b"}, {"c", "needle c"}, {"d", "needle d"}, {"e", "needle e"}},
         "NEEDLE",
         {"A: needle a", "B: needle b", "C: needle c"}},
        // Wide characters are characters, not bytes: 40 of them stay.
        {{{"id", 1}, {"notes", std::string(150, 'x') + "\u6F22\u5B57needle"}},
         "needle",
         {"Notes: \u2026" + std::string(38, 'x') + "\u6F22\u5B57needle"}},
        {{{"id", 1}, {"password", "needle"}}, "needle", {}},
        {{{"id", 1}, {"notes", "nothing"}}, "needle", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupReader::excerpts(c.value, c.needle), c.excerpts) << c.value.dump();
    }
}

// One item has two variants whose objects each hold two matches. Hits are capped at three
// excerpts, taken first from the object whose key sorts lower.
TEST(BackupReaderSearch, AtMostThreeExcerptsFromTheSmallerHashFirst) {
    HandBuiltBackup backup;
    const std::string one = backup.putObject({{"a", "needle 1a"}, {"b", "needle 1b"}});
    const std::string two = backup.putObject({{"a", "needle 2a"}, {"b", "needle 2b"}});
    SectionIndex index;
    index.sectionID = "scripts";
    index.title = "Scripts";
    index.items.push_back(HandBuiltBackup::item("1", "Two roles", {{"classic", one}, {"pro", two}}));
    backup.writeIndex(HandBuiltBackup::kFirstID, index);
    ChangeCounts counts;
    counts.total = 1;
    backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {HandBuiltBackup::summary("scripts", counts)}));
    const BackupReader reader = *BackupReader::open(backup.repository(), HandBuiltBackup::kFirstID);

    const auto hits = searchContents(reader, "needle", 10).hits;
    ASSERT_EQ(hits.size(), 1u);
    // Which object comes first depends on the two stored keys, so the expected order is worked out
    // from their comparison.
    const std::string first = std::min(one, two) == one ? "1" : "2";
    const std::string second = first == "1" ? "2" : "1";
    EXPECT_EQ(hits[0].excerpts,
              (std::vector<std::string>{"A: needle " + first + "a", "B: needle " + first + "b",
                                        "A: needle " + second + "a"}));
}

// cost(key, text) is the charge for one entry. A cache sized exactly to it keeps the entry, and
// its bytes equal its limit.
TEST(SearchTextCache, AnExactFitIsStoredAndOneTooManyIsNot) {
    const std::string text(100, 't');
    SearchTextCache cache(SearchTextCache::cost("key", text));
    EXPECT_EQ(*cache.text("key", [&] { return std::optional(text); }), text);
    EXPECT_TRUE(cache.contains("key"));
    EXPECT_EQ(cache.bytes(), cache.limit());

    // One byte too small: the text is still returned but not stored, and nothing is charged.
    SearchTextCache small(SearchTextCache::cost("key", text) - 1);
    EXPECT_EQ(*small.text("key", [&] { return std::optional(text); }), text);
    EXPECT_FALSE(small.contains("key"));
    EXPECT_EQ(small.bytes(), 0u);
    // A loader that returns nothing gives a null result and stores nothing.
    EXPECT_EQ(small.text("other", [] { return std::optional<std::string>(); }), nullptr);
    EXPECT_EQ(small.count(), 0u);
}

TEST(SearchTextCache, TwoThreadsStoringOneKeyChargeItOnce) {
    SearchTextCache cache(1 << 20);
    // The latch lets each load finish only once both threads are inside a load, so the cache must
    // call the loader without blocking the other thread. Both stores still count the key once.
    std::latch bothLoading(2);
    const auto load = [&] {
        bothLoading.arrive_and_wait();
        return std::optional<std::string>("text");
    };
    std::thread other([&] { cache.text("key", load); });
    cache.text("key", load);
    other.join();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.bytes(), SearchTextCache::cost("key", "text"));
}

TEST(SearchTextCache, TheLeastRecentlyUsedTextsGoFirst) {
    const std::string text(50, 't');
    // Room for exactly two entries. Reading "a" again is served from the cache without loading and
    // makes "a" the most recent, so adding "c" evicts "b".
    SearchTextCache cache(2 * SearchTextCache::cost("a", text));
    const auto load = [&] { return std::optional(text); };
    cache.text("a", load);
    cache.text("b", load);
    int loads = 0;
    cache.text("a", [&] {
        ++loads;
        return std::optional(text);
    });
    EXPECT_EQ(loads, 0);
    cache.text("c", load);
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_EQ(cache.bytes(), cache.limit());
}

}  // namespace
}  // namespace velto
