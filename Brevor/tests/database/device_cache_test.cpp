#include "brevor/database/device_cache.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <testsupport/temp_dir.hpp>

#include "brevor/database/cached_device.hpp"
#include "brevor/database/jamf_organization.hpp"
#include "brevor/database/persistence_controller.hpp"
#include "brevor/database/persistence_error.hpp"

namespace brevor {
namespace {

using namespace std::chrono_literals;

const orlim::Uuid kOrgA = *orlim::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const orlim::Uuid kOrgB = *orlim::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const orlim::SysTime kTime = orlim::SysTime(std::chrono::nanoseconds(1'700'000'000'987'654'321));

Device named(std::string id, std::string name) {
    Device device;
    device.id = std::move(id);
    device.general = Device::General{};
    device.general->name = std::move(name);
    return device;
}

Device complete() {
    Device device = named("7", "Studio");
    device.udid = "UDID";
    auto& g = *device.general;
    g.lastIpAddress = "10.0.0.7";
    g.lastReportedIp = "192.0.2.7";
    g.platform = "Mac";
    g.assetTag = "A-7";
    g.reportDate = kTime;
    g.lastContactTime = kTime + 1ns;
    g.supervised = true;
    device.hardware = Device::Hardware{};
    device.hardware->make = "Apple";
    device.hardware->model = "Mac Studio";
    device.hardware->serialNumber = "C02";
    device.hardware->coreCount = 12;
    device.operatingSystem = Device::OperatingSystem{};
    device.operatingSystem->version = "15.1";
    device.operatingSystem->build = "24B83";
    device.security = Device::Security{};
    device.extensionAttributeValues = std::vector<Device::ExtensionAttributeValue>{{}};
    return device;
}

std::vector<std::string> names(const std::vector<Device>& devices) {
    std::vector<std::string> result;
    for (const auto& device : devices) result.push_back(device.general->name);
    return result;
}

TEST(CachedDeviceTest, ADeviceWithoutSectionsKeepsItsIdAndAFallbackName) {
    Device bare;
    bare.id = "42";
    auto row = CachedDevice::make(bare, kOrgA, kTime);
    EXPECT_EQ(row->cacheKey(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F_42");
    EXPECT_EQ(row->name(), "Unnamed Device (42)");
    EXPECT_EQ(row->serialNumber(), std::nullopt);
    EXPECT_EQ(row->lastContactTime(), std::nullopt);
    EXPECT_EQ(row->assetTag(), std::nullopt);
    const Device rebuilt = row->asDevice();
    ASSERT_TRUE(rebuilt.general && rebuilt.hardware && rebuilt.operatingSystem);
    EXPECT_EQ(rebuilt.general->name, "Unnamed Device (42)");
    EXPECT_EQ(*rebuilt.hardware, Device::Hardware{});
    EXPECT_EQ(*rebuilt.operatingSystem, Device::OperatingSystem{});

    EXPECT_EQ(CachedDevice::make(named("1", ""), kOrgA, kTime)->name(), "");
    Device reportedOnly = named("2", "x");
    reportedOnly.general->lastReportedIp = "192.0.2.1";
    EXPECT_EQ(CachedDevice::make(reportedOnly, kOrgA, kTime)->lastIpAddress(), std::nullopt);
}

TEST(CachedDeviceTest, RebuildingKeepsExactlyTheListValues) {
    Device expected;
    expected.id = "7";
    expected.general = Device::General{};
    expected.general->name = "Studio";
    expected.general->lastIpAddress = "10.0.0.7";
    expected.general->platform = "Mac";
    expected.general->assetTag = "A-7";
    expected.general->reportDate = kTime;
    expected.general->lastContactTime = kTime + 1ns;
    expected.hardware = Device::Hardware{};
    expected.hardware->make = "Apple";
    expected.hardware->model = "Mac Studio";
    expected.hardware->serialNumber = "C02";
    expected.operatingSystem = Device::OperatingSystem{};
    expected.operatingSystem->version = "15.1";

    auto row = CachedDevice::make(complete(), kOrgA, kTime);
    EXPECT_EQ(row->asDevice(), expected);
    EXPECT_FALSE(*row == *CachedDevice::make(complete(), kOrgA, kTime));

    ModelContainer container = PersistenceController::makePreviewContainer();
    ModelContext context(container);
    context.insert(row);
    context.save();
    EXPECT_EQ(ModelContext(container).fetch<CachedDevice>().at(0)->asDevice(), expected);
}

class DeviceCacheTest : public ::testing::Test {
protected:
    velto::testing::TempDir temp;
    ModelContainer container = PersistenceController::makeContainer(temp / "default.store", {.busyTimeout = 0ms});
    ModelContext context{container};
    orlim::ManualClock clock{kTime};
    DeviceCache cache{context, clock};
};

TEST_F(DeviceCacheTest, ReadsBackInTheFinderOrder) {
    cache.store({named("1", "Mac 10"), named("2", "mac 2"), named("3", "Mac 1")}, kOrgA);
    EXPECT_EQ(names(DeviceCache(context).cachedDevices(kOrgA)), (std::vector<std::string>{"Mac 1", "mac 2", "Mac 10"}));
    ModelContext fresh(container);
    EXPECT_EQ(names(DeviceCache(fresh).cachedDevices(kOrgA)), (std::vector<std::string>{"Mac 1", "mac 2", "Mac 10"}));
}

TEST_F(DeviceCacheTest, AStoreReplacesOneOrganizationsRowsOnly) {
    cache.store({named("1", "b1"), named("2", "b2")}, kOrgB);
    clock.advance(1h);
    cache.store({named("1", "a1")}, kOrgA);
    clock.advance(1h);
    cache.store({named("2", "a2"), named("3", "a3")}, kOrgA);

    EXPECT_EQ(names(cache.cachedDevices(kOrgA)), (std::vector<std::string>{"a2", "a3"}));
    EXPECT_EQ(cache.lastSyncedAt(kOrgA), kTime + 2h);
    for (const auto& row : context.fetch<CachedDevice>({{ModelPredicate::equals(CachedDevice::Attribute::orgID, kOrgA)}, {}})) {
        EXPECT_EQ(row->cachedAt(), kTime + 2h);
    }
    EXPECT_EQ(names(cache.cachedDevices(kOrgB)), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(cache.lastSyncedAt(kOrgB), kTime);

    cache.store({}, kOrgA);
    EXPECT_TRUE(cache.cachedDevices(kOrgA).empty());
    EXPECT_EQ(cache.lastSyncedAt(kOrgA), std::nullopt);
    EXPECT_EQ(cache.cachedDevices(kOrgB).size(), 2u);
}

TEST_F(DeviceCacheTest, TheSameDeviceTwiceInOneListLeavesOneRow) {
    cache.store({named("1", "first"), named("1", "second")}, kOrgA);
    ModelContext fresh(container);
    EXPECT_EQ(names(DeviceCache(fresh).cachedDevices(kOrgA)), std::vector<std::string>{"second"});
}

TEST_F(DeviceCacheTest, ARefreshWhoseSaveFailsIsTakenBackWhole) {
    cache.store({named("1", "old")}, kOrgA);
    sqlite3* other = nullptr;
    sqlite3_open((temp / "default.store").c_str(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    clock.advance(1h);
    EXPECT_THROW(cache.store({named("2", "new")}, kOrgA), PersistenceError);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(names(cache.cachedDevices(kOrgA)), std::vector<std::string>{"old"});
    // An unrelated save of the same context writes only its own change.
    context.insert(JamfOrganization::make(kOrgB, "org", "https://x.example.com", "c", kTime, {}, {}));
    context.save();
    ModelContext fresh(container);
    EXPECT_EQ(names(DeviceCache(fresh).cachedDevices(kOrgA)), std::vector<std::string>{"old"});
    EXPECT_EQ(DeviceCache(fresh).lastSyncedAt(kOrgA), kTime);
}

}  // namespace
}  // namespace brevor
