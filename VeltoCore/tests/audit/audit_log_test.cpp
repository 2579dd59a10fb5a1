#include "veltocore/audit/audit_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <orlim/iso8601.hpp>
#include <testsupport/temp_dir.hpp>

namespace velto {
namespace {

namespace fs = std::filesystem;
using AuditKind = AuditEntry::Kind;

orlim::SysTime at(const char* text) { return *orlim::parseISO8601(text); }

AuditEntry entry(AuditKind kind, std::string method, std::string target, std::string outcome) {
    AuditEntry e;
    e.time = at("2026-03-01T08:09:10Z");
    e.kind = kind;
    e.method = std::move(method);
    e.target = std::move(target);
    e.outcome = std::move(outcome);
    return e;
}

class AuditLogTest : public ::testing::Test {
protected:
    velto::testing::TempDir dir;
    fs::path file() const { return dir.path() / "audit.jsonl"; }
};

TEST_F(AuditLogTest, WritesExactLineBytes) {
    AuditLog log(dir.path());
    auto full = entry(AuditKind::request, "GET", "api/v1/jamf-pro-version", "ok");
    full.time = at("2026-03-01T08:09:10Z") + std::chrono::milliseconds(999);  // fraction is cut off
    full.status = 200;
    full.bytes = 5123456789;
    full.milliseconds = 42;
    full.detail = "page 3 \"quoted\"\nnext";
    log.record(full);
    log.record(entry(AuditKind::local, "LOCK", "backup.lock", "ok"));
    auto unicode = entry(AuditKind::download, "COPY", "/Volumes/Share/Packages/Ünïcode pkg.pkg", "failed");
    log.record(unicode);
    log.close();
    EXPECT_EQ(velto::testing::TempDir::read(file()),
              "{\"bytes\":5123456789,\"detail\":\"page 3 \\\"quoted\\\"\\nnext\",\"kind\":\"request\","
              "\"method\":\"GET\",\"milliseconds\":42,\"outcome\":\"ok\",\"status\":200,"
              "\"target\":\"api/v1/jamf-pro-version\",\"time\":\"2026-03-01T08:09:10Z\"}\n"
              "{\"kind\":\"local\",\"method\":\"LOCK\",\"outcome\":\"ok\",\"target\":\"backup.lock\","
              "\"time\":\"2026-03-01T08:09:10Z\"}\n"
              "{\"kind\":\"download\",\"method\":\"COPY\",\"outcome\":\"failed\","
              "\"target\":\"/Volumes/Share/Packages/Ünïcode pkg.pkg\",\"time\":\"2026-03-01T08:09:10Z\"}\n");
}

// The line is laid out by hand; it must stay the bytes the JSON tree gives.
TEST(AuditEntryLineTest, GivesTheBytesOfTheCompactTree) {
    std::vector<AuditEntry> cases;
    cases.push_back(entry(AuditKind::local, "LOCK", "backup.lock", "ok"));
    auto full = entry(AuditKind::request, "GET", "api/v1/computers-inventory", "ok");
    full.status = 200;
    full.bytes = -1;
    full.milliseconds = 0;
    full.detail = "page 0";
    cases.push_back(full);
    auto escapes = entry(AuditKind::download, "COPY", "a/b\\c\"d\te\x01\x1f/\u00e9\U0001F600", "failed");
    escapes.detail = std::string("\r\n\b\f\x7f");
    escapes.status = 404;
    cases.push_back(escapes);
    auto illFormed = entry(AuditKind::download, "GET", std::string("Caf\xe9 \xC3"), "notFound");
    illFormed.detail = std::string("\xff\xfe");
    illFormed.milliseconds = 9223372036854775807;
    cases.push_back(illFormed);
    auto empty = entry(AuditKind::request, "", "", "");
    empty.detail = "";
    empty.time = at("1999-12-31T23:59:59Z") + std::chrono::milliseconds(500);
    cases.push_back(empty);
    for (const AuditEntry& e : cases) {
        EXPECT_EQ(e.line(), orlim::writeJson(e.toJson(), orlim::JsonLayout::Compact) + "\n") << e.target;
    }
    // A method or outcome the tree's writer refuses gives no line either.
    auto badMethod = entry(AuditKind::local, std::string("W\xffRITE"), "x", "ok");
    EXPECT_THROW(orlim::writeJson(badMethod.toJson(), orlim::JsonLayout::Compact), orlim::JsonError);
    EXPECT_EQ(badMethod.line(), std::nullopt);
    auto badOutcome = entry(AuditKind::local, "WRITE", "x", std::string("o\xc3"));
    EXPECT_EQ(badOutcome.line(), std::nullopt);
}

TEST_F(AuditLogTest, TallyCountsByKindAndOutcomeWithoutAFolder) {
    AuditLog log(std::nullopt);
    log.record(entry(AuditKind::request, "GET", "a", "ok"));
    log.record(entry(AuditKind::request, "GET", "a", "retry"));
    log.record(entry(AuditKind::local, "START", "id", "ok"));
    log.record(entry(AuditKind::request, "GET", "b", "ok"));
    EXPECT_EQ(log.tally(), (std::map<std::string, std::int64_t>{{"request.ok", 2}, {"request.retry", 1},
                                                                {"local.ok", 1}}));
    EXPECT_FALSE(log.url());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A target or detail may quote the server; its line is still written.
TEST_F(AuditLogTest, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    AuditLog log(dir.path());
    auto bad = entry(AuditKind::download, "GET", std::string("dp1/Packages/Caf\xe9.pkg"), "failed");
    bad.detail = std::string("12 \xC3 \xff");
    log.record(bad);
    log.record(entry(AuditKind::request, "GET", "good", "ok"));
    log.close();
    EXPECT_EQ(log.tally().at("download.failed"), 1);
    auto entries = AuditLog::read(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].target, "dp1/Packages/Caf\uFFFD.pkg");
    EXPECT_EQ(entries[0].detail, "12 \uFFFD \uFFFD");
    EXPECT_EQ(entries[1].target, "good");
}

TEST_F(AuditLogTest, AppendsAcrossCloseAndAcrossLogs) {
    EXPECT_FALSE(fs::exists(file()));
    {
        AuditLog first(dir.path());
        EXPECT_FALSE(fs::exists(file()));  // nothing is touched before the first entry
        first.record(entry(AuditKind::local, "START", "1", "ok"));
        EXPECT_TRUE(fs::exists(file()));
        first.close();
        first.close();
        first.record(entry(AuditKind::local, "WRITE", "2", "ok"));
        AuditLog second(dir.path());
        second.record(entry(AuditKind::local, "DELETE", "3", "ok"));
        first.record(entry(AuditKind::local, "PUBLISH", "4", "ok"));
    }
    std::vector<std::string> targets;
    for (const auto& e : AuditLog::read(dir.path())) targets.push_back(e.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(AuditLogTest, UnwritableFolderLosesLinesButKeepsCounting) {
    AuditLog log(dir.path() / "missing");
    log.record(entry(AuditKind::request, "GET", "x", "ok"));
    log.record(entry(AuditKind::request, "GET", "x", "ok"));
    log.close();
    EXPECT_EQ(log.tally().at("request.ok"), 2);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST_F(AuditLogTest, ConcurrentAppendsFromEightThreadsLoseNoLine) {
    AuditLog log(dir.path());
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i) {
                auto e = entry(AuditKind::request, "GET", "t" + std::to_string(t) + "/" + std::to_string(i), "ok");
                e.detail = std::string(200, 'x');  // long enough to expose torn writes
                log.record(e);
            }
        });
    }
    for (auto& t : threads) t.join();
    log.close();
    auto entries = AuditLog::read(dir.path());
    ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::string> targets;
    for (const auto& e : entries) targets.insert(e.target);
    EXPECT_EQ(targets.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(log.tally().at("request.ok"), kThreads * kEach);
    // Every line is whole.
    std::istringstream lines(velto::testing::TempDir::read(file()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
    }
    EXPECT_EQ(count, kThreads * kEach);
}

TEST_F(AuditLogTest, ReadSkipsWhatItCannotDecode) {
    {
        std::ofstream out(file(), std::ios::binary);
        out << "{\"kind\":\"local\",\"method\":\"LOCK\",\"outcome\":\"ok\",\"target\":\"a\",\"time\":\"2026-03-01T08:09:10Z\"}\n"
            << "\n"
            << "garbage that is not JSON\n"
            << "{\"kind\":\"remote\",\"method\":\"GET\",\"outcome\":\"ok\",\"target\":\"b\",\"time\":\"2026-03-01T08:09:10Z\"}\n"
            << "{\"kind\":\"request\",\"method\":\"GET\",\"outcome\":\"ok\",\"target\":\"c\",\"time\":\"2026-03-01 08:09:10\"}\n"
            << "{\"kind\":\"request\",\"method\":\"GET\",\"outcome\":\"ok\",\"target\":\"d\",\"time\":\"2026-03-01T08:09:10Z\",\"status\":\"200\"}\n"
            << "{\"kind\":\"request\",\"method\":\"GET\",\"target\":\"e\",\"time\":\"2026-03-01T08:09:10Z\"}\n"
            << "{\"kind\":\"request\",\"method\":\"GET\",\"outcome\":\"retry\",\"target\":\"f\",\"time\":\"2026-03-01T08:09:10Z\",\"status\":503,\"extra\":true}\n"
            << "\n\n"
            << "{\"bytes\":7,\"detail\":null,\"kind\":\"download\",\"method\":\"GET\",\"outcome\":\"ok\",\"target\":\"g\",\"time\":\"2026-03-01T09:09:10+01:00\"}";
    }
    auto entries = AuditLog::read(dir.path());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], entry(AuditKind::local, "LOCK", "a", "ok"));
    auto f = entry(AuditKind::request, "GET", "f", "retry");
    f.status = 503;
    EXPECT_EQ(entries[1], f);
    auto g = entry(AuditKind::download, "GET", "g", "ok");
    g.bytes = 7;
    EXPECT_EQ(entries[2], g);
    EXPECT_TRUE(AuditLog::read(dir.path() / "nowhere").empty());

    const auto contents = AuditLog::readContents(dir.path());
    EXPECT_TRUE(contents.found);
    EXPECT_EQ(contents.entries, entries);
    EXPECT_EQ(contents.unreadableLines, 5u);
    EXPECT_FALSE(AuditLog::readContents(dir.path() / "nowhere").found);
}

TEST(AuditLogRedactTest, KeepsHostAndPathOnly) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://user:secret@dp.example.com:8443/Packages/App%20One.pkg?token=abc#frag",
         "dp.example.com/Packages/App%20One.pkg"},
        {"https://example.jamfcloud.com/api/v1/jcds/files", "example.jamfcloud.com/api/v1/jcds/files"},
        {"http://[::1]:8080/x/y", "[::1]/x/y"},
        {"https://host.example", "host.example"},
        {"https://host.example?x=1", "host.example"},
        {"file:///Volumes/Share/Packages/a.pkg", "?/Volumes/Share/Packages/a.pkg"},
        {"/relative/path?q", "?/relative/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(AuditLog::redact(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace velto
