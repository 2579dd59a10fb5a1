#include <string>

#include <gtest/gtest.h>

#include "orlim/crypto/encoding.hpp"
#include "orlim/crypto/hasher.hpp"
#include "orlim/crypto/hkdf.hpp"
#include "orlim/crypto/hmac.hpp"

namespace orlim {
namespace {

Bytes hex(std::string_view text) { return fromHex(text).value(); }

struct DigestCase {
    HashAlgorithm algorithm;
    std::string input;
    std::string expected;
};

// FIPS 180-2 examples and RFC 1321's test suite.
const DigestCase kDigestCases[] = {
    {HashAlgorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HashAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {HashAlgorithm::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {HashAlgorithm::sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {HashAlgorithm::sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {HashAlgorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {HashAlgorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {HashAlgorithm::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
};

TEST(CryptoDigest, KnownAnswersOneShotAndIncremental) {
    for (const auto& c : kDigestCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(toHex(Hasher::digest(c.algorithm, c.input)), c.expected);
        EXPECT_EQ(Hasher::digestSize(c.algorithm), c.expected.size() / 2);

        // Fed one byte at a time, then reused after finish().
        Hasher hasher(c.algorithm);
        for (char ch : c.input) {
            hasher.update(std::string(1, ch));
        }
        EXPECT_EQ(toHex(hasher.finish()), c.expected);
        hasher.update(c.input);
        EXPECT_EQ(toHex(hasher.finish()), c.expected);
    }
    EXPECT_EQ(sha256("abc"), Hasher::digest(HashAlgorithm::sha256, "abc"));
    EXPECT_EQ(sha512("abc"), Hasher::digest(HashAlgorithm::sha512, "abc"));
    EXPECT_EQ(md5("abc"), Hasher::digest(HashAlgorithm::md5, "abc"));
}

TEST(CryptoDigest, MillionAsInUnevenChunks) {
    Hasher hasher(HashAlgorithm::sha256);
    std::string chunk(9973, 'a');
    std::size_t left = 1'000'000;
    while (left > 0) {
        std::size_t n = std::min(left, chunk.size());
        hasher.update(std::string_view(chunk).substr(0, n));
        left -= n;
    }
    EXPECT_EQ(toHex(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

struct HmacCase {
    const char* name;
    Bytes key;
    Bytes data;
    std::string expected;
};

TEST(CryptoHmac, Rfc4231TestCases) {
    std::string largerKeyData =
        "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
        "be hashed before being used by the HMAC algorithm.";
    const HmacCase cases[] = {
        {"1", Bytes(20, 0x0b), ByteView("Hi There").bytes(),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", ByteView("Jefe").bytes(), ByteView("what do ya want for nothing?").bytes(),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"6", Bytes(131, 0xaa), ByteView("Test Using Larger Than Block-Size Key - Hash Key First").bytes(),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", Bytes(131, 0xaa), ByteView(largerKeyData).bytes(),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), c.expected);
    }
}

TEST(CryptoHmac, EmptyKeyIsAKey) {
    // HMAC with an empty key equals HMAC with a block of zero bytes (RFC 2104 padding).
    EXPECT_EQ(hmacSha256("", "data"), hmacSha256(Bytes(64, 0), "data"));
    EXPECT_NE(hmacSha256("", "data"), hmacSha256("k", "data"));
}

TEST(CryptoHkdf, Rfc5869TestCase1) {
    Bytes ikm(22, 0x0b);
    Bytes salt = hex("000102030405060708090a0b0c");
    Bytes info = hex("f0f1f2f3f4f5f6f7f8f9");
    Bytes prk = hkdfSha256Extract(ikm, salt);
    EXPECT_EQ(toHex(prk), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    const std::string okm =
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    EXPECT_EQ(toHex(hkdfSha256Expand(prk, info, 42)), okm);
    EXPECT_EQ(toHex(hkdfSha256(ikm, salt, info, 42)), okm);
}

TEST(CryptoHkdf, Rfc5869TestCase3EmptySaltIsZeroSalt) {
    Bytes ikm(22, 0x0b);
    const std::string okm =
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8";
    EXPECT_EQ(toHex(hkdfSha256(ikm, {}, {}, 42)), okm);
    EXPECT_EQ(toHex(hkdfSha256(ikm, Bytes(32, 0), {}, 42)), okm);
    EXPECT_EQ(toHex(hkdfSha256Extract(ikm, {})), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
}

TEST(CryptoHkdf, RefusesImpossibleLengths) {
    EXPECT_THROW(hkdfSha256("k", {}, {}, 0), CryptoError);
    EXPECT_THROW(hkdfSha256("k", {}, {}, 255 * 32 + 1), CryptoError);
    EXPECT_EQ(hkdfSha256("k", {}, {}, 255 * 32).size(), 255u * 32);
    EXPECT_THROW(hkdfSha256Expand(Bytes(31, 1), {}, 32), CryptoError);
}

}  // namespace
}  // namespace orlim
