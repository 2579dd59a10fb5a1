#include <gtest/gtest.h>

#include "orlim/crypto/crypto_error.hpp"
#include "orlim/crypto/encoding.hpp"
#include "orlim/crypto/pem.hpp"

namespace orlim {
namespace {

TEST(CryptoEncoding, HexIsLowerCaseAndRoundTrips) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    std::string text = toHex(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(fromHex(text), all);
    EXPECT_EQ(fromHex("ABcd"), (Bytes{0xab, 0xcd}));
    EXPECT_EQ(fromHex(""), Bytes{});
    EXPECT_FALSE(fromHex("abc"));
    EXPECT_FALSE(fromHex("zz"));
    EXPECT_FALSE(fromHex("0x12"));
}

TEST(CryptoEncoding, Base64Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(toBase64(plain), encoded);
        EXPECT_EQ(fromBase64(encoded), ByteView(plain).bytes());
    }
    Bytes high = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(toBase64(high), "+/+/");
    EXPECT_EQ(fromBase64("+/+/"), high);
}

struct StrictCase {
    const char* text;
    const char* why;
};

TEST(CryptoEncoding, Base64IsStrict) {
    const StrictCase refused[] = {
        {"Zg", "missing padding"},
        {"Zg=", "short padding"},
        {"Zg===", "extra padding"},
        {"Zm8=Zm8=", "padding inside"},
        {"=Zm8", "padding first"},
        {"Zh==", "non-zero pad bits"},
        {"Zm9=", "non-zero pad bits of one pad"},
        {"-_-_", "URL-safe alphabet"},
        {"Zm9v Yg==", "inner space"},
        {" Zm9v", "leading space"},
        {"Zm9v\n", "trailing line break"},
        {"Zm9v\r\nYg==", "line break inside"},
        {"Zm9\tv", "tab"},
        {"Zm9*", "outside the alphabet"},
        {"====", "padding only"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(fromBase64(c.text));
    }
    std::string withNul("Zm9v\0Yg=", 8);
    EXPECT_FALSE(fromBase64(withNul));
}

TEST(CryptoPem, WritesAndReadsBlocks) {
    Bytes der(100);
    for (std::size_t i = 0; i < der.size(); ++i) {
        der[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::string pem = writePem("CERTIFICATE", der);
    EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(pem.ends_with("\n-----END CERTIFICATE-----\n"));
    EXPECT_EQ(pem.find('\n', 28) - 28, 64u);  // 64-character body lines

    std::string twoBlocks = "Bag Attributes: ignored\n" + pem + "between\r\n" + writePem("EC PRIVATE KEY", "ab");
    auto blocks = parsePem(twoBlocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].label, "CERTIFICATE");
    EXPECT_EQ(blocks[0].der, der);
    EXPECT_EQ(blocks[1].label, "EC PRIVATE KEY");
    EXPECT_EQ(blocks[1].der, ByteView("ab").bytes());

    std::string crlf;
    for (char c : pem) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(parsePem(crlf).at(0).der, der);
    EXPECT_TRUE(parsePem("no blocks at all").empty());
}

TEST(CryptoPem, RefusesDamagedBlocks) {
    const StrictCase refused[] = {
        {"-----BEGIN CERTIFICATE-----\nAAAA\n", "no END line"},
        {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END PRIVATE KEY-----\n", "END of another label"},
        {"-----BEGIN CERTIFICATE-----\nAA AA\n-----END CERTIFICATE-----\n", "space in the body"},
        {"-----BEGIN CERTIFICATE-----\nAAAA\n\nAAAA\n-----END CERTIFICATE-----\n", "blank line"},
        {"-----BEGIN CERTIFICATE-----\nAA=A\n-----END CERTIFICATE-----\n", "bad padding"},
        {"-----BEGIN CERTIFICATE-----\n-_-_\n-----END CERTIFICATE-----\n", "URL-safe alphabet"},
        {"-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nAAAA\n-----END EC PRIVATE KEY-----\n",
         "encrypted headers"},
        {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "empty body"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(parsePem(c.text), CryptoError);
    }
}

}  // namespace
}  // namespace orlim
