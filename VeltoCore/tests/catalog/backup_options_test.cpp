#include "veltocore/catalog/backup_options.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velto {
namespace {

using orlim::Json;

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
    options.maxRequestsPerSecond = 3.0;
    EXPECT_EQ(decode(orlim::parseJson(orlim::writeJson(options.toJson(), orlim::JsonLayout::Pretty))), options);
}

TEST(BackupOptionsTest, ConcurrencyLimitsReadTheWhole64BitRange) {
    // Settings hold 64-bit numbers, and so does every manifest written from them.
    for (const char* number : {"0", "-7", "2147483648", "4294967297", "9223372036854775807", "-9223372036854775808"}) {
        SCOPED_TRACE(number);
        for (const char* key : {"maxConcurrentRequests", "maxConcurrentDownloads"}) {
            std::string text = orlim::writeJson(sample().toJson(), orlim::JsonLayout::Compact);
            const std::string field = "\"" + std::string(key) + "\":";
            const std::size_t at = text.find(field) + field.size();
            text.replace(at, text.find_first_of(",}", at) - at, number);
            const BackupOptions options = decode(orlim::parseJson(text));
            const std::int64_t expected = std::stoll(number);
            EXPECT_EQ(std::string(key) == "maxConcurrentRequests" ? options.maxConcurrentRequests
                                                                 : options.maxConcurrentDownloads,
                      expected);
            EXPECT_EQ(decode(options.toJson()), options);
        }
    }
}

TEST(BackupOptionsTest, DisabledSectionsDecideIsEnabled) {
    BackupOptions options = sample();
    EXPECT_FALSE(options.isEnabled("computers"));
    EXPECT_TRUE(options.isEnabled("scripts"));
    EXPECT_TRUE(BackupOptions{}.isEnabled("computers"));
}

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
    for (const char* key : {"disabledSections", "downloadFiles", "includeClassicDeviceRecords",
                            "forceFullDeviceRefresh", "maxConcurrentRequests", "maxRequestsPerSecond",
                            "maxConcurrentDownloads"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(decode(missing), orlim::JsonError) << key;
    }
    std::vector<std::pair<const char*, Json>> wrong = {
        {"disabledSections", "computers"}, {"downloadFiles", 1},          {"maxConcurrentRequests", 2.5},
        {"maxRequestsPerSecond", "2"},     {"fileShareMountPath", false}, {"disabledSections", Json::array({1})},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(decode(bad), orlim::JsonError) << key;
    }
    Json extra = good;
    extra["somethingNew"] = 1;
    extra["fileShareMountPath"] = nullptr;
    EXPECT_EQ(decode(extra), sample());
}

TEST(BackupOptionsTest, IsEnabledComparesIdsExactly) {
    BackupOptions options = sample();
    EXPECT_TRUE(options.isEnabled("Computers"));
    EXPECT_TRUE(options.isEnabled(" computers"));
    EXPECT_TRUE(options.isEnabled(""));
}

TEST(BackupOptionsTest, DisabledSectionsAreASet) {
    Json a = sample().toJson();
    Json b = a;
    a["disabledSections"] = Json::array({"computers", "mobileDevices"});
    b["disabledSections"] = Json::array({"mobileDevices", "computers", "computers"});
    EXPECT_EQ(decode(a), decode(b));
}

TEST(BackupOptionsTest, NullRequiredKeyAndMistypedNumbersAreRejected) {
    const Json good = sample().toJson();
    std::vector<std::pair<const char*, Json>> wrong = {
        {"downloadFiles", nullptr},          {"maxConcurrentRequests", "4"}, {"maxConcurrentRequests", true},
        {"maxConcurrentDownloads", 1.5},     {"maxRequestsPerSecond", true}, {"maxRequestsPerSecond", nullptr},
        {"forceFullDeviceRefresh", "false"}, {"disabledSections", nullptr},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(decode(bad), orlim::JsonError) << key << " = " << value.dump();
    }
    Json whole = good;
    whole["maxConcurrentRequests"] = 8.0;  // an integral number is an integer
    EXPECT_EQ(decode(whole).maxConcurrentRequests, 8);
}

TEST(BackupOptionsTest, OnlyANonFiniteRateFailsToEncode) {
    BackupOptions options = sample();
    options.maxRequestsPerSecond = 0;
    EXPECT_EQ(decode(orlim::parseJson(orlim::writeJson(options.toJson(), orlim::JsonLayout::Pretty))), options);
    for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        options.maxRequestsPerSecond = rate;
        EXPECT_THROW(orlim::writeJson(options.toJson(), orlim::JsonLayout::Pretty), orlim::JsonError);
    }
}

}  // namespace
}  // namespace velto
