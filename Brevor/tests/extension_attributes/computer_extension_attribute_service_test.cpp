/*
 * Tests the JSON coding of computer extension attributes, and the service's calls against the fake
 * server that ServiceTest provides. The coding tests check enum mapping, round trips, the
 * difference between absent and empty optionals, and the error text for unknown enum strings. The
 * service tests check that an update keeps members the model lacks, and check the query, body and
 * effect of list, search, create and remove.
 */
#include <gtest/gtest.h>

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

using EA = ComputerExtensionAttribute;

// Sets the five fields that, together with id, make up a minimal encoding: six members in the
// round-trip test and the body in the create test.
EA bareAttribute(std::string name, EA::DataType dataType) {
    EA attribute;
    attribute.name = std::move(name);
    attribute.dataType = dataType;
    attribute.enabled = true;
    attribute.inventoryDisplayType = EA::InventoryDisplayType::general;
    attribute.inputType = EA::InputType::text;
    return attribute;
}

EA decodeAttribute(const std::string& json) {
    return JsonCoding<EA>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// Enum values are upper-case texts, and a null scriptContents decodes as absent.
constexpr const char* kAttributeReply = R"({
  "id": "3", "name": "Battery Cycles", "description": "cycles", "dataType": "INTEGER", "enabled": true,
  "inventoryDisplayType": "HARDWARE", "inputType": "POPUP", "popupMenuChoices": ["1", "2"],
  "ldapExtensionAttributeAllowed": false, "manageExistingData": "RETAIN", "scriptContents": null
})";

TEST(ComputerExtensionAttributeRecordJson, RoundTripsAndKeepsAbsentApartFromEmpty) {
    const EA attribute = decodeAttribute(kAttributeReply);
    EXPECT_EQ(attribute.dataType, EA::DataType::integer);
    EXPECT_EQ(attribute.inventoryDisplayType, EA::InventoryDisplayType::hardware);
    EXPECT_EQ(attribute.manageExistingData, EA::ManageExistingData::retain);
    EXPECT_FALSE(attribute.scriptContents);
    EXPECT_EQ(decodeAttribute(JsonCoding<EA>::encode(attribute).dump()), attribute);
    EA bare = bareAttribute("x", EA::DataType::string);
    // Unset optional members are left out, so only six members remain.
    EXPECT_EQ(JsonCoding<EA>::encode(bare).size(), 6u);
    EA emptyChoices = bare;
    emptyChoices.popupMenuChoices = std::vector<std::string>{};
    // An empty choices list is present, so it is unequal to an absent list and encodes as [].
    EXPECT_NE(emptyChoices, bare);
    EXPECT_EQ(JsonCoding<EA>::encode(emptyChoices)["popupMenuChoices"], orlim::Json::array());
}

TEST(ComputerExtensionAttributeRecordJson, UnknownEnumerationTextsFailWithTheirText) {
    // Each text differs from a valid one only in case or spelling. The thrown JsonError's message
    // must contain the text.
    const std::pair<const char*, const char*> cases[] = {
        {"dataType", "string"},
        {"inventoryDisplayType", "SIDEBAR"},
        {"inputType", "Script"},
        {"manageExistingData", "retain"},
    };
    for (const auto& [key, value] : cases) {
        auto json = orlim::parseJson(kAttributeReply);
        json[key] = value;
        try {
            decodeAttribute(json.dump());
            ADD_FAILURE() << key;
        } catch (const orlim::JsonError& error) {
            EXPECT_NE(std::string(error.what()).find(value), std::string::npos) << error.what();
        }
    }
}

class ComputerExtensionAttributeServiceTest : public ServiceTest {
protected:
    ComputerExtensionAttributeService service{client};
};

TEST_F(ComputerExtensionAttributeServiceTest, ReadModifyWriteKeepsUnmodelledMembers) {
    auto stored = orlim::parseJson(kAttributeReply);
    // siteId is not modelled, yet the update must leave it on the stored object.
    stored["siteId"] = "7";
    const std::string id = collections.add(Kind::extensionAttributes, stored);
    EA attribute = service.get(id);
    attribute.enabled = false;
    EXPECT_FALSE(service.update(id, attribute).enabled);
    EXPECT_EQ((*collections.object(Kind::extensionAttributes, id))["siteId"], "7");
}

TEST_F(ComputerExtensionAttributeServiceTest, ListSearchCreateAndDelete) {
    collections.add(Kind::extensionAttributes, orlim::parseJson(kAttributeReply));
    service.list(1, 5, std::string("name==\"x\""), std::string("name:asc"));
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{
                               {"page", "1"}, {"page-size", "5"}, {"filter", "name==\"x\""}, {"sort", "name:asc"}}));
    // Search matches names with regard to case.
    EXPECT_EQ(service.search("battery cycles").size(), 0u);
    ASSERT_EQ(service.search("Battery Cycles").size(), 1u);
    EA bare = bareAttribute("New", EA::DataType::date);
    const std::string id = service.create(bare);
    // create sends an empty id along with the five set fields and nothing more.
    EXPECT_EQ(orlim::parseJson(lastRequest().body),
              orlim::Json({{"id", ""}, {"name", "New"}, {"dataType", "DATE"}, {"enabled", true},
                           {"inventoryDisplayType", "GENERAL"}, {"inputType", "TEXT"}}));
    service.remove(id);
    EXPECT_FALSE(collections.object(Kind::extensionAttributes, id));
}

}  // namespace
}  // namespace brevor::testing
