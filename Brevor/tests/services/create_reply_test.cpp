/*
 * Checks how the typed services' create calls fail. When the server answers a POST with 201 but no
 * readable id can be got from the reply, each service throws PartiallyAppliedError. That error has
 * an empty objectId, a message naming what was created, and an APIError of case decodingFailed as
 * its cause, and exactly one POST is sent. A refused POST, or a token failure before any POST,
 * surfaces instead as a plain APIError.
 */
#include <gtest/gtest.h>

#include <functional>

#include "brevor/categories/category_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/scripts/script_service.hpp"
#include "services/service_fixture.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace brevor::testing {
namespace {

using velto::testing::FakeResponse;

// A create the server accepts but whose reply gives no id it can be known by.
TEST_F(ServiceTest, ACreateWhoseReplyLacksTheIdSaysTheObjectWasMade) {
    velto::testing::FakeJamfGroups groups{server};
    struct Case {
        const char* path;
        FakeResponse reply;
        const char* object;
        std::function<void()> create;
    };
    Package package;
    package.packageName = "p";
    package.fileName = "p.pkg";
    package.categoryId = "-1";
    ComputerExtensionAttribute attribute;
    attribute.name = "a";
    Script script;
    script.name = "s";
    // The replies vary in how the id is missing: an href only, an empty body, a number under "id",
    // an HTML page, and truncated JSON. Each still leads to the partial-create error.
    const Case cases[] = {
        {"/api/v1/scripts", FakeResponse::json(R"({"href":"https://x/api/v1/scripts/9"})", 201),
         "The new object of api/v1/scripts", [&] { ScriptService(client).create(script); }},
        {"/api/v1/categories", FakeResponse::empty(201), "The new object of api/v1/categories",
         [&] { CategoryService(client).create(Category{"", "c", 1}); }},
        {"/api/v1/packages", FakeResponse::json(R"({"id":9,"href":"x"})", 201), "The new object of api/v1/packages",
         [&] { PackageService(client).create(package); }},
        {"/api/v1/computer-extension-attributes", FakeResponse::text("<html>Created</html>", 201, "text/html"),
         "The new object of api/v1/computer-extension-attributes",
         [&] { ComputerExtensionAttributeService(client).create(attribute); }},
        {"/api/v3/computer-groups/smart-groups", FakeResponse::json(R"({"href":"x"})", 201), "The new smart group",
         [&] { SmartGroupService(client).create("g", std::nullopt, std::nullopt, {}); }},
        {"/api/v3/computer-groups/static-groups", FakeResponse::json("{", 201), "The new static group",
         [&] { StaticGroupService(client).create(StaticGroupWrite("g", std::nullopt, std::nullopt, {})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case has its own path, so each route answers only that case's POST.
        server.route("POST", c.path, c.reply);
        // partiallyAppliedOf records a test failure if any other exception, or none, comes out.
        const PartiallyAppliedError error = partiallyAppliedOf(c.create);
        EXPECT_EQ(error.objectId(), "");
        EXPECT_TRUE(std::string_view(error.what())
                        .starts_with(std::string(c.object) + " was created, but its id could not be read from the reply: "))
            << error.what();
        EXPECT_EQ(causeOf(error).errorCase(), APIError::Case::decodingFailed);
        // Exactly one POST is sent: a create the server accepted is not sent again.
        EXPECT_EQ(server.requests("POST", c.path).size(), 1u);
    }
}

// A failure before the POST is sent, or a refused POST, made nothing.
TEST_F(ServiceTest, ACreateThatFailsBeforeOrAtTheServerIsAPlainAPIError) {
    Script script;
    script.name = "s";
    // A 409 refusal means nothing was made, so the create surfaces as an APIError carrying that
    // status.
    server.route("POST", "/api/v1/scripts", FakeResponse::json(R"({"errors":[]})", 409));
    EXPECT_EQ(apiErrorOf([&] { ScriptService(client).create(script); }).statusCode(), 409);
    server.addFault("POST", "/api/oauth/token", velto::testing::Fault::withStatus(200, 1, "not json"));
    // A fresh token manager and client are used so that the category create must fetch a token and
    // meet the token reply added above. Otherwise it could reuse a token the fixture's manager may
    // already hold from the script call.
    std::shared_ptr<OAuthTokenManager> freshTokens = std::make_shared<OAuthTokenManager>(
        server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); });
    const auto freshClient = std::make_shared<APIClient>(server.baseUrl(), freshTokens, session, uploads.path());
    // The token reply is not JSON, so decoding fails and the case is decodingFailed before any
    // POST is made.
    EXPECT_EQ(apiErrorOf([&] { CategoryService(freshClient).create(Category{"", "c", 1}); }).errorCase(),
              APIError::Case::decodingFailed);
    EXPECT_TRUE(server.requests("POST", "/api/v1/categories").empty());
}

}  // namespace
}  // namespace brevor::testing
