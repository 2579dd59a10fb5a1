// Patch management on a FakeJamfServer: the patch software title
// configurations under "api/v3" and "api/v2" (each version can be switched
// off, answering 404 as an older or newer server does), one configuration,
// its patch summary and its paged patch report. Report rows carry check-in
// dates with and without a fraction of a second; a switch makes every report
// page repeat page 0, as a server that ignores "page" does. All members are
// safe to call from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

class FakePatchRoutes {
public:
    static constexpr std::string_view kV3Path = "/api/v3/patch-software-title-configurations";
    static constexpr std::string_view kV2Path = "/api/v2/patch-software-title-configurations";

    // Adds the routes to `server`, which must outlive this.
    explicit FakePatchRoutes(FakeJamfServer& server);
    ~FakePatchRoutes();
    FakePatchRoutes(const FakePatchRoutes&) = delete;
    FakePatchRoutes& operator=(const FakePatchRoutes&) = delete;

    // A configuration with this id (served as the JSON object built from
    // it), its summary and `reportRows` rows made by reportRow.
    void addConfiguration(const std::string& id, const std::string& displayName, std::int64_t reportRows = 0);
    // Replaces one configuration's JSON, or the whole list reply, as given.
    void setConfigurationJson(const std::string& id, std::string json);
    void setListJson(std::optional<std::string> json);
    // Replaces a configuration's report rows (JSON objects).
    void setReportRows(const std::string& id, std::vector<std::string> rows);
    // The "totalCount" the report pages claim; nothing: the true count.
    void setClaimedTotalCount(std::optional<std::int64_t> count);
    // Every report page answers what page 0 would.
    void setPagesRepeat(bool repeat);
    // An API version that is off answers 404 on all its patch paths.
    void setVersionEnabled(int version, bool enabled);

    // Row `index` of a generated report: its check-in time has a fraction of
    // a second on odd rows and none on even ones.
    static std::string reportRow(std::int64_t index);
    // The summary JSON served for a configuration.
    static std::string summaryJson(const std::string& id, const std::string& displayName);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace velto::testing
