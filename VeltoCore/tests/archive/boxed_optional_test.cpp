/*
 * Tests BoxedOptional as an optional that keeps its value out of line: empty and full states,
 * comparison with values and std::optional, independent copies, moves, emplace, reset and
 * conversion in both directions. A second test checks that IndexItem's optional file still
 * compares, encodes to JSON and decodes as expected, both with a file and without one.
 */
#include "veltocore/archive/boxed_optional.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "veltocore/archive/file_ref.hpp"
#include "veltocore/archive/index_item.hpp"

namespace velto {
namespace {

// Builds a FileRef marked downloaded, with a fixed 64-character digest and size 12, so two calls
// with the same name give equal values.
FileRef downloaded(std::string name) {
    FileRef file;
    file.fileName = std::move(name);
    file.sha256 = std::string(64, 'a');
    file.size = 12;
    file.status = FileRef::Status::downloaded;
    return file;
}

TEST(BoxedOptionalTest, BehavesAsAnOptionalWhoseCopiesAreIndependent) {
    BoxedOptional<FileRef> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty, std::nullopt);
    EXPECT_EQ(empty.optional(), std::nullopt);
    // An empty box must cost one pointer, not a whole FileRef.
    EXPECT_EQ(sizeof(empty), sizeof(void*)) << "the point of the box";

    BoxedOptional<FileRef> a = downloaded("A.pkg");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fileName, "A.pkg");
    EXPECT_EQ(a, downloaded("A.pkg"));
    EXPECT_EQ(a, std::optional<FileRef>(downloaded("A.pkg")));
    EXPECT_FALSE(a == empty);

    // Copying must duplicate the boxed FileRef: renaming the copy below leaves `a` unchanged.
    BoxedOptional<FileRef> copy = a;
    copy->fileName = "B.pkg";
    EXPECT_EQ(a->fileName, "A.pkg") << "a copy shares nothing with its source";
    EXPECT_FALSE(copy == a);
    copy = a;
    EXPECT_EQ(copy, a);

    BoxedOptional<FileRef> moved = std::move(copy);
    EXPECT_EQ(moved, a);
    moved = std::nullopt;
    EXPECT_FALSE(moved);
    moved.emplace().fileName = "C.pkg";
    EXPECT_EQ(moved->fileName, "C.pkg");
    moved.reset();
    EXPECT_EQ(moved, empty);

    const std::optional<FileRef> none;
    BoxedOptional<FileRef> fromNone = none;
    EXPECT_FALSE(fromNone);
    const std::optional<FileRef> converted = a;
    EXPECT_EQ(converted, downloaded("A.pkg"));
}

TEST(BoxedOptionalTest, IndexItemsWithAndWithoutAFileCompareAndEncodeAsBefore) {
    IndexItem device;
    device.id = "7";
    device.objects.emplace("pro", std::string(64, 'b'));
    // Starting from a copy of `device` makes the file the only difference between the two items.
    IndexItem package = device;
    package.file = downloaded("A.pkg");
    EXPECT_FALSE(device == package);
    // An item without a file leaves the "file" key out of its JSON altogether.
    EXPECT_FALSE(device.toJson().contains("file"));
    EXPECT_EQ(package.toJson()["file"], downloaded("A.pkg").toJson());

    const IndexItem decoded = IndexItem::fromJson(orlim::JsonReader(package.toJson()));
    EXPECT_EQ(decoded, package);
    const IndexItem decodedDevice = IndexItem::fromJson(orlim::JsonReader(device.toJson()));
    EXPECT_EQ(decodedDevice, device);
    EXPECT_FALSE(decodedDevice.file);
}

}  // namespace
}  // namespace velto
