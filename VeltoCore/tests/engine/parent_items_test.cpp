/*
 * Checks ParentItems, the compact form of a parent backup's index items that change detection
 * reads. ParentItems::of keeps the items in input order, each with its id, name, marker, objects,
 * whether it has a file, and that file's SHA-256. toIndexItem rebuilds an IndexItem equal to the
 * original except for the change state, which is not kept. find looks an item up by its exact id
 * and returns the first of any duplicates. Object names come back byte for byte, whatever they
 * hold.
 */
#include "engine/parent_items.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Builds an item with only an id and its objects. Name, marker, change and file keep their
// defaults, so each test sets just the fields it checks.
IndexItem indexItem(std::string id, std::map<std::string, std::string> objects) {
    IndexItem i;
    i.id = std::move(id);
    i.objects = std::move(objects);
    return i;
}

TEST(ParentItemsTest, KeepsWhatChangeDetectionNeedsInOrder) {
    // The 64-character values have the shape of object names. The one-letter "d" of the package
    // item shows that short values are kept too.
    IndexItem device = indexItem("7", {{"classic", std::string(64, 'c')}, {"pro", std::string(64, 'p')}});
    device.name = "Mac \"7\"";
    device.marker = "2026-01-01T00:00:00Z";
    device.change = IndexItem::Change::changed;
    IndexItem package = indexItem("3", {{"classic", "d"}});
    FileRef packageFile;
    packageFile.fileName = "a.pkg";
    packageFile.sha256 = std::string(64, 'f');
    package.file = packageFile;
    IndexItem unhashed = indexItem("", {});
    // A file entry with a name but no SHA-256, on an item whose id is empty, to show that neither
    // case is dropped.
    unhashed.file.emplace().fileName = "b.pkg";

    // Order is kept, so at(0), at(1) and at(2) are device, package and unhashed as passed in.
    const ParentItems parent = ParentItems::of({device, package, unhashed});
    ASSERT_EQ(parent.size(), 3u);
    const ParentItems::Item first = parent.at(0);
    EXPECT_EQ(first.id, "7");
    EXPECT_EQ(first.name, "Mac \"7\"");
    EXPECT_EQ(first.marker, "2026-01-01T00:00:00Z");
    EXPECT_FALSE(first.hasFile);
    EXPECT_TRUE(first.hasObject("pro"));
    // hasObject matches the whole key, so "p" is not found although "pro" is.
    EXPECT_FALSE(first.hasObject("p"));
    IndexItem back = device;
    // The device was marked changed. Only the copy's change is reset to new_, because that is what
    // toIndexItem gives when the change state is dropped.
    back.change = IndexItem::Change::new_;  // not kept
    EXPECT_EQ(first.toIndexItem(), back);

    EXPECT_TRUE(parent.at(1).hasFile);
    EXPECT_EQ(parent.at(1).fileSha256, std::string(64, 'f'));
    EXPECT_FALSE(parent.at(1).name);
    EXPECT_TRUE(parent.at(2).hasFile);
    // hasFile holds for a file without a digest, while fileSha256 stays empty, so callers must
    // check both.
    EXPECT_FALSE(parent.at(2).fileSha256);
    EXPECT_EQ(parent.at(2).id, "");
}

TEST(ParentItemsTest, FindsTheFirstItemOfAnID) {
    IndexItem a = indexItem("10", {{"pro", "first"}});
    IndexItem b = indexItem("2", {{"pro", "other"}});
    IndexItem c = indexItem("10", {{"pro", "second"}});
    const ParentItems parent = ParentItems::of({a, b, c});
    ASSERT_TRUE(parent.find("10"));
    // Two items share id "10", and the object of the earlier one ("first") is what find returns.
    EXPECT_EQ(parent.find("10")->objects.front().second, "first");
    EXPECT_EQ(parent.find("2")->objects.front().second, "other");
    // "1" and "100" only share characters with "10"; find neither matches prefixes nor compares
    // ids as numbers.
    EXPECT_FALSE(parent.find("1"));
    EXPECT_FALSE(parent.find("100"));
    // A default-built ParentItems and one built from no items both find nothing and count as
    // empty.
    EXPECT_FALSE(ParentItems().find("10"));
    EXPECT_TRUE(ParentItems::of({}).empty());
}

// Object names are kept as bytes; every kind of name must come back as it was.
TEST(ParentItemsTest, ObjectNamesComeBackExactlyWhateverTheyHold) {
    // A 64-character lower-case hex value. It stands for a well-formed object name in the list
    // below and is every item's "pro" object.
    const std::string hex = "0123456789abcdef00ff7f80a5c3e1d2b4f6089a1c2e3d4f5a6b7c8d9e0f1a2b";
    const std::vector<std::string> names{
        hex,
        std::string(64, '0'),
        std::string(64, 'f'),
        "unread:2026-01-01T00:00:00Z",   // a simulation's, not an object name
        std::string(63, 'a'),            // one digit short
        std::string(64, 'A'),            // upper case is no object name: kept as text
        hex.substr(0, 63) + "g",
        "",
    };
    std::vector<IndexItem> items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each item's id is its position as text, so find(std::to_string(i)) pairs each found item
        // with names[i].
        items.push_back(indexItem(std::to_string(i), {{"classic", names[i]}, {"pro", hex}}));
    }
    const ParentItems parent = ParentItems::of(items);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::optional<ParentItems::Item> found = parent.find(std::to_string(i));
        ASSERT_TRUE(found) << i;
        ASSERT_EQ(found->objects.size(), 2u);
        EXPECT_EQ(found->objects[0].first, "classic");
        EXPECT_EQ(found->objects[0].second, names[i]) << i;
        EXPECT_EQ(found->objects[1].second, hex);
        // The round trip must also give back the exact IndexItem, including the names that are not
        // of object-name form.
        EXPECT_EQ(found->toIndexItem(), items[i]);
    }
}

}  // namespace
}  // namespace velto
