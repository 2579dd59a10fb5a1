/*
 * Tests how Device and PolicyLogEntry decode and encode, and how DeviceService builds its requests
 * against the fake server's collections. The JSON tests cover a full round trip, sections that are
 * present or absent, and inputs the strict decoder must reject. The service tests check query
 * parameter order, escaping in serial number searches, get, remove and policy logs. updateGeneral
 * sends a PATCH and then reads the device back with a GET. The last tests check that a read-back
 * that fails or is stopped after the PATCH was answered throws PartiallyAppliedError naming the
 * device.
 */
#include <gtest/gtest.h>

#include <future>

#include <orlim/cancellation.hpp>
#include <orlim/iso8601.hpp>

#include "brevor/inventory/device_json.hpp"
#include "brevor/inventory/device_service.hpp"
#include "brevor/inventory/policy_log_entry_json.hpp"
#include "brevor/services/partially_applied_error.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Parses the text and decodes it as a Device, so malformed or wrongly typed input throws
// orlim::JsonError from either step.
Device decodeDevice(const std::string& json) {
    return JsonCoding<Device>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// A computer as the inventory API returns it with every section asked for.
constexpr const char* kComputerReply = R"({
  "id": "17", "udid": "55900BDC-347C-58B1-D249-F32244B11D30",
  "general": {"name": "Lab Mac", "lastIpAddress": "10.0.0.2", "platform": "Mac", "assetTag": "A-1",
    "remoteManagement": {"managed": true, "managementUsername": "jamf"}, "supervised": true,
    "mdmCapable": {"capable": true, "capableUsers": []}, "reportDate": "2024-05-01T10:15:30.123Z",
    "lastContactTime": "2024-05-01T12:15:30+02:00", "lastEnrolledDate": "2023-01-02T03:04:05Z",
    "initialEntryDate": "2023-01-02", "site": {"id": "-1", "name": "None"},
    "enrolledViaAutomatedDeviceEnrollment": false, "userApprovedMdm": true, "declarativeDeviceManagementEnabled": null},
  "hardware": {"make": "Apple", "model": "MacBook Pro", "serialNumber": "C02XYZ", "processorCount": 8,
    "coreCount": 10, "totalRamMegabytes": 32768, "appleSilicon": true},
  "operatingSystem": {"name": "macOS", "version": "14.5", "build": "23F79", "fileVault2Status": "ALL_ENCRYPTED"},
  "userAndLocation": {"username": "ada", "email": "ada@example.com", "departmentId": "3"},
  "storage": {"bootDriveAvailableSpaceMegabytes": 100000, "disks": [{"model": "APPLE SSD", "sizeMegabytes": 1000000,
    "smartStatus": "Verified"}]},
  "security": {"sipStatus": "ENABLED", "firewallEnabled": true, "secureBootLevel": "FULL_SECURITY"},
  "purchasing": {"leased": false, "purchased": true, "warrantyDate": "2027-01-01", "purchasePrice": "1999.00",
    "lifeExpectancy": 4},
  "groupMemberships": [{"groupId": "1", "groupName": "All Managed", "smartGroup": true}],
  "localUserAccounts": [{"username": "ada", "admin": true, "fileVault2Enabled": true}],
  "certificates": [{"commonName": "JSS", "expirationDate": "2030-01-01T00:00:00.000Z", "issuedDate": null}],
  "applications": [{"name": "Safari.app", "path": "/Applications/Safari.app", "version": "17.5",
    "macAppStore": false, "sizeMegabytes": 12, "bundleId": "com.apple.Safari"}],
  "extensionAttributes": [{"name": "Battery", "enabled": true, "multiValue": false, "values": ["98"],
    "dataType": "INTEGER", "inputType": "SCRIPT", "definitionId": "3"}],
  "plugins": []
})";

