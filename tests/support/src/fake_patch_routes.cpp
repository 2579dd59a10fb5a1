/*
 * Fakes the patch software title configuration API for tests, answering versions 2 and 3 of the
 * list, single-title, patch-summary and paged patch-report endpoints from one regex route. Titles
 * are registered with addConfiguration, which builds their JSON and report rows, and the set*
 * methods then override pieces to provoke edge cases such as wrong totals, repeating pages or a
 * disabled version. All state sits in a shared Impl behind one mutex; the route holds a weak
 * reference and answers 404 once the routes object is gone.
 */
#include "testsupport/fake_patch_routes.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include <orlim/json.hpp>

namespace velto::testing {

namespace {

// Missing, empty, malformed or partly numeric text gives the fallback; negative numbers pass and
// are clamped by the caller.
std::int64_t decimalOr(const std::optional<std::string>& text, std::int64_t fallback) {
    if (!text) return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return fallback;
    return value;
}

// Derives the title and package ids by prefixing id with "t" and "p", so tests can predict them.
std::string configurationJson(const std::string& id, const std::string& displayName) {
    const orlim::Json json{{"id", id},
                           {"displayName", displayName},
                           {"categoryId", "-1"},
                           {"siteId", nullptr},
                           {"uiNotifications", true},
                           {"emailNotifications", false},
                           {"softwareTitleId", "t" + id},
                           {"jamfOfficial", true},
                           {"softwareTitleName", displayName},
                           {"softwareTitlePublisher", "Velto Test"},
                           {"patchSourceName", "Jamf"},
                           {"patchSourceEnabled", true},
                           {"packages", orlim::Json::array({orlim::Json{{"packageId", "p" + id}, {"version", "2.0"}}})}};
    return orlim::writeJson(json, orlim::JsonLayout::Compact);
}

}  // namespace

struct FakePatchRoutes::Impl {
    struct Title {
        std::string displayName;
        std::string json;
        std::vector<std::string> rows;
    };

    std::mutex mutex;
    // Insertion order of ids, used to list titles in the order they were added.
    std::vector<std::string> order;
    std::map<std::string, Title> titles;
    std::optional<std::string> listJson;
    // When set, reported as totalCount instead of the real row count, letting tests check paging
    // against a wrong total.
    std::optional<std::int64_t> claimedTotal;
    // When true, every report request returns page 0 regardless of the page parameter.
    bool pagesRepeat = false;
    bool v3 = true;
    bool v2 = true;

    FakeResponse answer(const RecordedRequest& request) {
        // The route's regex only admits 2 or 3 here.
        const int version = request.captures.at(0) == "3" ? 3 : 2;
        const std::string id = percentDecode(request.captures.at(1), false);
        const std::string& tail = request.captures.at(2);
        std::lock_guard lock(mutex);
        // A disabled version answers 404 on every endpoint under it.
        if ((version == 3 && !v3) || (version == 2 && !v2)) {
            return FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})", 404);
        }
        if (id.empty()) {
            // An override list body is returned verbatim; otherwise each title's JSON, including
            // any setConfigurationJson override, is joined in insertion order.
            if (listJson) return FakeResponse::json(*listJson);
            std::string body = "[";
            for (const auto& each : order) {
                if (body.size() > 1) body += ",";
                body += titles.at(each).json;
            }
            return FakeResponse::json(body + "]");
        }
        const auto title = titles.find(id);
        if (title == titles.end()) {
            return FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"INVALID_ID"}]})", 404);
        }
        // The last capture is empty for a bare title, "/patch-summary" or "/patch-report";
        // anything else fails the route's regex.
        if (tail.empty()) return FakeResponse::json(title->second.json);
        if (tail == "/patch-summary") return FakeResponse::json(summaryJson(id, title->second.displayName));

        const auto& rows = title->second.rows;
        // The page size is at least 1 and defaults to 100; the page is at least 0.
        const std::int64_t pageSize = std::max<std::int64_t>(1, decimalOr(request.queryValue("page-size"), 100));
        const std::int64_t page = pagesRepeat ? 0 : std::max<std::int64_t>(0, decimalOr(request.queryValue("page"), 0));
        std::string body = R"({"totalCount":)" + std::to_string(claimedTotal.value_or(std::int64_t(rows.size()))) +
                           R"(,"results":[)";
        // With 250 rows and page size 100, page 2 returns rows 200 to 249 and page 3 an empty
        // results array, both with totalCount 250.
        const std::int64_t first = page * pageSize;
        for (std::int64_t i = first; i < first + pageSize && i < std::int64_t(rows.size()); ++i) {
            if (i > first) body += ",";
            body += rows[static_cast<std::size_t>(i)];
        }
        return FakeResponse::json(body + "]}");
    }
};

