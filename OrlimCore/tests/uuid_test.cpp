/*
 * Tests for orlim::Uuid covering random generation, stamping of version and variant bits onto
 * given bytes, parsing and upper-case formatting, rejection of other text forms, and use as a
 * container key. Each test stands alone and shares no state.
 */
#include "orlim/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <unordered_set>

namespace {

using orlim::Uuid;

TEST(UuidTest, RandomUuidsAreVersionFourWithTheRfcVariant) {
    // The third group must begin with the version digit 4, and the fourth with 8, 9, A or B, which
    // are the variant's top bits 10.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.version(), 4);
        EXPECT_TRUE(std::regex_match(uuid.string(), form)) << uuid.string();
        seen.insert(uuid.string());
    }
    // A duplicate among the 200 draws would shrink the set below 200.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, StampingSetsVersionAndVariantOnly) {
    // The first 16 bytes of SHA-256("https://jamf.example.com|abc123").
    const Uuid::Bytes digest = {0x98, 0xE9, 0x71, 0x96, 0xEC, 0xA3, 0x97, 0x39,
                                0x8F, 0x60, 0x69, 0x16, 0xBB, 0xFC, 0xF6, 0xDC};
    // Stamping keeps the low nibble of byte 6 and puts the version above it, so 0x97 becomes 0x57.
    // In byte 8 it keeps the low six bits and sets the top bits to 10, so 0x8F stays 0x8F.
    const Uuid uuid = Uuid::stamped(digest, 5);
    EXPECT_EQ(uuid.string(), "98E97196-ECA3-5739-8F60-6916BBFCF6DC");
    EXPECT_EQ(uuid.version(), 5);

    Uuid::Bytes ones;
    ones.fill(0xFF);
    // With all bits set, byte 6 becomes 0x4F and byte 8 becomes 0xBF; with all bits clear they
    // become 0x50 and 0x80.
    EXPECT_EQ(Uuid::stamped(ones, 4).string(), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    EXPECT_EQ(Uuid::stamped(Uuid::Bytes{}, 5).string(), "00000000-0000-5000-8000-000000000000");
}

TEST(UuidTest, ParsesEitherCaseAndWritesUpperCase) {
    const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Parsing the upper-case output gives back an equal value.
    EXPECT_EQ(Uuid::parse(uuid->string()), uuid);
    EXPECT_EQ(uuid->bytes()[0], 0xE6);
    EXPECT_EQ(uuid->bytes()[15], 0x5F);
    EXPECT_EQ(Uuid().string(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, RefusesOtherForms) {
    // Only the bare 36-character hyphenated hex form is accepted. Braces, prefixes, missing or
    // shifted hyphens, a wrong length, non-hex characters and surrounding spaces are all refused.
    const char* cases[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "E621E1F8-C36C-495A-93F-C0C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

TEST(UuidTest, WorksAsAKeyInOrderedAndHashedContainers) {
    const Uuid a = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid b = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    // These differ only in the last byte, 1 against 2.
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    // The repeated `a` collapses to one element.
    std::unordered_set<Uuid> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(*Uuid::parse(a.string())), 1u);
}

}  // namespace
