/*
 * Tests BackupCipher, which derives a seal key and a name key from a 32-byte data key using fixed
 * labels. The tests cross-check those keys against the openssl command-line tool. They pin the
 * sealed blob layout: a 12-byte magic, a 12-byte nonce, then ciphertext and a 16-byte tag. They
 * check that unsealed bytes pass through unchanged and that any change or truncation of a sealed
 * blob fails authentication. They also pin the texts and equality of BackupEncryptionError.
 */
#include "veltocore/archive/backup_cipher.hpp"

#include <gtest/gtest.h>

#include <orlim/crypto/aes_gcm.hpp>
#include <orlim/crypto/encoding.hpp>

#include "archive/organisation_key_helpers.hpp"
#include "veltocore/archive/keychain_identity_key_provider.hpp"

namespace velto {
namespace {

using orlim::Bytes;
using orlim::ByteView;
using testing::plainHex;
using testing::runOpenssl;
using testing::TempDir;

// The data key from which every pinned hex value below is derived.
const Bytes kDataKey = orlim::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f").value();
// A second valid-length key, used only to show that a different key neither opens blobs nor gives
// the same names.
const Bytes kOtherDataKey = Bytes(32, 0x42);

// Produced with the openssl tool from kDataKey (see LabelsAreThoseTheToolDerives):
//   openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:<data key> -kdfopt info:velto-seal HKDF
//   openssl kdf ... -kdfopt info:velto-name HKDF
//   openssl mac -digest SHA256 -macopt hexkey:<name key> -in <file holding {"id":1}> HMAC
const std::string kSealKeyHex = "d3a0fdbde3cbd4e7af64b9efa5e00ae73d73c1f034fa0319364028ac8fa75ee2";
const std::string kNameKeyHex = "72164acc711055c29ed55a928beb4b1223aa9ad1995a4c4ac00310c61beb3204";
const std::string kNameOfIdOne = "01bb86a2f235c98a238fb1b5630a882a5a9ab23b9a0625ddcec1be6cf416cf6d";

// Passes only if open throws exactly the damaged("authentication failed") error with its full
// message; returning normally is itself a failure.
void expectAuthenticationFailed(const BackupCipher& cipher, ByteView blob) {
    try {
        cipher.open(blob);
        ADD_FAILURE() << "opened " << blob.size() << " damaged bytes";
    } catch (const BackupEncryptionError& e) {
        EXPECT_EQ(e, BackupEncryptionError::damaged("authentication failed"));
        EXPECT_STREQ(e.what(), "Encrypted data is damaged or was changed: authentication failed");
    }
}

TEST(BackupCipher, PinnedLabelsGiveTheKnownKeys) {
    BackupCipher cipher(kDataKey);
    // Both labels are pinned at ten bytes, so a changed label fails here before it changes any
    // key.
    EXPECT_EQ(BackupCipher::sealLabel.size(), 10u);
    EXPECT_EQ(BackupCipher::nameLabel.size(), 10u);
    EXPECT_EQ(cipher.name(R"({"id":1})"), kNameOfIdOne);

    // The seal key is what opens the blob, independently of the cipher.
    Bytes blob = cipher.seal("plain text");
    // Skips the 12-byte magic; the next 12 bytes are the nonce and the rest is ciphertext with
    // tag, opened directly with the pinned seal key.
    ByteView body = ByteView(blob).subview(12);
    EXPECT_EQ(orlim::AesGcm::open(orlim::fromHex(kSealKeyHex).value(), body.subview(0, 12), body.subview(12)),
              ByteView("plain text").bytes());
}

TEST(BackupCipher, LabelsAreThoseTheToolDerives) {
    TempDir dir;
    auto derive = [](std::string_view label) {
        // Runs openssl HKDF-SHA256 over the data key with the label as info, and returns its
        // output as plain hex for comparison.
        return plainHex(runOpenssl({"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                                    "hexkey:" + orlim::toHex(kDataKey), "-kdfopt", "info:" + std::string(label),
                                    "HKDF"}));
    };
    EXPECT_EQ(derive(BackupCipher::sealLabel), kSealKeyHex);
    EXPECT_EQ(derive(BackupCipher::nameLabel), kNameKeyHex);

    // The MAC is computed over exactly the bytes that name() hashes, written to a file for
    // openssl's -in.
    auto object = dir.write("object.json", R"({"id":1})");
    std::string mac = runOpenssl({"mac", "-digest", "SHA256", "-macopt", "hexkey:" + kNameKeyHex, "-in",
                                  object.string(), "HMAC"});
    EXPECT_EQ(plainHex(mac), BackupCipher(kDataKey).name(R"({"id":1})"));
}

TEST(BackupCipher, SealedBlobFormat) {
    BackupCipher cipher(kDataKey);
    Bytes empty = cipher.seal("");
    // An empty plaintext gives 40 bytes: 12 of magic, 12 of nonce and 16 of tag.
    ASSERT_EQ(empty.size(), 40u);
    EXPECT_EQ(ByteView(empty).subview(0, 12), ByteView("VELTO-AEAD1\n"));
    EXPECT_TRUE(cipher.open(empty).empty());

    Bytes first = cipher.seal("same bytes");
    Bytes second = cipher.seal("same bytes");
    // Ten plaintext bytes add exactly ten bytes, so the cipher adds no padding.
    EXPECT_EQ(first.size(), 10u + 40u);
    EXPECT_NE(first, second);
    EXPECT_NE(ByteView(first).subview(12, 12), ByteView(second).subview(12, 12));  // fresh nonces
    EXPECT_EQ(cipher.open(first), ByteView("same bytes").bytes());
    EXPECT_EQ(cipher.open(second), ByteView("same bytes").bytes());
    EXPECT_TRUE(BackupCipher::isSealed(first));
    EXPECT_EQ(BackupCipher::scheme, "VELTO-AEAD-v1");
}

TEST(BackupCipher, PlainBytesPassThroughUnchanged) {
    BackupCipher cipher(kDataKey);
    std::string magicWithoutLineFeed = "VELTO-AEAD1";
    std::string changedMagic = "VELTO-AEAD2\n" + std::string(40, 'x');
    // Each entry must read as plain: too short, not starting with the magic, the magic missing its
    // line feed, or the magic with one character changed.
    const std::string plain[] = {
        "",
        "short",
        R"({"name" : "Mac", "id" : 7})",
        std::string("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n", 24),
        magicWithoutLineFeed,
        changedMagic,
    };
    for (const auto& bytes : plain) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(BackupCipher::isSealed(bytes));
        EXPECT_EQ(cipher.open(bytes), ByteView(bytes).bytes());
    }
}

TEST(BackupCipher, TooShortAfterTheMagicFails) {
    BackupCipher cipher(kDataKey);
    // Up to 27 bytes after the magic is shorter than a nonce plus a tag (28), yet it must report
    // an authentication failure rather than pass through as plain.
    for (std::size_t extra = 0; extra <= 27; ++extra) {
        SCOPED_TRACE(extra);
        expectAuthenticationFailed(cipher, std::string(BackupCipher::magic) + std::string(extra, '\x01'));
    }
}

TEST(BackupCipher, EveryFlippedByteAndEveryTruncationFails) {
    BackupCipher cipher(kDataKey);
    const Bytes blob = cipher.seal(R"({"id" : 1, "name" : "Computers"})");
    for (std::size_t i = 0; i < blob.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes changed = blob;
        changed[i] ^= 0x01;
        // Flips every byte in turn: a flip inside the magic makes the blob plain, and any later
        // flip must fail.
        if (i < BackupCipher::magic.size()) {
            // A changed magic makes the bytes count as plain.
            EXPECT_EQ(cipher.open(changed), changed);
        } else {
            expectAuthenticationFailed(cipher, changed);
        }
    }
    // Every truncation, from the bare magic up to one byte short of the full blob, must fail
    // authentication.
    for (std::size_t size = BackupCipher::magic.size(); size < blob.size(); ++size) {
        SCOPED_TRACE(size);
        expectAuthenticationFailed(cipher, ByteView(blob).subview(0, size));
    }
}

TEST(BackupCipher, DataKeyDecidesWhatOpensAndTheNames) {
    BackupCipher cipher(kDataKey);
    BackupCipher sameKey(kDataKey);
    BackupCipher otherKey(kOtherDataKey);
    Bytes blob = cipher.seal("secret");
    EXPECT_EQ(sameKey.open(blob), ByteView("secret").bytes());
    expectAuthenticationFailed(otherKey, blob);

    std::string name = cipher.name("content");
    ASSERT_EQ(name.size(), 64u);
    // A name is 64 lowercase hex characters.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(sameKey.name("content"), name);
    EXPECT_NE(otherKey.name("content"), name);
    EXPECT_NE(cipher.name("content!"), name);
    // A 31-byte data key is rejected at construction.
    EXPECT_THROW(BackupCipher(Bytes(31, 0)), orlim::CryptoError);
}

TEST(BackupEncryptionError, Messages) {
    // Both places a key file may be: the administrator's and the user's own.
    const std::vector<std::filesystem::path> folders = KeychainIdentityKeyProvider::defaultFolders();
    ASSERT_EQ(folders.size(), 2u);
    const std::string hint = "/etc/velto/keys/ or " + folders[1].string() + "/";
    // locked lists the key IDs joined by ", " in the order given; an empty list leaves a bare ",
    // which".
    EXPECT_EQ(BackupEncryptionError::locked({"0011223344556677", "8899aabbccddeeff"}).what(),
              "This backup is encrypted with the organisation key 0011223344556677, 8899aabbccddeeff, which is "
              "not installed on this Mac. Install the Velto organisation key file in " + hint + ".");
    EXPECT_EQ(BackupEncryptionError::locked({}).what(),
              "This backup is encrypted with the organisation key , which is not installed on this Mac. Install "
              "the Velto organisation key file in " + hint + ".");
    EXPECT_EQ(BackupEncryptionError::noOrganisationKey().what(),
              "Backups must be encrypted (EncryptBackups), but the Velto organisation key is not installed on "
              "this Mac. Install the organisation key file in " + hint + ", then back up again.");
    EXPECT_EQ(BackupEncryptionError::locked({"a", "b"}), BackupEncryptionError::locked({"a", "b"}));
    // Equality compares key ID lists in order, and the detail text of damaged errors.
    EXPECT_FALSE(BackupEncryptionError::locked({"a", "b"}) == BackupEncryptionError::locked({"b", "a"}));
    EXPECT_FALSE(BackupEncryptionError::damaged("x") == BackupEncryptionError::damaged("y"));
}

}  // namespace
}  // namespace velto
