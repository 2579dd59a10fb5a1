/*
 * Formats byte counts for display in decimal units (1 KB = 1000 bytes), with the number formatted
 * for the given locale.
 */
#include "orlim/byte_count.hpp"

#include <array>
#include <cmath>

#include <unicode/numberformatter.h>

#include "icu_support.hpp"

namespace orlim {
namespace {

struct Scale {
    const char* unit;
    double size;
    int maxFractionDigits;
};

// Each unit's size and the most fraction digits it shows; kilobytes show none.
constexpr std::array<Scale, 6> kScales = {{
    {"KB", 1e3, 0},
    {"MB", 1e6, 1},
    {"GB", 1e9, 2},
    {"TB", 1e12, 2},
    {"PB", 1e15, 2},
    {"EB", 1e18, 2},
}};

std::string formatNumber(double value, int maxFractionDigits, std::string_view locale) {
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = NumberFormatter::withLocale(icu_support::locale(locale))
                               .precision(Precision::maxFraction(maxFractionDigits))
                               .roundingMode(UNUM_ROUND_HALFEVEN);
    const icu::UnicodeString out = formatter.formatDouble(value, status).toString(status);
    icu_support::check(status, "formatting a number");
    return icu_support::toUtf8(out);
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, std::string_view locale) {
    if (bytes == 0) {
        // Zero reads "Zero KB", not "0 bytes".
        return "Zero KB";
    }
    const double value = static_cast<double>(bytes);
    if (bytes == 1 || bytes == -1) {
        return formatNumber(value, 0, locale) + " byte";
    }
    if (std::abs(value) < kScales[0].size) {
        return formatNumber(value, 0, locale) + " bytes";
    }
    std::size_t i = 0;
    // Picks the largest unit not above the magnitude: 1,234,567,890 bytes stops at GB and reads
    // "1.23 GB". Negative counts are scaled by their absolute value.
    while (i + 1 < kScales.size() && std::abs(value) >= kScales[i + 1].size) {
        ++i;
    }
    return formatNumber(value / kScales[i].size, kScales[i].maxFractionDigits, locale) + " " + kScales[i].unit;
}

}  // namespace orlim
