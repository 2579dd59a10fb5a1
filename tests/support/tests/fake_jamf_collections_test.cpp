// The writable collections of the fake server: paging, the strict RSQL subset,
// creates with and without href, replaces, deletes and streamed uploads.
#include <httplib.h>

#include <gtest/gtest.h>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "testsupport/fake_jamf_collections.hpp"
#include "sign_in.hpp"

namespace velto::testing {
namespace {

using JamfKind = FakeJamfCollections::Kind;

class FakeJamfCollectionsTest : public ::testing::Test {
protected:
    FakeJamfServer server;
    FakeJamfCollections collections{server};
    httplib::Client client{"127.0.0.1", server.port()};

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(signIn(client, server));
    }

    httplib::Result get(const std::string& path, const httplib::Params& query) {
        // Query values are percent-encoded here, so filter quotes and backslashes arrive intact.
        return client.Get(path + "?" + httplib::detail::params_to_query_str(query));
    }
};

TEST_F(FakeJamfCollectionsTest, ListsPagesFilteredBySubsetOfRsql) {
    // Five categories receive ids 1 to 5 in this order. The last two names hold a quote and a
    // backslash to test escaping.
    for (const char* name : {"Office", "office", "Office 2", "a\"b", "a\\"}) {
        collections.add(JamfKind::categories, orlim::Json{{"name", name}, {"priority", 9}});
    }
    struct Case {
        httplib::Params query;
        int status;
        std::int64_t total;
        std::size_t shown;
    };
    // Page 2 of size 2 starts at the fifth item, so 1 is shown. The largest 64-bit page and size
    // must still give 200 with nothing shown. "Office" matches two names by case, and "Office*"
    // also matches "Office 2". An empty filter lists all five.
    const Case cases[] = {
        {{{"page", "0"}, {"page-size", "2"}}, 200, 5, 2},
        {{{"page", "2"}, {"page-size", "2"}}, 200, 5, 1},
        {{{"page", "9223372036854775807"}, {"page-size", "9223372036854775807"}}, 200, 5, 0},
        {{{"filter", R"(name=="Office")"}}, 200, 2, 2},
        {{{"filter", R"(name=="Office*")"}}, 200, 3, 3},
        {{{"filter", R"(name=="a\"b")"}}, 200, 1, 1},
        {{{"filter", R"(name=="a\\")"}}, 200, 1, 1},
        {{{"filter", ""}}, 200, 5, 5},
        {{{"filter", R"(name=="a\")"}}, 400, 0, 0},
        {{{"filter", R"(name=="a"b")"}}, 400, 0, 0},
        {{{"filter", R"(name=="\x")"}}, 400, 0, 0},
        {{{"page", "-1"}}, 400, 0, 0},
        {{{"sort", "name:sideways"}}, 400, 0, 0},
    };
    for (const auto& c : cases) {
        auto reply = get("/api/v1/categories", c.query);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, c.status) << reply->body;
        if (c.status != 200) continue;
        auto body = orlim::parseJson(reply->body);
        EXPECT_EQ(body["totalCount"].get<std::int64_t>(), c.total);
        EXPECT_EQ(body["results"].size(), c.shown);
    }
    auto sorted = orlim::parseJson(get("/api/v1/categories", {{"sort", "id:desc"}})->body);
    // ids are strings, and a descending sort by id puts "5" first.
    EXPECT_EQ(sorted["results"][0]["id"], "5");
}

TEST_F(FakeJamfCollectionsTest, CreatesReplacesAndDeletesById) {
    // An empty id in the body is ignored, and the unknown field "extra" does not stop the create.
    // The reply carries the new id and, by default, an href built from the server's base URL.
    auto created = client.Post("/api/v1/scripts", R"({"id":"","name":"one","extra":1})", "application/json");
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(orlim::parseJson(created->body),
              orlim::Json({{"id", "1"}, {"href", server.baseUrl() + "/api/v1/scripts/1"}}));
    // A second script with an existing name is refused with 409.
    EXPECT_EQ(client.Post("/api/v1/scripts", R"({"name":"one"})", "application/json")->status, 409);

    collections.setCreateRepliesIncludeHref(false);
    auto bare = client.Post("/api/v1/scripts", R"({"name":"two"})", "application/json");
    // The refused create used no id, so "two" receives "2".
    EXPECT_EQ(orlim::parseJson(bare->body), orlim::Json({{"id", "2"}}));

    EXPECT_EQ(client.Put("/api/v1/scripts/1", R"({"id":"9","name":"uno"})", "application/json")->status, 200);
    EXPECT_EQ((*collections.object(JamfKind::scripts, "1"))["name"], "uno");
    // The id in the path wins over the "9" in the body.
    EXPECT_EQ((*collections.object(JamfKind::scripts, "1"))["id"], "1");
    EXPECT_EQ(client.Put("/api/v1/scripts/7", "{}", "application/json")->status, 404);
    EXPECT_EQ(client.Delete("/api/v1/scripts/1")->status, 204);
    EXPECT_EQ(client.Delete("/api/v1/scripts/1")->status, 404);
    EXPECT_EQ(client.Get("/api/v1/scripts/1")->status, 404);
    // Only "two" is left after "one" is deleted.
    EXPECT_EQ(collections.size(JamfKind::scripts), 1u);
}

TEST_F(FakeJamfCollectionsTest, ComputersAnswerTheirSectionsAndTakeAGeneralPatch) {
    const auto id = collections.add(
        JamfKind::computers, orlim::Json{{"udid", "U"}, {"general", {{"name", "Mac"}}}, {"hardware", {{"serialNumber", "S1"}}}});
    // Asking for one section returns the id, the udid and that section alone; general is left out.
    auto only = orlim::parseJson(get("/api/v1/computers-inventory/" + id, {{"section", "HARDWARE"}})->body);
    EXPECT_EQ(only, orlim::Json({{"id", id}, {"udid", "U"}, {"hardware", {{"serialNumber", "S1"}}}}));
    EXPECT_EQ(get("/api/v1/computers-inventory/" + id, {{"section", "NOPE"}})->status, 400);
    auto found = orlim::parseJson(
        get("/api/v1/computers-inventory", {{"filter", R"(hardware.serialNumber=="s1")"}})->body);
    EXPECT_EQ(found["totalCount"], 1);

    auto patched = client.Patch("/api/v4/computers-inventory-detail/" + id, R"({"general":{"assetTag":"A1"}})",
                                "application/json");
    EXPECT_EQ(patched->status, 200);
    // The PATCH merges into general: name stays and assetTag is added.
    EXPECT_EQ((*collections.object(JamfKind::computers, id))["general"],
              orlim::Json({{"name", "Mac"}, {"assetTag", "A1"}}));
    collections.setPolicyLogs(id, orlim::Json::array({{{"policy_id", 1}}}));
    auto logs = orlim::parseJson(client.Get("/JSSResource/computerhistory/id/" + id + "/subset/PolicyLogs")->body);
    EXPECT_EQ(logs["computer_history"]["policy_logs"].size(), 1u);
    EXPECT_EQ(client.Get("/JSSResource/computerhistory/id/99/subset/PolicyLogs")->status, 404);
}

TEST_F(FakeJamfCollectionsTest, StoresTheLengthAndHashOfAnUploadedFilePart) {
    const auto id = collections.add(JamfKind::packages, orlim::Json{{"packageName", "P"}});
    // The content holds a line that starts like the boundary but does not equal it, so it must
    // stay inside the file part.
    const std::string content = "bytes\r\n--Boundary-not-quite\r\nmore";
    const std::string body = "--Boundary-x\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b.pkg\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             content + "\r\n--Boundary-x--\r\n";
    auto reply = client.Post("/api/v1/packages/" + id + "/upload", body, "multipart/form-data; boundary=Boundary-x");
    ASSERT_EQ(reply->status, 201) << reply->body;
    auto upload = collections.upload(id);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fileName, "a b.pkg");
    // Length and SHA-256 cover exactly the part's bytes, without the CRLF that comes before the
    // closing boundary.
    EXPECT_EQ(upload->length, content.size());
    EXPECT_EQ(upload->sha256, orlim::toHex(orlim::sha256(content)));
    EXPECT_EQ(client.Post("/api/v1/packages/77/upload", body, "multipart/form-data; boundary=Boundary-x")->status, 404);
    // A body with no parts for the declared boundary is refused with 400.
    EXPECT_EQ(client.Post("/api/v1/packages/" + id + "/upload", "junk", "multipart/form-data; boundary=B")->status,
              400);
}

}  // namespace
}  // namespace velto::testing
