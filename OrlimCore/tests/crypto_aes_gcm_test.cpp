#include <gtest/gtest.h>

#include "orlim/crypto/aes_gcm.hpp"
#include "orlim/crypto/encoding.hpp"
#include "orlim/crypto/secure_random.hpp"

namespace orlim {
namespace {

Bytes bytesOfHex(std::string_view text) { return fromHex(text).value(); }

// Test Case 16 of McGrew and Viega, "The Galois/Counter Mode of Operation"
// (AES-256, 96-bit IV, 60-byte plaintext, 20 bytes of associated data).
struct Gcm16 {
    Bytes key = bytesOfHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    Bytes nonce = bytesOfHex("cafebabefacedbaddecaf888");
    Bytes plaintext = bytesOfHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
        "aa0de657ba637b39");
    Bytes aad = bytesOfHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    std::string sealed =
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393"
        "ba7a0abcc9f662"
        "76fc6ece0f4e1768cddf8853bb2d551b";
};

TEST(CryptoAesGcm, PublishedVector) {
    Gcm16 v;
    EXPECT_EQ(toHex(AesGcm::seal(v.key, v.nonce, v.plaintext, v.aad)), v.sealed);
    EXPECT_EQ(AesGcm::open(v.key, v.nonce, bytesOfHex(v.sealed), v.aad), v.plaintext);
}

TEST(CryptoAesGcm, EmptyPlaintextIsTagOnly) {
    // Test Case 13: zero key, zero IV, nothing to encrypt.
    Bytes sealed = AesGcm::seal(Bytes(32, 0), Bytes(12, 0), {});
    EXPECT_EQ(toHex(sealed), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_TRUE(AesGcm::open(Bytes(32, 0), Bytes(12, 0), sealed).empty());
}

TEST(CryptoAesGcm, AnyChangedBitFailsToOpen) {
    Gcm16 v;
    Bytes sealed = bytesOfHex(v.sealed);
    auto expectRefused = [&](const Bytes& key, const Bytes& nonce, const Bytes& box, const Bytes& aad) {
        EXPECT_THROW(AesGcm::open(key, nonce, box, aad), CryptoError);
    };
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes changed = sealed;
        changed[i] ^= 0x01;
        expectRefused(v.key, v.nonce, changed, v.aad);
    }
    for (std::size_t i = 0; i < v.nonce.size(); ++i) {
        Bytes nonce = v.nonce;
        nonce[i] ^= 0x80;
        expectRefused(v.key, nonce, sealed, v.aad);
    }
    Bytes aad = v.aad;
    aad.back() ^= 0x01;
    expectRefused(v.key, v.nonce, sealed, aad);
    expectRefused(v.key, v.nonce, sealed, {});
    Bytes key = v.key;
    key[0] ^= 0x01;
    expectRefused(key, v.nonce, sealed, v.aad);
    expectRefused(v.key, v.nonce, Bytes(sealed.begin(), sealed.end() - 1), v.aad);
    expectRefused(v.key, v.nonce, Bytes(15, 0), v.aad);
}

TEST(CryptoAesGcm, RefusesWrongKeyAndNonceSizes) {
    EXPECT_THROW(AesGcm::seal(Bytes(16, 0), Bytes(12, 0), "x"), CryptoError);
    EXPECT_THROW(AesGcm::seal(Bytes(32, 0), Bytes(16, 0), "x"), CryptoError);
    EXPECT_THROW(AesGcm::open(Bytes(32, 0), Bytes(8, 0), Bytes(17, 0)), CryptoError);
}

TEST(CryptoRandom, GivesFreshBytesOfTheAskedLength) {
    EXPECT_TRUE(randomBytes(0).empty());
    Bytes a = randomBytes(32);
    Bytes b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(randomBytes(100000).size(), 100000u);
}

}  // namespace
}  // namespace orlim
