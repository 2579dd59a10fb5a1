/*
 * Tests Category's JSON coding and CategoryService against the fixture's fake server. They cover
 * list's query, exact-name search among decoys, wildcard names spread across pages and the bound
 * on pages read. They also cover ensureCategory's creation, its race with another creator, its
 * error path, and reading a created id.
 */
#include <gtest/gtest.h>

#include "brevor/categories/category_json.hpp"
#include "brevor/categories/category_service.hpp"
#include "brevor/services/exact_name_search.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

Category decodeCategory(const std::string& json) {
    return JsonCoding<Category>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// Decoding ignores unknown keys but rejects a numeric id or a string priority. Equality is
// case-sensitive, yet composed and decomposed "Café" compare equal. A page without totalCount
// fails to decode.
TEST(CategoryRecordJson, ReadsStrictlyAndWritesAllThreeKeys) {
    const Category category = decodeCategory(R"({"id":"4","name":"Office","priority":9,"extra":true})");
    EXPECT_EQ(category, (Category{"4", "Office", 9}));
    EXPECT_EQ(JsonCoding<Category>::encode(category), orlim::Json({{"id", "4"}, {"name", "Office"}, {"priority", 9}}));
    EXPECT_EQ(decodeCategory(JsonCoding<Category>::encode(category).dump()), category);
    EXPECT_EQ(JsonCoding<Category>::encode(Category{"", "New", 9})["id"], "");
    EXPECT_THROW(decodeCategory(R"({"id":4,"name":"Office","priority":9})"), orlim::JsonError);
    EXPECT_THROW(decodeCategory(R"({"id":"4","name":"Office","priority":"9"})"), orlim::JsonError);
    EXPECT_NE((Category{"1", "office", 1}), (Category{"1", "Office", 1}));
    EXPECT_EQ((Category{"1", "Caf\u00e9", 1}), (Category{"1", "Cafe\u0301", 1}));
    const auto page = JsonCoding<CategoriesSearchResults>::decode(
        orlim::JsonReader(orlim::parseJson(R"({"totalCount":0,"results":[]})")));
    EXPECT_TRUE(page.results.empty());
    EXPECT_THROW(JsonCoding<CategoriesSearchResults>::decode(orlim::JsonReader(orlim::parseJson(R"({"results":[]})"))),
                 orlim::JsonError);
}

class CategoryServiceTest : public ServiceTest {
protected:
    // Each addCategory stores directly into the fake collections, defaulting to priority 5, and
    // returns the new id.
    CategoryService service{client};

    std::string addCategory(const std::string& name, std::int64_t priority = 5) {
        return collections.add(Kind::categories, orlim::Json{{"name", name}, {"priority", priority}});
    }
};

TEST_F(CategoryServiceTest, ListSendsPageSizeAndAFilterOnlyWhenGiven) {
    service.list(2, 50);
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{{"page", "2"}, {"page-size", "50"}}));
    service.list(0, 10, std::string());
    // A filter is sent whenever one is given, even an empty one, and is left out when absent.
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{
                               {"page", "0"}, {"page-size", "10"}, {"filter", ""}}));
}

// Every awkward name is found exactly, never by its decoys, and never makes
// the fake server refuse the filter.
TEST_F(CategoryServiceTest, SearchAndEnsureFindOnlyTheExactName) {
    const std::string nfc = "Caf\u00e9";
    const std::string nfd = "Cafe\u0301";
    // Decoys differ by case, by a suffix, by quote and backslash escapes, or by a literal "*". The
    // composed "Café" is among them.
    for (const std::string name : {"office", "Office 2", "Office", "a\"b", "a\\", "a\\\"b", "Office*", nfc.c_str()}) {
        addCategory(name);
    }
    struct Case {
        std::string asked;
        std::string stored;
    };
    const Case cases[] = {{"Office", "Office"}, {"a\"b", "a\"b"},       {"a\\", "a\\"}, {"a\\\"b", "a\\\"b"},
                          {"Office*", "Office*"}, {nfc, nfc}, {nfd, nfc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        auto found = service.search(c.asked);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.stored);
        EXPECT_EQ(service.ensureCategory(c.asked).name, c.stored);
    }
    // The eight added names are all still there, so ensureCategory created nothing.
    EXPECT_EQ(collections.size(Kind::categories), 8u);
    EXPECT_TRUE(server.requests("POST", "/api/v1/categories").empty());
    // The last case sends the name as it was asked, decomposed, inside the quoted filter.
    EXPECT_EQ(lastQuery(), (std::vector<std::pair<std::string, std::string>>{
                               {"page", "0"}, {"page-size", "100"}, {"filter", "name==\"Cafe\u0301\""}}));
}