// Decodes the full reply and checks single fields. It then encodes the device, re-decodes it and
// compares it with the first decode, so no field may be lost on the way out.
TEST(DeviceRecordJson, RoundTripsAFullComputer) {
    const Device device = decodeDevice(kComputerReply);
    ASSERT_TRUE(device.general);
    EXPECT_EQ(device.displayName(), "Lab Mac");
    // The reply's ".123" fraction does not survive: the decoded value compares equal to the
    // whole-second time.
    EXPECT_EQ(device.general->reportDate, orlim::parseISO8601("2024-05-01T10:15:30Z"));
    // A time of 12:15:30 at +02:00 is 10:15:30 UTC, so times with an offset and times in Z decode
    // to the same instant.
    EXPECT_EQ(device.general->lastContactTime, orlim::parseISO8601("2024-05-01T10:15:30Z"));
    EXPECT_EQ(device.general->initialEntryDate, "2023-01-02");
    // A null value for this flag reads as absent, not as false.
    EXPECT_FALSE(device.general->declarativeDeviceManagementEnabled);
    EXPECT_EQ(device.hardware->processorCount, 8);
    EXPECT_EQ(device.storage->disks->at(0).smartStatus, "Verified");
    // The reply's "extensionAttributes" key fills the field extensionAttributeValues.
    EXPECT_EQ(device.extensionAttributeValues->at(0).values, std::vector<std::string>{"98"});
    EXPECT_EQ(decodeDevice(JsonCoding<Device>::encode(device).dump()), device);
}

// A null "general" reads as absent. A key spelled "extensionAttributeValues" is not read at all,
// so that field stays absent too. With no general section the display name falls back to "Unnamed
// Device (<id>)", and encoding writes only the id.
TEST(DeviceRecordJson, ReadsSectionsAsPresentOrAbsent) {
    const Device bare = decodeDevice(R"({"id":"17","general":null,"extensionAttributeValues":[{"name":"x"}]})");
    EXPECT_FALSE(bare.general);
    EXPECT_FALSE(bare.extensionAttributeValues);
    EXPECT_EQ(bare.displayName(), "Unnamed Device (17)");
    EXPECT_EQ(JsonCoding<Device>::encode(bare), orlim::Json({{"id", "17"}}));
    // An empty name is returned as it is; the fallback applies only when the general section is
    // absent.
    EXPECT_EQ(decodeDevice(R"({"id":"1","general":{"name":""}})").displayName(), "");
    // An empty "extensionAttributes" array gives a present, empty list, which compares unequal to
    // a device where the key is missing.
    const Device empty = decodeDevice(R"({"id":"1","extensionAttributes":[]})");
    EXPECT_TRUE(empty.extensionAttributeValues && empty.extensionAttributeValues->empty());
    EXPECT_NE(empty, decodeDevice(R"({"id":"1"})"));
}

TEST(DeviceRecordJson, FailsOnStrictCases) {
    // In order, the rejects are: a numeric id, a general section without a name, a processor count
    // given as a string, a report date with no time, a fraction with no digits, and an application
    // name given as a number.
    const char* cases[] = {
        R"({"id":17})",
        R"({"id":"1","general":{}})",
        R"({"id":"1","hardware":{"processorCount":"8"}})",
        R"({"id":"1","general":{"name":"x","reportDate":"2024-05-01"}})",
        R"({"id":"1","general":{"name":"x","reportDate":"2024-05-01T10:15:30.Z"}})",
        R"({"id":"1","applications":[{"name":1}]})",
    };
    for (const char* json : cases) {
        EXPECT_THROW(decodeDevice(json), orlim::JsonError) << json;
    }
    // A single result without an id fails the whole page; no partial list is returned.
    EXPECT_THROW(JsonCoding<DevicePage>::decode(orlim::JsonReader(
                     orlim::parseJson(R"({"totalCount":2,"results":[{"id":"1"},{"udid":"x"}]})"))),
                 orlim::JsonError);
}

// id() joins the policy id and dateCompleted with "-", which gives "12-" while the date is unset.
// completedDate() parses dateCompletedUTC with its milliseconds and +0000 offset, so ".250" adds
// 250 ms. The same time without a fraction yields no date.
TEST(PolicyLogEntryRecord, IdAndCompletedDate) {
    PolicyLogEntry entry;
    entry.policyId = 12;
    EXPECT_EQ(entry.id(), "12-");
    entry.dateCompleted = "2024-03-01 10:15:00";
    EXPECT_EQ(entry.id(), "12-2024-03-01 10:15:00");
    entry.dateCompletedUTC = "2024-03-01T10:15:00.250+0000";
    EXPECT_EQ(entry.completedDate(), *orlim::parseISO8601("2024-03-01T10:15:00Z") + std::chrono::milliseconds(250));
    entry.dateCompletedUTC = "2024-03-01T10:15:00+0000";
    EXPECT_FALSE(entry.completedDate());
}

