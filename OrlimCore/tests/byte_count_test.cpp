/*
 * Checks formatByteCount's English and German output for sizes from zero up to the largest int64,
 * and for negatives.
 */
#include "orlim/byte_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct ByteCountCase {
    std::int64_t bytes;
    const char* expected;
};

TEST(ByteCountTest, FileStyleUsesDecimalUnitsWithAdaptiveDigits) {
    // Units step by 1000, not 1024, and the decimals grow with the unit: none for KB, one for MB,
    // two for GB and above. 999999 rounds up to "1,000 KB" instead of moving to MB.
    const ByteCountCase cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1023, "1 KB"},
        {1500, "2 KB"},
        {2500, "2 KB"},  // half to even
        {11999, "12 KB"},
        {900000, "900 KB"},
        {999999, "1,000 KB"},
        {1000000, "1 MB"},
        {1500000, "1.5 MB"},
        {12345678, "12.3 MB"},
        {123456789, "123.5 MB"},
        {999900000, "999.9 MB"},
        {1234567898, "1.23 GB"},
        {12345678987, "12.35 GB"},
        {5000000000000, "5 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-2, "-2 bytes"},
        {-1234567898, "-1.23 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orlim::formatByteCount(c.bytes, "en_US"), c.expected) << c.bytes;
    }
}

TEST(ByteCountTest, NumbersFollowTheLocale) {
    // German swaps the separators, but the zero text stays in English.
    EXPECT_EQ(orlim::formatByteCount(1500000, "de_DE"), "1,5 MB");
    EXPECT_EQ(orlim::formatByteCount(999999, "de_DE"), "1.000 KB");
    EXPECT_EQ(orlim::formatByteCount(0, "de_DE"), "Zero KB");
}

}  // namespace