// "*" is the server's wildcard: "Apps*" matches every "Apps ..." before it
// matches itself, and the exact name may sit on any page of the matches.
TEST_F(CategoryServiceTest, WildcardNamesAreFoundOnAnyPageOfTheMatches) {
    for (int i = 0; i < 230; ++i) addCategory("Apps " + std::to_string(i));
    // Pages are read in order 0, 1 and 2 before the exact "Apps*" turns up among the matches.
    const std::string id = addCategory("Apps*");
    server.clearRequests();
    EXPECT_EQ(service.ensureCategory("Apps*"), (Category{id, "Apps*", 5}));
    EXPECT_TRUE(server.requests("POST", "/api/v1/categories").empty());
    std::vector<std::string> pages;
    for (const auto& request : apiRequests()) pages.push_back(request.queryValue("page").value_or("-"));
    EXPECT_EQ(pages, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(service.search("Apps*"), (std::vector<Category>{{id, "Apps*", 5}}));

    // Not there at all: every page is read, then it is made.
    server.clearRequests();
    const Category made = service.ensureCategory("Apps 1*");
    EXPECT_EQ(made.name, "Apps 1*");
    // Every page of matches is read and none is exact, so one POST follows, giving 231 + 1 stored
    // categories.
    EXPECT_EQ(server.requests("GET", "/api/v1/categories").size(), 2u);  // 141 matches
    EXPECT_EQ(collections.size(Kind::categories), 232u);
}

TEST_F(CategoryServiceTest, AWildcardSearchIsBoundedAndSaysSoPastTheBound) {
    const std::int64_t bound = ExactNameSearch::kMaxPages * ExactNameSearch::kPageSize;
    // One name past the bound, so the matches outnumber what the bounded search may read.
    for (std::int64_t i = 0; i <= bound; ++i) addCategory("Apps " + std::to_string(i));
    server.clearRequests();
    try {
        service.ensureCategory("Apps*");
        ADD_FAILURE() << "no error";
    } catch (const NameSearchLimitError& error) {
        EXPECT_NE(std::string(error.what()).find("More than 5000 names on Jamf Pro match \"Apps*\""),
                  std::string::npos)
            << error.what();
    }
    // The search stops after exactly kMaxPages reads and does not create anything.
    EXPECT_EQ(server.requests("GET", "/api/v1/categories").size(), static_cast<std::size_t>(ExactNameSearch::kMaxPages));
    EXPECT_TRUE(server.requests("POST", "/api/v1/categories").empty());

    // A server that ignores "page" answers the first page again: the matches end there.
    server.clearRequests();
    server.route("GET", "/api/v1/categories", [](const velto::testing::RecordedRequest&) {
        orlim::Json results = orlim::Json::array();
        for (int i = 0; i < 100; ++i) results.push_back({{"id", std::to_string(i + 1)}, {"name", "x"}, {"priority", 1}});
        return velto::testing::FakeResponse::json(orlim::Json{{"totalCount", 900}, {"results", results}}.dump());
    });
    EXPECT_TRUE(service.search("Apps*").empty());
    // The repeated page ends the search after two requests, and none of its "x" names is an exact
    // match.
    EXPECT_EQ(apiRequests().size(), 2u);
}

TEST_F(CategoryServiceTest, EnsureCreatesTheExactNameWhenOnlyDecoysExist) {
    addCategory("office");
    addCategory("Office 2");
    const Category made = service.ensureCategory("Office");
    EXPECT_EQ(made.name, "Office");
    // A category made by ensureCategory gets priority 9, and its POST body carries an empty id.
    EXPECT_EQ(made.priority, 9);
    auto stored = collections.object(Kind::categories, made.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, orlim::Json({{"id", made.id}, {"name", "Office"}, {"priority", 9}}));
    EXPECT_EQ(orlim::parseJson(server.requests("POST", "/api/v1/categories").at(0).body),
              orlim::Json({{"id", ""}, {"name", "Office"}, {"priority", 9}}));
}

TEST_F(CategoryServiceTest, EnsureReturnsTheCategoryAnotherClientCreatedMeanwhile) {
    const std::string id = addCategory("Racing");
    // The first search misses it, as if it was made just after.
    server.addFault("GET", "/api/v1/categories",
                    velto::testing::Fault::withStatus(200, 1, R"({"totalCount":0,"results":[]})"));
    const Category got = service.ensureCategory("Racing");
    EXPECT_EQ(got, (Category{id, "Racing", 5}));
    EXPECT_EQ(collections.size(Kind::categories), 1u);
    EXPECT_EQ(server.requests("POST", "/api/v1/categories").size(), 1u);
}

TEST_F(CategoryServiceTest, EnsureKeepsTheCreateErrorWhenNothingWasMadeMeanwhile) {
    // The POST fails once with 500. Since nothing named "Nope" exists afterwards, that status is
    // the error raised.
    server.addFault("POST", "/api/v1/categories", velto::testing::Fault::withStatus(500, 1, "boom"));
    const APIError error = apiErrorOf([&] { service.ensureCategory("Nope"); });
    EXPECT_EQ(error.statusCode(), 500);
    EXPECT_EQ(collections.size(Kind::categories), 0u);
}

TEST_F(CategoryServiceTest, CreateReturnsTheIdWithOrWithoutHref) {
    // The id is read from the create reply whether or not it includes an href; the fake numbers
    // ids from 1.
    EXPECT_EQ(service.create(Category{"", "One", 1}), "1");
    collections.setCreateRepliesIncludeHref(false);
    EXPECT_EQ(service.create(Category{"", "Two", 1}), "2");
    EXPECT_EQ(collections.size(Kind::categories), 2u);
}

}  // namespace
}  // namespace brevor::testing
