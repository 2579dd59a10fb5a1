/*
 * Tests canonicalJSON, sha256Hex, atomicWrite and atomicWriteDurably. The canonical-form tests pin
 * the exact output bytes: keys sorted by UTF-8 bytes, two-space indentation, " : " between key and
 * value, and normalised numbers and escapes. They also check which spellings are equivalent, what
 * is rejected, the depth limit, and a bound on output size. The atomic-write tests use inotify,
 * racing threads and FsyncSpy. They show that a write goes through a hidden temporary file beside
 * the target that is renamed into place, that readers and racing writers only ever see whole
 * files, that failures leave nothing behind, and that the durable variant syncs the file and then
 * its folder.
 */
#include "veltocore/archive/atomic_write.hpp"
#include "archive/object_naming.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

#include "archive/fsync_spy.hpp"
#include "testsupport/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::FsyncSpy;
using velto::testing::TempDir;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    // Lists one folder without recursing, so the tests can prove that no temporary sibling was
    // left.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// ".<target>.<upper-case UUID>.tmp"
bool isTemporaryNameFor(const std::string& name, const std::string& target) {
    const std::string prefix = "." + target + ".";
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) {
        return false;
    }
    // Strips the prefix and the 4-character ".tmp". The middle must parse as a UUID and print back
    // identically, which fixes its exact spelling.
    std::string uuid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    auto parsed = orlim::Uuid::parse(uuid);
    return parsed && parsed->string() == uuid;
}

// ---- canonical form ----

