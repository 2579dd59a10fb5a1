/*
 * Tests how PackCache finds objects in pack files through the JSON indexes beside them, and how
 * PackIndex encodes and decodes. Each fixture test lays out store/packs by hand with writePack and
 * writeIndex, then asks the cache either for an object's location (pack, offset, length) or for
 * its bytes. The cache runs on a manual clock, so when a newly written pack becomes visible
 * depends only on advance and invalidate calls. Bad indexes, bad entries and ranges past a pack's
 * end must read as missing rather than fail.
 */
#include "archive/pack_cache.hpp"

#include <cstdint>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_index.hpp"
#include "archive/pack_store.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::TempDir;

// Objects are named by the hex SHA-256 of their bytes, so these are the keys an index must carry
// for a lookup to match.
std::string nameOf(std::string_view bytes) {
    return sha256Hex(bytes);
}

class PackCacheTest : public ::testing::Test {
protected:
    // Writes <name>.pack holding `objects` back to back and its index.
    void writePack(const std::string& name, const std::vector<std::string>& objects) {
        std::string pack;
        std::map<std::string, std::vector<std::int64_t>> entries;
        for (const std::string& object : objects) {
            // Each offset is the pack's length before the object is appended: for {"alpha", "",
            // "gamma-gamma"} the entries are [0,5], [5,0] and [5,11].
            entries[nameOf(object)] = {static_cast<std::int64_t>(pack.size()), static_cast<std::int64_t>(object.size())};
            pack += object;
        }
        m_dir.write("store/packs/" + name + ".pack", pack);
        writeIndex(name + ".idx", PackIndex(name + ".pack", entries));
    }
    void writeIndex(const std::string& file, const PackIndex& index) {
        m_dir.write("store/packs/" + file, index.encode());
    }
    fs::path packs() const { return m_dir / "store/packs"; }

    TempDir m_dir;
    // Declared before m_cache, so it is constructed first; the cache rescans the folder only as
    // this clock moves or on invalidate.
    orlim::ManualClock m_clock{orlim::SysTime{} + 1000h};
    PackCache m_cache{m_clock};
};

TEST_F(PackCacheTest, PackWrittenAfterTheLastScanIsSeenOnceTheSecondHasPassedOrTheFolderIsInvalidated) {
    writePack("a", {"first"});
    ASSERT_TRUE(m_cache.location(nameOf("first"), packs()));

    writePack("b", {"second"});
    // The first lookup scanned the folder, so pack b stays unseen until more than one second
    // passes: exactly 1s is still too soon, 1s plus 1ms brings a rescan.
    EXPECT_FALSE(m_cache.location(nameOf("second"), packs()));
    m_clock.advance(1s);
    EXPECT_FALSE(m_cache.location(nameOf("second"), packs())) << "exactly one second is not yet due";
    m_clock.advance(1ms);
    EXPECT_EQ(m_cache.data(nameOf("second"), packs()), "second");

    writePack("c", {"third"});
    EXPECT_FALSE(m_cache.data(nameOf("third"), packs()));
    // Forces the next lookup to rescan without moving the clock.
    m_cache.invalidate(packs());
    EXPECT_EQ(m_cache.data(nameOf("third"), packs()), "third");
}

TEST_F(PackCacheTest, ReadsEachObjectsBytesOutOfItsPack) {
    writePack("a", {"alpha", "", "gamma-gamma"});
    EXPECT_EQ(m_cache.data(nameOf("alpha"), packs()), "alpha");
    // An empty object reads as an empty string, which is distinct from missing.
    EXPECT_EQ(m_cache.data(nameOf(""), packs()), "");
    EXPECT_EQ(m_cache.data(nameOf("gamma-gamma"), packs()), "gamma-gamma");
    auto where = m_cache.location(nameOf("gamma-gamma"), packs());
    ASSERT_TRUE(where);
    EXPECT_EQ(*where, (PackStore::Location{packs() / "a.pack", 5, 11}));
    EXPECT_FALSE(m_cache.data(nameOf("missing"), packs()));
}

TEST_F(PackCacheTest, RangesOutsideThePackGiveNothing) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::string name = nameOf("x");
    struct Case {
        const char* what;
        std::int64_t offset;
        std::int64_t length;
    };
    // The pack below is the ten bytes "0123456789"; each entry here ends past byte 10, is
    // negative, or overflows when offset and length are added.
    const Case cases[] = {
        {"end beyond the file (a truncated pack)", 5, 10},
        {"offset beyond the file", 11, 0},
        {"offset plus length overflows", 5, kMax},
        {"huge offset", kMax, 1},
        {"negative offset", -1, 2},
        {"negative length", 0, -1},
    };
    m_dir.write("store/packs/p.pack", "0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeIndex("p.idx", PackIndex("p.pack", {{name, {c.offset, c.length}}}));
        // The clock never moves in this test, so each rewritten index is seen only after
        // invalidate.
        m_cache.invalidate(packs());
        // The entry itself is accepted, so location answers; only data checks the range against
        // the file.
        EXPECT_TRUE(m_cache.location(name, packs()));
        EXPECT_FALSE(m_cache.data(name, packs()));
    }
    writeIndex("p.idx", PackIndex("p.pack", {{name, {6, 4}}}));
    m_cache.invalidate(packs());
    EXPECT_EQ(m_cache.data(name, packs()), "6789");
}