FakePatchRoutes::FakePatchRoutes(FakeJamfServer& server) : m_impl(std::make_shared<Impl>()) {
    std::weak_ptr<Impl> weak = m_impl;
    server.routeMatching("GET", R"(/api/v([23])/patch-software-title-configurations(?:/([^/]+)(/patch-summary|/patch-report)?)?)",
                         [weak](const RecordedRequest& request) {
                             if (auto impl = weak.lock()) return impl->answer(request);
                             return FakeResponse::empty(404);
                         });
}

FakePatchRoutes::~FakePatchRoutes() = default;

void FakePatchRoutes::addConfiguration(const std::string& id, const std::string& displayName, std::int64_t reportRows) {
    std::vector<std::string> rows;
    for (std::int64_t i = 0; i < reportRows; ++i) rows.push_back(reportRow(i));
    std::lock_guard lock(m_impl->mutex);
    // Re-adding an id keeps its place in the list but replaces its JSON and rows, discarding
    // earlier overrides.
    if (!m_impl->titles.contains(id)) m_impl->order.push_back(id);
    m_impl->titles[id] = {displayName, configurationJson(id, displayName), std::move(rows)};
}

void FakePatchRoutes::setConfigurationJson(const std::string& id, std::string json) {
    std::lock_guard lock(m_impl->mutex);
    // at() throws std::out_of_range for an id not yet added, here and in setReportRows.
    m_impl->titles.at(id).json = std::move(json);
}

void FakePatchRoutes::setListJson(std::optional<std::string> json) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->listJson = std::move(json);
}

void FakePatchRoutes::setReportRows(const std::string& id, std::vector<std::string> rows) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->titles.at(id).rows = std::move(rows);
}

void FakePatchRoutes::setClaimedTotalCount(std::optional<std::int64_t> count) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->claimedTotal = count;
}

void FakePatchRoutes::setPagesRepeat(bool repeat) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->pagesRepeat = repeat;
}

void FakePatchRoutes::setVersionEnabled(int version, bool enabled) {
    // Any version other than 3 toggles version 2.
    std::lock_guard lock(m_impl->mutex);
    (version == 3 ? m_impl->v3 : m_impl->v2) = enabled;
}

// Rows differ by index: minute is index modulo 60 with two digits, odd indices add fractional
// seconds, and every third index, starting at 0, reports version "2.0"; e.g. index 7 gives minute
// "07", ".250" seconds, deviceId "1007" and version "1.9".
std::string FakePatchRoutes::reportRow(std::int64_t index) {
    const std::int64_t minute = index % 60;
    const std::string stamp = "2024-03-05T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
                              (index % 2 == 1 ? ":00.250Z" : ":00Z");
    const orlim::Json json{{"computerName", "Mac-" + std::to_string(index)},
                           {"deviceId", std::to_string(1000 + index)},
                           {"username", "user" + std::to_string(index)},
                           {"operatingSystemVersion", "14.4"},
                           {"lastCheckIn", stamp},
                           {"buildingName", "North"},
                           {"departmentName", "IT"},
                           {"siteName", nullptr},
                           {"version", index % 3 == 0 ? "2.0" : "1.9"}};
    return orlim::writeJson(json, orlim::JsonLayout::Compact);
}

// Counts are fixed, so every title's summary reports the same numbers.
std::string FakePatchRoutes::summaryJson(const std::string& id, const std::string& displayName) {
    const orlim::Json json{{"softwareTitleId", "t" + id},
                           {"title", displayName},
                           {"latestVersion", "2.0"},
                           {"releaseDate", "2024-02-01T08:30:00.5Z"},
                           {"upToDate", 5},
                           {"outOfDate", 2},
                           {"onDashboard", true},
                           {"softwareTitleConfigurationId", id}};
    return orlim::writeJson(json, orlim::JsonLayout::Compact);
}

}  // namespace velto::testing