TEST(CanonicalJSONTest, LayoutIsFixed) {
    // Object names rest on these exact bytes; this must never change.
    auto canonical = canonicalJSON(
        std::string(R"({"url":"https://a/b","b":[1,2.5,{}],"a":{"y":null,"x":true},"e":[],"n":10.0,"u":"é\u0001"})"));
    ASSERT_TRUE(canonical);
    EXPECT_EQ(*canonical,
              "{\n"
              "  \"a\" : {\n"
              "    \"x\" : true,\n"
              "    \"y\" : null\n"
              "  },\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    {}\n"
              "  ],\n"
              "  \"e\" : [],\n"
              "  \"n\" : 10,\n"
              "  \"u\" : \"é\\u0001\",\n"
              "  \"url\" : \"https://a/b\"\n"
              "}");
    // Canonicalising the canonical form changes nothing, so the name of a stored object is stable.
    EXPECT_EQ(sha256Hex(*canonical), sha256Hex(*canonicalJSON(*canonical)));
}

struct EquivalentPair {
    const char* what;
    const char* a;
    const char* b;
};

// Lets the framework show the case's description instead of raw bytes when a case fails.
void PrintTo(const EquivalentPair& c, std::ostream* os) {
    *os << c.what;
}

class CanonicalEquivalenceTest : public ::testing::TestWithParam<EquivalentPair> {};

TEST_P(CanonicalEquivalenceTest, GiveTheSameBytes) {
    auto a = canonicalJSON(std::string(GetParam().a));
    auto b = canonicalJSON(std::string(GetParam().b));
    ASSERT_TRUE(a && b) << GetParam().what;
    EXPECT_EQ(*a, *b) << GetParam().what;
}

// Each pair spells the same value two ways, covering key order, whitespace, slash and Unicode
// escapes, escaped keys, surrogate pairs, whole floats and exponents.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalEquivalenceTest,
    ::testing::Values(EquivalentPair{"key order", R"({"a":1,"b":{"d":2,"c":3}})", R"({"b":{"c":3,"d":2},"a":1})"},
                      EquivalentPair{"whitespace", R"({"a":[1,2]})", " {\n\t\"a\" :\r\n [ 1 , 2 ] }\n"},
                      EquivalentPair{"escaped slash", R"({"p":"a\/b"})", R"({"p":"a/b"})"},
                      EquivalentPair{"unicode escapes", R"({"n":"\u00e9\u0041"})", R"({"n":"éA"})"},
                      EquivalentPair{"escaped key", R"({"\u0061":1})", R"({"a":1})"},
                      EquivalentPair{"surrogate pair", R"("\ud83d\ude00")", R"("😀")"},
                      EquivalentPair{"whole float", R"({"v":2.0})", R"({"v":2})"},
                      EquivalentPair{"exponent", R"([1e2, 0.5E0])", R"([100, 0.5])"}));

TEST(CanonicalJSONTest, KeysSortByUtf8Bytes) {
    auto canonical = canonicalJSON(std::string(R"({"é":1,"Z":2,"a":3,"_":4})"));
    ASSERT_TRUE(canonical);
    // In UTF-8 byte order, 'Z' (0x5A) comes before '_' (0x5F), then 'a' (0x61), then é, whose lead
    // byte is 0xC3.
    EXPECT_EQ(*canonical, "{\n  \"Z\" : 2,\n  \"_\" : 4,\n  \"a\" : 3,\n  \"é\" : 1\n}");
}

TEST(CanonicalJSONTest, TopLevelScalarsHaveAForm) {
    EXPECT_EQ(canonicalJSON(std::string("42")), "42");
    // Surrounding whitespace is dropped and '/' is not escaped.
    EXPECT_EQ(canonicalJSON(std::string(" \"a/b\" ")), "\"a/b\"");
    EXPECT_EQ(canonicalJSON(std::string("null")), "null");
}

TEST(CanonicalJSONTest, NonJsonHasNoForm) {
    // The cases are empty text, an unclosed object, a bare word, trailing garbage, an invalid
    // UTF-8 byte in a string, a number beyond the range of a double, and a trailing comma.
    for (std::string text : {std::string(""), std::string("{"), std::string("nope"), std::string("{\"a\":1}x"),
                             std::string("\"\xff\""), std::string("1e400"), std::string("[1,]")}) {
        EXPECT_FALSE(canonicalJSON(text)) << text;
    }
}

std::string nestedArrays(int levels) {
    // Arrays only, with no leaf value, so the length is exactly 2 × levels.
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

std::string nestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"k\":";
    return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

TEST(CanonicalJSONTest, NestingPastTheDepthLimitHasNoForm) {
    const int limit = orlim::kMaxJsonDepth;
    struct Case { std::string text; bool hasForm; };
    // Exactly the limit has a form and one level more does not, for arrays and objects alike.
    const Case cases[] = {
        {nestedArrays(limit), true},
        {nestedObjects(limit), true},
        {nestedArrays(limit + 1), false},
        {nestedObjects(limit + 1), false},
        {nestedArrays(20000), false},   // 40 KB whose indentation alone would be 800 MB
        {nestedArrays(100000), false},  // deep enough to overflow any recursion
        {nestedObjects(100000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicalJSON(c.text).has_value(), c.hasForm) << c.text.size() << " bytes";
    }
}

TEST(CanonicalJSONTest, TheFormStaysWithinAFixedFactorOfTheDocument) {
    const int limit = orlim::kMaxJsonDepth;
    // The worst documents within the limit: runs of brackets as deep as
    // allowed, and the shortest elements at the deepest level.
    std::string runs = "[";
    // Twenty sibling chains of depth limit-1 inside one outer array reach the full depth twenty
    // times over.
    for (int i = 0; i < 20; ++i) runs += (i > 0 ? "," : "") + nestedArrays(limit - 1);
    runs += "]";
    // Two thousand and one zeros at the deepest level each get their own line indented about 2 ×
    // limit spaces, from only 2 bytes of input each.
    std::string leaves = std::string(static_cast<std::size_t>(limit), '[') + "0";
    for (int i = 0; i < 2000; ++i) leaves += ",0";
    leaves += std::string(static_cast<std::size_t>(limit), ']');
    for (const std::string& text : {runs, leaves}) {
        const std::optional<std::string> canonical = canonicalJSON(text);
        ASSERT_TRUE(canonical);
        // The size bound is proportional to the input, with a factor set by the depth limit.
        EXPECT_LE(canonical->size(), (2 * static_cast<std::size_t>(limit) + 8) * text.size());
    }
}

TEST(SHA256Test, KnownDigests) {
    // Well-known SHA-256 digests, which check both the hash and the lower-case hex output.
    EXPECT_EQ(sha256Hex(std::string("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(std::string("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ---- atomic write ----

TEST(AtomicWriteTest, CreatesTheWholePathAndReplaces) {
    TempDir dir;
    const fs::path target = dir / "a/b/c/doc.json";
    // The missing folders a/b/c are created first.
    atomicWrite(std::string("first"), target);
    EXPECT_EQ(TempDir::read(target), "first");
    atomicWrite(std::string("second, longer"), target);
    EXPECT_EQ(TempDir::read(target), "second, longer");
    // An empty payload still replaces the file, leaving it with zero bytes.
    atomicWrite(std::string(""), target);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    // No temporary file is left beside the target.
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"doc.json"});
}

TEST(AtomicWriteTest, WritesThroughAHiddenTemporaryFileBesideTheTarget) {
    TempDir dir;
    // The watch is non-blocking: after the write, one read collects every queued event, and if
    // there are none the loop is skipped and the size assertion fails.
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, dir.path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    atomicWrite(std::string("{}"), dir / "manifest.json");

    std::vector<std::pair<std::uint32_t, std::string>> events;
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (char* p = buffer; n > 0 && p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        events.emplace_back(event->mask & (IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), event->len ? event->name : "");
        // Each record is a header plus len bytes of padded name, so the pointer advances by both.
        p += sizeof(inotify_event) + event->len;
    }
    ::close(fd);

    // Exactly three events: the temporary file is created, renamed away, and arrives as the
    // target. No create event for the target shows it appears only through the rename.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, IN_CREATE);
    EXPECT_TRUE(isTemporaryNameFor(events[0].second, "manifest.json")) << events[0].second;
    EXPECT_EQ(events[1], std::make_pair(std::uint32_t(IN_MOVED_FROM), events[0].second));
    EXPECT_EQ(events[2], std::make_pair(std::uint32_t(IN_MOVED_TO), std::string("manifest.json")));
}

TEST(AtomicWriteTest, RacingWritersOfANewTargetAllSucceedWithOneCompleteFile) {
    TempDir dir;
    constexpr int kWriters = 8;
    std::vector<std::string> payloads;
    for (int i = 0; i < kWriters; ++i) {
        // Each writer has its own length and letter, so the final content identifies exactly one
        // writer.
        payloads.push_back(std::string(100'000 + i, static_cast<char>('a' + i)));
    }
    for (int round = 0; round < 25; ++round) {
        // A fresh folder and target each round, so each writer may find the
        // target absent and another's file appearing before its own rename.
        const fs::path target = dir / ("round" + std::to_string(round)) / "store/objects/ab/object.json";
        // The latch releases all eight threads together to widen the race.
        std::latch start(kWriters);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    atomicWrite(payloads[i], target);
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_EQ(failures, 0);
        std::string content = TempDir::read(target);
        // The file must be one writer's whole payload, never a mix of two.
        EXPECT_NE(std::find(payloads.begin(), payloads.end(), content), payloads.end());
        EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"object.json"});
    }
}

TEST(AtomicWriteTest, ReadersSeeTheOldOrTheNewFileNeverAPart) {
    TempDir dir;
    const fs::path target = dir / "state.json";
    const std::string small(10, 's');
    // The sizes differ greatly (10 bytes against 1 MiB), so a reader catching a part-written file
    // would very likely see content matching neither.
    const std::string large(1 << 20, 'L');
    atomicWrite(small, target);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            std::string content = TempDir::read(target);
            if (content != small && content != large) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        // The writes alternate, starting with the large payload at i = 0.
        atomicWrite(i % 2 ? small : large, target);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(AtomicWriteTest, FailureIsThrownAndLeavesNoTemporaryFile) {
    TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    // A file stands where a folder is needed, so creating the path fails and throws.
    EXPECT_THROW(atomicWrite(std::string("x"), dir / "blocker/doc.json"), fs::filesystem_error);

    fs::create_directories(dir / "folder/taken.json");
    // The target is an existing folder, so the final rename fails. The temporary file must be
    // removed, and the folder must be left intact.
    EXPECT_THROW(atomicWrite(std::string("x"), dir / "folder/taken.json"), fs::filesystem_error);
    EXPECT_EQ(namesIn(dir / "folder"), std::set<std::string>{"taken.json"});
    EXPECT_TRUE(fs::is_directory(dir / "folder/taken.json"));
}

TEST(AtomicWriteTest, DurableWriteSyncsTheFileBeforeTheRenameAndThenItsFolder) {
    TempDir dir;
    const fs::path target = dir / "backups/2025-03-14T093015Z.partial/manifest.json";
    // The spy records the path of every fsync between start and stop.
    FsyncSpy::instance().start();
    atomicWriteDurably(std::string("{}"), target);
    std::vector<std::string> synced = FsyncSpy::instance().stop();

    EXPECT_EQ(TempDir::read(target), "{}");
    ASSERT_EQ(synced.size(), 2u);
    // The file is synced under its temporary name, i.e. before the rename.
    const fs::path folder = fs::canonical(target.parent_path());
    EXPECT_EQ(fs::path(synced[0]).parent_path(), folder);
    EXPECT_TRUE(isTemporaryNameFor(fs::path(synced[0]).filename().string(), "manifest.json")) << synced[0];
    // The folder is synced after the file, so the rename itself is durable; the missing folders on
    // the path are created first.
    EXPECT_EQ(fs::path(synced[1]), folder);
}

TEST(AtomicWriteTest, PlainWriteDoesNotSync) {
    TempDir dir;
    FsyncSpy::instance().start();
    atomicWrite(std::string("{}"), dir / "instance.json");
    // The plain variant issues no fsync at all.
    EXPECT_TRUE(FsyncSpy::instance().stop().empty());
}

}  // namespace
}  // namespace velto