TEST_F(PackCacheTest, PackCutShortAfterItWasIndexedReadsAsMissing) {
    writePack("a", {"0123456789", "abcdef"});
    ASSERT_EQ(m_cache.data(nameOf("abcdef"), packs()), "abcdef");
    // The objects sat at [0,10] and [10,6]; cut to 12 bytes, the second would end at 16, past the
    // end, while the first stays whole. The size is checked at read time, with no rescan.
    fs::resize_file(packs() / "a.pack", 12);
    EXPECT_FALSE(m_cache.data(nameOf("abcdef"), packs()));
    EXPECT_EQ(m_cache.data(nameOf("0123456789"), packs()), "0123456789");
}

TEST_F(PackCacheTest, LaterIndexWinsAndBadIndexesAndEntriesAreIgnored) {
    const std::string shared = nameOf("shared");
    m_dir.write("store/packs/a.pack", "shared");
    m_dir.write("store/packs/b.pack", "xxshared");
    writeIndex("a.idx", PackIndex("a.pack", {{shared, {0, 6}}}));
    // b.idx sorts after a.idx, so its entry [2,6] for shared wins; the three-number entry and the
    // non-hex key are dropped while the rest of b.idx still counts.
    writeIndex("b.idx", PackIndex("b.pack", {{shared, {2, 6}}, {nameOf("three"), {0, 1, 2}}, {"not-hex", {0, 1}}}));
    // Indexes that must be skipped: missing "pack", a pack outside the
    // folder, a hidden index.
    m_dir.write("store/packs/c.idx", R"({"formatVersion":1,"objects":{}})");
    writeIndex("d.idx", PackIndex("../../escape.pack", {{nameOf("escape"), {0, 1}}}));
    writeIndex(".e.idx", PackIndex("a.pack", {{nameOf("hidden"), {0, 1}}}));

    auto where = m_cache.location(shared, packs());
    ASSERT_TRUE(where);
    EXPECT_EQ(where->pack, packs() / "b.pack");
    EXPECT_EQ(m_cache.data(shared, packs()), "shared");
    EXPECT_FALSE(m_cache.location(nameOf("three"), packs()));
    EXPECT_FALSE(m_cache.location("not-hex", packs()));
    EXPECT_FALSE(m_cache.location(nameOf("escape"), packs()));
    EXPECT_FALSE(m_cache.location(nameOf("hidden"), packs()));

    // Indexes come back sorted by file name, and c, d and the hidden .e are left out of the
    // listing itself.
    auto indexes = PackStore::indexes(packs());
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].url.filename(), "a.idx");
    EXPECT_EQ(indexes[1].url.filename(), "b.idx");
}

TEST_F(PackCacheTest, MissingPacksFolderFindsNothing) {
    // A packs folder that does not exist yields nothing rather than an error.
    EXPECT_FALSE(m_cache.location(nameOf("x"), packs()));
    EXPECT_TRUE(PackStore::indexes(packs()).empty());
}

TEST(PackIndexTest, IsCompactWithSortedKeysAndEscapedSlashes) {
    PackIndex index("a/b.pack", {{"bb", {3, 4}}, {"aa", {0, 3}}});
    // Output is compact with sorted keys, the slash in the pack name is escaped, and decoding
    // gives back an equal index; a pack name holding a slash is not safe.
    EXPECT_EQ(index.encode(), R"({"formatVersion":1,"objects":{"aa":[0,3],"bb":[3,4]},"pack":"a\/b.pack"})");
    EXPECT_EQ(PackIndex::decode(index.encode()), index);
    EXPECT_FALSE(index.hasSafePackName());
    EXPECT_TRUE(PackIndex("loose-0a1b2c3d.pack", {}).hasSafePackName());

    // An unknown formatVersion and extra keys are accepted; a missing formatVersion or a
    // non-integer offset makes tryDecode fail.
    auto other = PackIndex::tryDecode(R"({"formatVersion":7,"pack":"x.pack","objects":{},"extra":1})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->formatVersion, 7);
    EXPECT_FALSE(PackIndex::tryDecode(R"({"pack":"x.pack","objects":{}})"));
    EXPECT_FALSE(PackIndex::tryDecode(R"({"formatVersion":1,"pack":"x.pack","objects":{"a":[0.5,1]}})"));
}

}  // namespace
}  // namespace velto
