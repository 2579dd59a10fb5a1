/*
 * Checks the text of the two backup engine errors: a connection failure appends the underlying
 * reason to a fixed prefix and carries no start time, while a lock conflict names the holder,
 * keeps the raw time, and renders it in the local zone and locale.
 */
#include "veltocore/archive/backup_engine_error.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include <testsupport/scoped_locale.hpp>
#include <testsupport/scoped_time_zone.hpp>

namespace velto {
namespace {

using namespace std::chrono;

TEST(BackupEngineErrorTest, CannotConnectMessage) {
    auto error = BackupEngineError::cannotConnect("The request timed out.");
    EXPECT_EQ(error.kind(), BackupEngineError::Kind::cannotConnect);
    EXPECT_STREQ(error.what(), "Can't read from Jamf Pro: The request timed out.");
    EXPECT_FALSE(error.since());
}

TEST(BackupEngineErrorTest, LockedNamesTheHolderAndWhenItStartedInLocalTime) {
    const testing::ScopedTimeZone zone("America/New_York");
    const testing::ScopedLocale locale("en_US");
    // 18:04:07 UTC in December is 1:04 PM in New York; the expected text drops the seconds and has
    // a narrow no-break space before PM.
    const orlim::SysTime since = sys_days(2026y / December / 14) + 18h + 4min + 7s;
    auto error = BackupEngineError::locked("anna on Anna's MacBook Pro (pid 4242)", since);
    EXPECT_EQ(error.kind(), BackupEngineError::Kind::locked);
    EXPECT_EQ(error.text(), "anna on Anna's MacBook Pro (pid 4242)");
    EXPECT_EQ(error.since(), since);
    EXPECT_STREQ(error.what(),
                 "anna on Anna's MacBook Pro (pid 4242) has been backing up this instance into the same folder "
                 "since Dec 14, 2026, 1:04\u202fPM. Try again when that backup has finished.");
}

}  // namespace
}  // namespace velto
