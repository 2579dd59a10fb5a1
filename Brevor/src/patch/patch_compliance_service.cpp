/*
 * Reads patch software title configurations, their summaries and their per-computer patch reports.
 * Every request goes through the shared fetch helper, which builds it against the v3 path and
 * sends it with the matching v2 path as a second argument. fullReport walks the paged report
 * endpoint until it has every page that the first response announced.
 */
#include "brevor/patch/patch_compliance_service.hpp"

#include <stdexcept>

#include "brevor/patch/patch_json.hpp"
#include "brevor/services/page_query.hpp"

namespace brevor {

namespace {

constexpr std::string_view kV3 = "api/v3/patch-software-title-configurations";
constexpr std::string_view kV2 = "api/v2/patch-software-title-configurations";

}  // namespace

template <class T>
T PatchComplianceService::fetch(const std::string& suffix, std::vector<orlim::QueryItem> query,
                                const std::stop_token& stop) const {
    // The suffix is appended to both versions, so the two paths always name the same resource.
    const Endpoint endpoint(std::string(kV3) + suffix, Endpoint::Method::get, std::move(query));
    return m_client->send<T>(endpoint, std::string(kV2) + suffix, stop);
}

std::vector<PatchSoftwareTitleConfiguration> PatchComplianceService::list(std::stop_token stop) const {
    return fetch<std::vector<PatchSoftwareTitleConfiguration>>("", {}, stop);
}

PatchSoftwareTitleConfiguration PatchComplianceService::get(std::string_view id, std::stop_token stop) const {
    return fetch<PatchSoftwareTitleConfiguration>("/" + Endpoint::pathSegment(id), {}, stop);
}

PatchSummary PatchComplianceService::summary(std::string_view id, std::stop_token stop) const {
    return fetch<PatchSummary>("/" + Endpoint::pathSegment(id) + "/patch-summary", {}, stop);
}

PatchReportPage PatchComplianceService::report(std::string_view id, std::int64_t page, std::int64_t pageSize,
                                               const std::optional<std::string>& filter,
                                               const std::optional<std::string>& sort, std::stop_token stop) const {
    const PageQuery query{page, pageSize, {}, filter, sort};
    return fetch<PatchReportPage>("/" + Endpoint::pathSegment(id) + "/patch-report", query.queryItems(), stop);
}

std::vector<PatchReport> PatchComplianceService::fullReport(std::string_view id, std::int64_t pageSize,
                                                            const std::optional<std::string>& filter,
                                                            const std::optional<std::string>& sort,
                                                            std::stop_token stop) const {
    // A page size below 1 would make the page count below divide by zero or come out negative.
    if (pageSize < 1) throw std::invalid_argument("the page size must be at least 1");
    PatchReportPage first = report(id, 0, pageSize, filter, sort, stop);
    // Counted once, so a server that changes its count cannot keep us paging.
    const std::int64_t pages = first.totalCount <= 0 ? 1 : (first.totalCount - 1) / pageSize + 1;
    std::vector<PatchReport> rows = std::move(first.results);
    // An empty first page ends the walk without further requests.
    if (rows.empty()) return rows;
    const PatchReport firstRow = rows.front();
    for (std::int64_t page = 1; page < pages; ++page) {
        PatchReportPage next = report(id, page, pageSize, filter, sort, stop);
        // The walk ends early on an empty page, or on a page that starts with the first row again,
        // as a server ignoring the page number would send.
        if (next.results.empty() || next.results.front() == firstRow) break;
        rows.insert(rows.end(), std::make_move_iterator(next.results.begin()),
                    std::make_move_iterator(next.results.end()));
    }
    return rows;
}

}  // namespace brevor
