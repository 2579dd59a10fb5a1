// Caller ids reach every service's paths as exactly one segment under the
// service's own collection, whatever they hold; ids that would name another
// object send nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "brevor/categories/category_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/inventory/device_service.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/scripts/script_service.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

// One service call that puts a caller id into a path, with the text expected before and after the
// id in the sent path.
struct IdCall {
    std::string name;
    std::string prefix;  // the raw path before the id
    std::string suffix;  // after it
    // Takes the client and the id, and makes one request.
    std::function<void(const std::shared_ptr<const APIClient>&, const std::string& id)> call;
};

// Adds nothing to ServiceTest; it gives these tests their own suite name.
class ServicePathSafetyTest : public ServiceTest {};

TEST_F(ServicePathSafetyTest, IdsStayOneSegmentUnderTheirCollection) {
    // A real file for the package upload call to send.
    const auto file = uploads.path() / "f.pkg";
    {
        std::ofstream out(file);
        out << "x";
    }
    const std::vector<IdCall> calls = {
        {"script get", "/api/v1/scripts/", "", [](auto c, auto id) { ScriptService(c).get(id); }},
        {"script delete", "/api/v1/scripts/", "", [](auto c, auto id) { ScriptService(c).remove(id); }},
        {"script update", "/api/v1/scripts/", "",
         [](auto c, auto id) {
             Script s;
             s.name = "n";
             ScriptService(c).update(id, s);
         }},
        {"package get", "/api/v1/packages/", "", [](auto c, auto id) { PackageService(c).get(id); }},
        {"package delete", "/api/v1/packages/", "", [](auto c, auto id) { PackageService(c).remove(id); }},
        {"package upload", "/api/v1/packages/", "/upload",
         [file](auto c, auto id) { PackageService(c).upload(id, file); }},
        {"attribute get", "/api/v1/computer-extension-attributes/", "",
         [](auto c, auto id) { ComputerExtensionAttributeService(c).get(id); }},
        {"attribute delete", "/api/v1/computer-extension-attributes/", "",
         [](auto c, auto id) { ComputerExtensionAttributeService(c).remove(id); }},
        {"computer get", "/api/v1/computers-inventory/", "", [](auto c, auto id) { DeviceService(c).get(id); }},
        {"computer delete", "/api/v1/computers-inventory/", "", [](auto c, auto id) { DeviceService(c).remove(id); }},
        {"computer logs", "/JSSResource/computerhistory/id/", "/subset/PolicyLogs",
         [](auto c, auto id) { DeviceService(c).policyLogs(id); }},
        {"computer patch", "/api/v4/computers-inventory-detail/", "",
         [](auto c, auto id) { DeviceService(c).updateGeneral(id, std::string("n"), std::nullopt); }},
    };
    // These ids hold slashes, dot segments, percent signs, query and fragment characters, or
    // spaces. "%2F" must arrive still meaning those three characters, not a slash.
    const std::string hostile[] = {"5/../../packages/7", "a/b", "%2F", "50%20off", "x?y#z", "a b", "..a"};
    // Package 7 is what "5/../../packages/7" would reach if dot segments were squashed.
    for (int i = 0; i < 7; ++i) collections.add(Kind::packages, orlim::Json{{"packageName", std::to_string(i)}});
    for (const auto& call : calls) {
        for (const auto& id : hostile) {
            SCOPED_TRACE(call.name + " " + id);
            // Requests are cleared for each id, so the single recorded request is the one this
            // call sent.
            server.clearRequests();
            const APIError error = apiErrorOf([&] { call.call(client, id); });
            // Every call is expected to miss with 404, so none reached an existing object.
            EXPECT_EQ(error.statusCode(), 404);
            auto sent = apiRequests();
            ASSERT_EQ(sent.size(), 1u);
            const std::string path = sent[0].path();
            ASSERT_TRUE(path.starts_with(call.prefix) && path.ends_with(call.suffix)) << path;
            // For package upload with id "a/b", the path must start "/api/v1/packages/" and end
            // "/upload". The text between must hold no slash yet decode back to "a/b".
            const std::string segment =
                path.substr(call.prefix.size(), path.size() - call.prefix.size() - call.suffix.size());
            EXPECT_EQ(segment.find('/'), std::string::npos) << segment;
            EXPECT_EQ(velto::testing::percentDecode(segment, false), id);
            // Only computer get may add a query string. For the other calls, any '?' or '#' in the
            // id must stay inside the encoded segment.
            EXPECT_TRUE(sent[0].query().empty() || call.name == "computer get") << sent[0].target;
        }
        // Empty, "." and ".." are refused with invalid_argument, and no request is sent at all.
        for (const std::string refused : {"", ".", ".."}) {
            SCOPED_TRACE(call.name + " refuses \"" + refused + "\"");
            server.clearRequests();
            EXPECT_THROW(call.call(client, refused), std::invalid_argument);
            EXPECT_TRUE(apiRequests().empty());
        }
    }
    // Nothing was touched by any of it.
    EXPECT_EQ(collections.size(Kind::packages), 7u);
    EXPECT_FALSE(collections.upload("7"));
}

}  // namespace
}  // namespace brevor::testing
