/*
 * Tests SectionRunner::applyDelta. It compares a freshly built section index with its parent's
 * index, marks each item new, changed or unchanged, rewrites the removed list and returns the
 * counts. Small helpers build items, indexes and expected counts, so each case reads as plain
 * data. The cases cover a missing or empty parent, duplicate ids on either side, items that fail
 * now or failed before, and a parent that must stay untouched. Only objects and the file digest
 * decide an item's mark; a new name, a marker or other file fields leave it unchanged.
 */
#include "engine/section_runner.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using Change = IndexItem::Change;

// Every item starts marked new_, so a test can see whether applyDelta overwrote the mark. Passing
// a digest attaches a downloaded App.pkg file; without a digest the item has no file at all.
IndexItem detectedItem(std::string id, std::map<std::string, std::string> objects, std::optional<std::string> sha256 = {},
               std::optional<std::string> name = {}) {
    IndexItem i;
    i.id = std::move(id);
    i.name = std::move(name);
    i.objects = std::move(objects);
    i.change = Change::new_;
    if (sha256) {
        FileRef file;
        file.fileName = "App.pkg";
        file.sha256 = sha256;
        file.status = FileRef::Status::downloaded;
        i.file = file;
    }
    return i;
}

// Every index belongs to the policies section, so only the items and the item errors vary between
// tests.
SectionIndex indexOf(std::vector<IndexItem> items, std::vector<ItemError> errors = {}) {
    SectionIndex index;
    index.sectionID = "policies";
    index.title = "Policies";
    index.items = std::move(items);
    index.errors = std::move(errors);
    return index;
}

// The marks are listed in item order, so a test checks each mark and its position together.
std::vector<Change> marks(const SectionIndex& index) {
    std::vector<Change> result;
    for (const auto& i : index.items) result.push_back(i.change);
    return result;
}

// Arguments follow the ChangeCounts fields in order. For example, counts(2, 2, 0, 0, 0, 1) means
// two items, both new, plus one failure.
ChangeCounts counts(std::int64_t total, std::int64_t n, std::int64_t changed, std::int64_t unchanged,
                    std::int64_t removed, std::int64_t failed) {
    ChangeCounts c;
    c.total = total;
    c.new_ = n;
    c.changed = changed;
    c.unchanged = unchanged;
    c.removed = removed;
    c.failed = failed;
    return c;
}

TEST(ChangeDetectionTest, WithoutParentEverythingIsNew) {
    // Runs once with no parent and once with an empty parent. Both must give the same counts and
    // the same marks.
    for (auto parent : {std::optional<SectionIndex>{}, std::optional(indexOf({}))}) {
        auto index = indexOf({detectedItem("1", {{"classic", "a"}}), detectedItem("2", {{"classic", "b"}})},
                             {ItemError{"3", std::nullopt, "Not permitted (HTTP 403)"}});
        index.items[1].change = Change::unchanged;  // whatever it held before is replaced
        // total counts only the two items; the item error for id 3 shows up only as failed = 1.
        EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(2, 2, 0, 0, 0, 1));
        EXPECT_EQ(marks(index), (std::vector<Change>{Change::new_, Change::new_}));
        EXPECT_TRUE(index.removed.empty());
    }
}

TEST(ChangeDetectionTest, IdenticalIndexIsUnchanged) {
    auto parent = indexOf({detectedItem("1", {{"classic", "a"}, {"pro", "p"}}, "d1"), detectedItem("2", {{"classic", "b"}})});
    auto index = parent;
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(marks(index), (std::vector<Change>{Change::unchanged, Change::unchanged}));
}

// One table of before and after pairs. Changing an object name, its case, the set of variants or
// the digest marks an item changed. A new name, a marker or other file fields alone keep it
// unchanged.
TEST(ChangeDetectionTest, MarksEachItemByObjectsAndFileDigest) {
    struct Case {
        const char* name;
        IndexItem before;
        IndexItem now;
        Change expected;
    };
    auto renamed = detectedItem("1", {{"classic", "a"}}, std::nullopt, "New name");
    auto withMarker = detectedItem("1", {{"classic", "a"}});
    withMarker.marker = "2026-01-01T00:00:00Z";
    auto otherFileFields = detectedItem("1", {{"classic", "a"}}, std::nullopt);
    // Every file field differs from the before item except the digest, which is absent on both
    // sides.
    otherFileFields.file = FileRef{"Other.pkg", std::nullopt, 99, "jcds", FileRef::Status::failed,
                                   "SHA_512:abc", false, "gone"};
    const Case cases[] = {
        {"SameObjects", detectedItem("1", {{"classic", "a"}}), detectedItem("1", {{"classic", "a"}}), Change::unchanged},
        {"OtherObjectName", detectedItem("1", {{"classic", "a"}}), detectedItem("1", {{"classic", "b"}}), Change::changed},
        {"VariantAdded", detectedItem("1", {{"classic", "a"}}), detectedItem("1", {{"classic", "a"}, {"pro", "p"}}), Change::changed},
        {"VariantRemoved", detectedItem("1", {{"classic", "a"}, {"pro", "p"}}), detectedItem("1", {{"pro", "p"}}), Change::changed},
        {"ObjectNameCaseMatters", detectedItem("1", {{"classic", "abc"}}), detectedItem("1", {{"classic", "ABC"}}), Change::changed},
        {"OtherDigest", detectedItem("1", {{"classic", "a"}}, "d1"), detectedItem("1", {{"classic", "a"}}, "d2"), Change::changed},
        {"DigestNowAbsent", detectedItem("1", {{"classic", "a"}}, "d1"), detectedItem("1", {{"classic", "a"}}), Change::changed},
        {"DigestNowPresent", detectedItem("1", {{"classic", "a"}}), detectedItem("1", {{"classic", "a"}}, "d1"), Change::changed},
        {"SameDigest", detectedItem("1", {{"classic", "a"}}, "d1"), detectedItem("1", {{"classic", "a"}}, "d1"), Change::unchanged},
        {"NoDigestOtherFileFields", detectedItem("1", {{"classic", "a"}}), otherFileFields, Change::unchanged},
        {"NameDiffers", detectedItem("1", {{"classic", "a"}}, std::nullopt, "Old"), renamed, Change::unchanged},
        {"MarkerDiffers", detectedItem("1", {{"classic", "a"}}), withMarker, Change::unchanged},
    };
    for (const auto& c : cases) {
        auto index = indexOf({c.now});
        // The returned counts are ignored here; the test checks only the mark and that nothing was
        // listed as removed.
        SectionRunner::applyDelta(index, indexOf({c.before}));
        EXPECT_EQ(index.items[0].change, c.expected) << c.name;
        EXPECT_TRUE(index.removed.empty()) << c.name;
    }
}