class DeviceServiceTest : public ServiceTest {
protected:
    DeviceService service{client};

    // Stores a computer with only a name and a serial number, and returns the id the fake gives
    // it.
    std::string addComputer(const std::string& name, const std::string& serial) {
        return collections.add(Kind::computers,
                               orlim::Json{{"general", {{"name", name}}}, {"hardware", {{"serialNumber", serial}}}});
    }
};

// Pins the exact query: page, page-size, each section in the caller's order with repeats kept,
// then filter and sort. A filter that is an empty string is still sent, while a nullopt filter or
// sort is left out.
TEST_F(DeviceServiceTest, ListSendsSectionsInCallerOrderThenFilterThenSort) {
    addComputer("a", "S");
    struct Case {
        PageQuery query;
        Query expected;
    };
    const Case cases[] = {
        {{2, 50, {}, std::nullopt, std::nullopt}, {{"page", "2"}, {"page-size", "50"}}},
        {{0, 5, {"HARDWARE", "GENERAL", "GENERAL"}, std::string(), std::nullopt},
         {{"page", "0"}, {"page-size", "5"}, {"section", "HARDWARE"}, {"section", "GENERAL"}, {"section", "GENERAL"},
          {"filter", ""}}},
        {{0, 5, {"GENERAL"}, "general.name==\"a\"", "id:desc"},
         {{"page", "0"}, {"page-size", "5"}, {"section", "GENERAL"}, {"filter", "general.name==\"a\""},
          {"sort", "id:desc"}}},
    };
    // lastQuery is compared as an ordered list of pairs, so both the order and repeated keys
    // count.
    for (const auto& c : cases) {
        service.list(c.query);
        EXPECT_EQ(lastQuery(), c.expected);
    }
}

// Each pass adds one more computer and earlier ones stay stored. One hit per serial therefore
// shows that the quote and the backslash were escaped rather than ending the filter's quoted
// string early.
TEST_F(DeviceServiceTest, SearchesSerialNumbersWithQuotesAndBackslashes) {
    for (const std::string serial : {"AB\"C", "AB\\", "C02"}) {
        const std::string id = addComputer("Mac " + serial, serial);
        auto found = service.search(serial);
        ASSERT_EQ(found.size(), 1u) << serial;
        EXPECT_EQ(found[0].id, id);
        EXPECT_EQ(found[0].hardware->serialNumber, serial);
    }
    // The last search shows its fixed query: page 0, page size 100, the GENERAL and HARDWARE
    // sections, and an exact-match filter on hardware.serialNumber.
    EXPECT_EQ(lastQuery(), (Query{{"page", "0"}, {"page-size", "100"}, {"section", "GENERAL"},
                                  {"section", "HARDWARE"}, {"filter", "hardware.serialNumber==\"C02\""}}));
    EXPECT_TRUE(service.search("nothing").empty());
}

TEST_F(DeviceServiceTest, GetDeleteAndPolicyLogs) {
    const std::string id = collections.add(Kind::computers, orlim::parseJson(kComputerReply));
    const Device general = service.get(id);
    // With no sections passed, get sends a bare path with no query string, and the device it
    // returns has no hardware section.
    EXPECT_EQ(lastRequest().target, "/api/v1/computers-inventory/" + id);
    EXPECT_FALSE(general.hardware);
    EXPECT_EQ(service.get(id, {"HARDWARE"}).hardware->serialNumber, "C02XYZ");

    // The policy id 9007199254740993 is 2^53 + 1, the first integer a double cannot hold. The next
    // checks show it comes through exactly, both as a number and in id().
    collections.setPolicyLogs(id, orlim::parseJson(R"([{"policy_id": 9007199254740993, "policy_name": "Big",
        "username": "root", "date_completed": "2024-03-01 10:15:00", "status": "Completed"}])"));
    auto logs = service.policyLogs(id);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].policyId, 9007199254740993);
    EXPECT_EQ(logs[0].id(), "9007199254740993-2024-03-01 10:15:00");

    service.remove(id);
    EXPECT_EQ(lastRequest().method, "DELETE");
    // The DELETE carries no body, so no Content-Type header is sent.
    EXPECT_FALSE(lastRequest().header("Content-Type"));
    EXPECT_EQ(collections.size(Kind::computers), 0u);
}

