#include "orlim/date_formatter.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;
using orlim::DateStyle;
using orlim::SysTime;
using orlim::TimeStyle;

TEST(DateFormatterTest, FormatsManyDatesAsFormatDateDoes) {
    const orlim::DateFormatter formatter(DateStyle::Abbreviated, TimeStyle::Shortened, "en_US_POSIX", "Asia/Tokyo");
    for (const SysTime t : {SysTime(sys_days(year(2024) / 3 / 5) + hours(10)), SysTime(sys_days(year(1999) / 12 / 31)),
                            SysTime(sys_days(year(2026) / 7 / 1) + hours(23) + minutes(59) + seconds(59))}) {
        EXPECT_EQ(formatter.format(t),
                  orlim::formatDate(t, DateStyle::Abbreviated, TimeStyle::Shortened, "en_US_POSIX", "Asia/Tokyo"));
    }
    EXPECT_EQ(orlim::DateFormatter(DateStyle::Omitted, TimeStyle::Omitted).format(SysTime{}), "");
    EXPECT_THROW(orlim::DateFormatter(DateStyle::Abbreviated, TimeStyle::Omitted, "en_US", "Nowhere/City"),
                 std::invalid_argument);
}

}  // namespace
