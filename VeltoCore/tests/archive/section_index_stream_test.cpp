/*
 * Tests SectionIndexStream::forEachItem, which reads sections/<id>.json under a backup folder,
 * passes each item to a callback and returns whether the index was read. Each test writes an index
 * with BackupRepository::writeIndex, plain or sealed with a BackupCipher, then streams it back and
 * compares the result with the items of the same index. The supplier may be null for a plain file;
 * a supplier that yields no cipher leaves a sealed index unread.
 */
#include <gtest/gtest.h>

#include <vector>

#include <orlim/crypto/p256_private_key.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "archive/section_index_stream.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

class SectionIndexStreamTest : public ::testing::Test {
protected:
    // Three items, each with two object hashes and only the middle one with a file, plus one
    // removed entry, which must not appear among the streamed items.
    SectionIndex index() const {
        SectionIndex index;
        index.sectionID = "policies";
        index.title = "Policies";
        for (int n = 0; n < 3; ++n) {
            IndexItem item;
            item.id = std::to_string(n);
            item.objects = {{"pro", std::string(64, static_cast<char>('a' + n))}, {"classic", std::string(64, 'f')}};
            if (n == 1) {
                item.file = FileRef{};
                item.file->fileName = "Tool.pkg";
                item.file->sha256 = std::string(64, '0');
            }
            index.items.push_back(item);
        }
        RemovedItem removed;
        removed.id = "9";
        index.removed.push_back(removed);
        return index;
    }

    // Collects every streamed item; when read is given, it receives forEachItem's result.
    std::vector<IndexItem> streamed(const BackupRepository::CipherSupplier& cipher, bool* read = nullptr) const {
        std::vector<IndexItem> items;
        const bool ok = SectionIndexStream::forEachItem(folder, "policies", cipher,
                                                        [&](const IndexItem& item) { items.push_back(item); });
        if (read) *read = ok;
        return items;
    }

    // Where writeIndex puts the "policies" section and where forEachItem looks for it.
    fs::path file() const { return folder / "sections" / "policies.json"; }

    testing::TempDir dir;
    // Built from dir, so dir must stay declared first.
    fs::path folder = dir / "backup";
};

TEST_F(SectionIndexStreamTest, PassesTheItemsInOrderAsTheWholeIndexHoldsThem) {
    BackupRepository::writeIndex(index(), file(), std::nullopt);
    bool read = false;
    EXPECT_EQ(streamed(nullptr, &read), index().items);
    EXPECT_TRUE(read);
}

TEST_F(SectionIndexStreamTest, OpensASealedIndexWithTheCipher) {
    InMemoryKeyProvider keys({orlim::P256PrivateKey::generate()});
    const BackupCipher cipher = BackupEncryption::prepare(dir / "instance", keys, std::nullopt);
    BackupRepository::writeIndex(index(), file(), cipher);
    bool read = false;
    EXPECT_EQ(streamed([&] { return std::optional<BackupCipher>(cipher); }, &read), index().items);
    EXPECT_TRUE(read);
    // Without a cipher, the sealed file yields no items and reports false.
    EXPECT_TRUE(streamed([] { return std::nullopt; }, &read).empty());
    EXPECT_FALSE(read);
}

TEST_F(SectionIndexStreamTest, AFaultyIndexIsNotRead) {
    bool read = true;
    EXPECT_TRUE(streamed(nullptr, &read).empty());
    EXPECT_FALSE(read);  // missing
    // Each text fails for one reason: not JSON, not an object, no items list, an item that is not
    // an object, or an item without an id.
    for (const std::string text : {"not json", "[]", R"({"sectionID":"policies"})", R"({"items":[{"id":"1","objects":{}}, 7]})",
                                   R"({"items":[{"id":"1","objects":{}},{"objects":{}}]})"}) {
        dir.write("backup/sections/policies.json", text);
        streamed(nullptr, &read);
        EXPECT_FALSE(read) << text;
    }
    // A section ID that leaves the folder is refused.
    EXPECT_FALSE(SectionIndexStream::forEachItem(folder, "../x", nullptr, [](const IndexItem&) {}));
}

}  // namespace
}  // namespace velto