// Both new copies of id 7 are compared with the single parent item. The copy with object "a" stays
// unchanged, the copy with "b" is changed, and nothing counts as removed.
TEST(ChangeDetectionTest, DuplicateIdsInTheNewIndexShareTheParentItem) {
    auto parent = indexOf({detectedItem("7", {{"classic", "a"}})});
    auto index = indexOf({detectedItem("7", {{"classic", "a"}}), detectedItem("7", {{"classic", "b"}})});
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(2, 0, 1, 1, 0, 0));
    EXPECT_EQ(marks(index), (std::vector<Change>{Change::unchanged, Change::changed}));
    EXPECT_TRUE(index.removed.empty());
}

// When the parent repeats id 5, the current item is compared only with the first copy, so it comes
// out unchanged. Once id 5 is gone, both parent copies are listed as removed, each with its own
// name.
TEST(ChangeDetectionTest, ParentRepeatingAnIdComparesWithTheFirstAndRemovesBoth) {
    auto parent = indexOf({detectedItem("5", {{"classic", "first"}}, std::nullopt, "First"),
                           detectedItem("5", {{"classic", "second"}}, std::nullopt, "Second")});
    auto index = indexOf({detectedItem("5", {{"classic", "first"}})});
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(1, 0, 0, 1, 0, 0));

    auto empty = indexOf({detectedItem("6", {{"classic", "x"}})});
    // One new item (id 6) and two removed items (both copies of id 5).
    EXPECT_EQ(SectionRunner::applyDelta(empty, parent), counts(1, 1, 0, 0, 2, 0));
    EXPECT_EQ(empty.removed, (std::vector<RemovedItem>{{"5", "First"}, {"5", "Second"}}));
}

// An id that now appears only among the errors is counted as removed and as failed at the same
// time, because errors are not items.
TEST(ChangeDetectionTest, ItemNowOnlyAmongErrorsIsRemovedAndFailed) {
    auto parent = indexOf({detectedItem("1", {{"classic", "a"}}, std::nullopt, "One"), detectedItem("2", {{"classic", "b"}})});
    auto index = indexOf({detectedItem("2", {{"classic", "b"}})}, {ItemError{"1", "One", "Not permitted (HTTP 403)"}});
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(1, 0, 0, 1, 1, 1));
    EXPECT_EQ(index.removed, (std::vector<RemovedItem>{{"1", "One"}}));
}

// The removed list follows the parent's order (c, a, b) rather than sorting by id. An unnamed item
// keeps an empty name.
TEST(ChangeDetectionTest, EmptyIndexRemovesEveryParentItemInOrder) {
    auto parent = indexOf({detectedItem("c", {}, std::nullopt, "C"), detectedItem("a", {}), detectedItem("b", {}, std::nullopt, "B")});
    auto index = indexOf({});
    index.removed = {RemovedItem{"stale", std::nullopt}};  // replaced, not appended to
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(0, 0, 0, 0, 3, 0));
    EXPECT_EQ(index.removed, (std::vector<RemovedItem>{{"c", "C"}, {"a", std::nullopt}, {"b", "B"}}));
}

// A parent error is not a parent item, so the same id succeeding now counts as new.
TEST(ChangeDetectionTest, ItemThatFailedInTheParentIsNew) {
    auto parent = indexOf({}, {ItemError{"9", std::nullopt, "boom"}});
    auto index = indexOf({detectedItem("9", {{"classic", "a"}})});
    EXPECT_EQ(SectionRunner::applyDelta(index, parent), counts(1, 1, 0, 0, 0, 0));
}

// A copy of the parent goes into applyDelta, and afterwards it must still compare equal to the
// original.
TEST(ChangeDetectionTest, ParentIsLeftAsItWas) {
    const auto parent = indexOf({detectedItem("1", {{"classic", "a"}}), detectedItem("2", {})});
    auto copy = parent;
    auto index = indexOf({detectedItem("1", {{"classic", "b"}})});
    SectionRunner::applyDelta(index, copy);
    EXPECT_EQ(copy, parent);
}

}  // namespace
}  // namespace velto
