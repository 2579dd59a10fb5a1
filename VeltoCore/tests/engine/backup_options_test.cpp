/*
 * Tests BackupOptions as a stored value. A sample with every field but fileShareMountPath set
 * round-trips through toJson and fromJson, with and without the mount path and through
 * pretty-written text. disabledSections alone decides isEnabled, and operator== notices a change
 * to any one field. Decoding throws orlim::JsonError on a missing required key or a wrongly typed
 * value, but ignores unknown keys and accepts a null mount path. decode wraps the JSON in a
 * JsonReader, so every test feeds fromJson raw Json the way stored options are read.
 */
#include "veltocore/engine/backup_options.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using orlim::Json;

// fileShareMountPath is left unset here, so toJson must omit that key, and decoding extra JSON
// must give back exactly this value.
BackupOptions sample() {
    BackupOptions options;
    options.disabledSections = {"computers", "mobileDevices"};
    options.downloadFiles = true;
    options.includeClassicDeviceRecords = false;
    options.forceFullDeviceRefresh = true;
    options.maxConcurrentRequests = 6;
    options.maxRequestsPerSecond = 2.5;
    options.maxConcurrentDownloads = 2;
    return options;
}

BackupOptions decode(const Json& json) {
    return BackupOptions::fromJson(orlim::JsonReader(json));
}

TEST(BackupOptionsTest, RoundTripsWithAndWithoutMountPath) {
    BackupOptions options = sample();
    EXPECT_FALSE(options.toJson().contains("fileShareMountPath"));
    EXPECT_EQ(decode(options.toJson()), options);
    options.fileShareMountPath = "/mnt/CasperShare";
    EXPECT_EQ(decode(options.toJson()), options);
    // A rate with no fractional part is also written as pretty text and parsed again, and must
    // still decode equal.
    options.maxRequestsPerSecond = 3.0;
    EXPECT_EQ(decode(orlim::parseJson(orlim::writeJson(options.toJson(), orlim::JsonLayout::Pretty))), options);
}

TEST(BackupOptionsTest, DisabledSectionsDecideIsEnabled) {
    BackupOptions options = sample();
    EXPECT_FALSE(options.isEnabled("computers"));
    EXPECT_TRUE(options.isEnabled("scripts"));
    EXPECT_TRUE(BackupOptions{}.isEnabled("computers"));
}

// Each lambda changes exactly one field of a copy, so a field left out of operator== makes its own
// expectation fail. The last one sets the mount path to "", which must differ from the unset path
// of the sample.
TEST(BackupOptionsTest, EqualityCoversEveryField) {
    BackupOptions options = sample();
    std::vector<void (*)(BackupOptions&)> changes = {
        [](BackupOptions& o) { o.disabledSections.insert("x"); },
        [](BackupOptions& o) { o.downloadFiles = !o.downloadFiles; },
        [](BackupOptions& o) { o.includeClassicDeviceRecords = !o.includeClassicDeviceRecords; },
        [](BackupOptions& o) { o.forceFullDeviceRefresh = !o.forceFullDeviceRefresh; },
        [](BackupOptions& o) { ++o.maxConcurrentRequests; },
        [](BackupOptions& o) { o.maxRequestsPerSecond += 0.5; },
        [](BackupOptions& o) { ++o.maxConcurrentDownloads; },
        [](BackupOptions& o) { o.fileShareMountPath = ""; },
    };
    for (auto change : changes) {
        BackupOptions other = options;
        change(other);
        EXPECT_NE(other, options);
    }
}

TEST(BackupOptionsTest, RequiredKeysAndTypesAreEnforced) {
    const Json good = sample().toJson();
    // fileShareMountPath is not in this list: it is the one optional key, and every key named here
    // must be present.
    for (const char* key : {"disabledSections", "downloadFiles", "includeClassicDeviceRecords",
                            "forceFullDeviceRefresh", "maxConcurrentRequests", "maxRequestsPerSecond",
                            "maxConcurrentDownloads"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(decode(missing), orlim::JsonError) << key;
    }
    // Each pair swaps one value for a wrong type: a string where a set is expected, an integer for
    // a bool, a fraction for an integer count, a string for the rate, a bool for the path, and a
    // number inside the section list.
    std::vector<std::pair<const char*, Json>> wrong = {
        {"disabledSections", "computers"}, {"downloadFiles", 1},          {"maxConcurrentRequests", 2.5},
        {"maxRequestsPerSecond", "2"},     {"fileShareMountPath", false}, {"disabledSections", Json::array({1})},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(decode(bad), orlim::JsonError) << key;
    }
    // An unknown key is ignored and a null mount path reads as no path, so this decodes back to
    // the sample exactly.
    Json extra = good;
    extra["somethingNew"] = 1;
    extra["fileShareMountPath"] = nullptr;
    EXPECT_EQ(decode(extra), sample());
}

}  // namespace
}  // namespace velto
