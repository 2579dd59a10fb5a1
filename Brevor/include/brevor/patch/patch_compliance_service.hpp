// Reads the patch management data of one Jamf Pro server: title
// configurations, one configuration, its summary and pages of its
// per-computer report, each on the "api/v3" path first and once more on
// "api/v2" only when the server answers 404. Read-only. A value holding the
// client; any number of threads may use it at once.
//
// Ids reach the path through Endpoint::pathSegment: "", "." and ".." throw
// std::invalid_argument and nothing is sent. APIError from the client passes
// through unchanged; a stop request surfaces as orlim::Cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/patch/patch_report.hpp"
#include "brevor/patch/patch_report_page.hpp"
#include "brevor/patch/patch_software_title_configuration.hpp"
#include "brevor/patch/patch_summary.hpp"
#include "brevor/transport/api_client.hpp"

namespace brevor {

class PatchComplianceService {
public:
    static constexpr std::int64_t kDefaultPageSize = 100;

    explicit PatchComplianceService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

    std::vector<PatchSoftwareTitleConfiguration> list(std::stop_token stop = {}) const;
    PatchSoftwareTitleConfiguration get(std::string_view id, std::stop_token stop = {}) const;
    PatchSummary summary(std::string_view id, std::stop_token stop = {}) const;
    // Query items "page", "page-size", then "filter" and "sort" when given
    // (an empty text is still sent); values passed through untouched.
    PatchReportPage report(std::string_view id, std::int64_t page, std::int64_t pageSize,
                           const std::optional<std::string>& filter = std::nullopt,
                           const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;

    // Every row of a report for the exports, page by page from page 0. Stops
    // at an empty page, after ceil(totalCount ÷ pageSize) pages as the first
    // page counts them, or at a page whose first row repeats the first page's
    // first row (a server that ignores "page"); that page is left out. Throws
    // std::invalid_argument for a page size under 1.
    std::vector<PatchReport> fullReport(std::string_view id, std::int64_t pageSize = kDefaultPageSize,
                                        const std::optional<std::string>& filter = std::nullopt,
                                        const std::optional<std::string>& sort = std::nullopt,
                                        std::stop_token stop = {}) const;

private:
    template <class T>
    T fetch(const std::string& suffix, std::vector<orlim::QueryItem> query, const std::stop_token& stop) const;

    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
