/*
 * Tests the network settings section: the static rateText wording, storing and reloading the
 * request limits through the fixture's real settings file, forced values beyond the usual bounds,
 * and SettingsStepper, which moves a value by one step and keeps the result within its bounds.
 */
#include "veltomodel/settings_network.hpp"

#include <cmath>
#include <limits>

#include "settings_fixture.hpp"

namespace velto {
namespace {

class NetworkSettingsTest : public testing::SettingsFixture {
protected:
    NetworkSettings network() { return NetworkSettings(settings()); }
};

TEST_F(NetworkSettingsTest, RateTexts) {
    struct Case {
        double rate;
        std::string text;
    };
    // 0 means no limit; other values show as whole numbers with the fraction dropped (2.5 gives
    // 2), NaN and infinity keep their plain names, a very large value uses exponent form, and a
    // large negative whole number keeps all its digits.
    for (const Case& c : std::vector<Case>{{0, "unlimited"},
                                           {1, "1"},
                                           {2.5, "2"},
                                           {10, "10"},
                                           {std::nan(""), "nan"},
                                           {std::numeric_limits<double>::infinity(), "inf"},
                                           {1e30, "1e+30"},
                                           {-9223372036854775808.0, "-9223372036854775808"}}) {
        EXPECT_EQ(NetworkSettings::rateText(c.rate), c.text) << c.rate;
    }
}

TEST_F(NetworkSettingsTest, SteppingUpFromUnlimitedStoresTheDecimalText) {
    network().setMaxRequestsPerSecond(0);
    EXPECT_EQ(NetworkSettings::rateText(network().maxRequestsPerSecond().value), "unlimited");
    // Stepping up once from 0 gives 1, which is stored as "1.0": the rate is a decimal and keeps
    // its fraction in the file, unlike the whole-number limits stored as "6" and "3".
    const double next = NetworkSettings::kRateStepper.stepped(network().maxRequestsPerSecond().value, 1);
    network().setMaxRequestsPerSecond(next);
    EXPECT_EQ(stored("MaxRequestsPerSecond"), "1.0");

    network().setMaxConcurrentRequests(6);
    network().setMaxConcurrentDownloads(3);
    EXPECT_EQ(stored("MaxConcurrentRequests"), "6");
    EXPECT_EQ(stored("MaxConcurrentDownloads"), "3");
    reopen();
    EXPECT_EQ(network().maxRequestsPerSecond().value, 1.0);
    EXPECT_EQ(network().maxConcurrentRequests().value, 6);
    EXPECT_EQ(network().maxConcurrentDownloads().value, 3);
}

TEST_F(NetworkSettingsTest, ForcedValueBeyondTheBoundsIsShownAsItIs) {
    // 50 is past the stepper's upper bound, yet the forced value is reported unchanged and locked,
    // and forcing one key leaves the other limits unlocked.
    force({{"MaxConcurrentRequests", 50}});
    EXPECT_EQ(network().maxConcurrentRequests().value, 50);
    EXPECT_TRUE(network().maxConcurrentRequests().isLocked());
    EXPECT_FALSE(network().maxConcurrentDownloads().isLocked());
}

TEST(SettingsStepperTest, StepsStayWithinTheBounds) {
    // Bounds 1 to 16, step 1. The step is applied first and the result clamped, so 16 + 1 stays
    // 16, 50 - 1 lands on 16 and -3 + 1 lands on 1; NaN gives the low bound, and a fraction is
    // kept (2.5 + 1 = 3.5).
    const SettingsStepper stepper{1, 16, 1};
    EXPECT_EQ(stepper.stepped(4, 1), 5);
    EXPECT_EQ(stepper.stepped(16, 1), 16);
    EXPECT_EQ(stepper.stepped(1, -1), 1);
    EXPECT_EQ(stepper.stepped(50, -1), 16);
    EXPECT_EQ(stepper.stepped(-3, 1), 1);
    EXPECT_EQ(stepper.stepped(std::nan(""), 1), 1);
    EXPECT_EQ((SettingsStepper{0, 100, 1}.stepped(2.5, 1)), 3.5);
    EXPECT_FALSE(stepper.canStepUp(16));
    EXPECT_TRUE(stepper.canStepDown(16));
    EXPECT_FALSE(stepper.canStepDown(1));
    EXPECT_TRUE(stepper.canStepDown(50));
}

}  // namespace
}  // namespace velto