// Only the fields passed are put in the PATCH body: the nullopt name is left out and only assetTag
// is sent. The device returned comes from a GET on the v1 inventory path after the PATCH. With
// both fields nullopt, an empty "general" object is still sent.
TEST_F(DeviceServiceTest, UpdateGeneralPatchesThenReadsBack) {
    const std::string id = addComputer("Old", "S1");
    const Device updated = service.updateGeneral(id, std::nullopt, std::string("TAG-9"));
    const auto patches = server.requests("PATCH", "/api/v4/computers-inventory-detail/" + id);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(orlim::parseJson(patches[0].body), orlim::Json::parse(R"({"general":{"assetTag":"TAG-9"}})"));
    EXPECT_EQ(updated.general->assetTag, "TAG-9");
    EXPECT_EQ(lastRequest().target, "/api/v1/computers-inventory/" + id);
    service.updateGeneral(id, std::nullopt, std::nullopt);
    EXPECT_EQ(orlim::parseJson(server.requests("PATCH", "/api/v4/computers-inventory-detail/" + id).back().body),
              orlim::Json::parse(R"({"general":{}})"));
}

// The PATCH succeeds but the read-back GET fails with 500. updateGeneral then throws
// PartiallyAppliedError carrying the device id, and the stored name is already "New". A failing
// PATCH (400) instead surfaces as a plain API error with its own status.
TEST_F(DeviceServiceTest, AFailedReadBackSaysTheChangeWasApplied) {
    const std::string id = addComputer("Old", "S1");
    server.addFault("GET", "/api/v1/computers-inventory/" + id, velto::testing::Fault::withStatus(500));
    try {
        service.updateGeneral(id, std::string("New"), std::nullopt);
        FAIL() << "no error";
    } catch (const PartiallyAppliedError& error) {
        EXPECT_EQ(error.objectId(), id);
        EXPECT_NE(std::string(error.what()).find("was applied"), std::string::npos) << error.what();
    }
    EXPECT_EQ((*collections.object(Kind::computers, id))["general"]["name"], "New");
    server.addFault("PATCH", "/api/v4/computers-inventory-detail/" + id, velto::testing::Fault::withStatus(400));
    EXPECT_EQ(apiErrorOf([&] { service.updateGeneral(id, std::string("X"), std::nullopt); }).statusCode(), 400);
}

// The read-back GET is held by the fake server, the stop is requested while it waits, and the
// update ends with a PartiallyAppliedError whose cause is orlim::Cancelled. The PATCH itself had
// already changed the name.
TEST_F(DeviceServiceTest, AStopAfterThePatchWasAcceptedSaysTheChangeWasApplied) {
    const std::string id = addComputer("Old", "S1");
    // The read-back is held, so the stop comes after the PATCH was answered.
    server.addFault("GET", "/api/v1/computers-inventory/" + id, velto::testing::Fault::held());
    std::stop_source stop;
    auto update = std::async(std::launch::async, [&] {
        return partiallyAppliedOf([&] { service.updateGeneral(id, std::string("New"), std::nullopt, stop.get_token()); });
    });
    // Waiting until one request is held makes sure the PATCH was answered before the stop is
    // requested.
    ASSERT_TRUE(server.waitUntilHeld(1));
    stop.request_stop();
    const PartiallyAppliedError error = update.get();
    // The update has already returned while the GET is still held, so a stop does not wait for the
    // server's reply. Releasing and waiting idle lets the server finish before the fixture is torn
    // down.
    server.releaseHeld();
    ASSERT_TRUE(server.waitIdle());
    EXPECT_EQ(error.objectId(), id);
    EXPECT_NE(std::string(error.what()).find("was applied"), std::string::npos) << error.what();
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), orlim::Cancelled);
    EXPECT_EQ((*collections.object(Kind::computers, id))["general"]["name"], "New");
}

}  // namespace
}  // namespace brevor::testing
