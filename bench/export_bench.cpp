// The folder export against the fake server: 2,000 objects spread over the
// seven categories, each request held back by the server's latency, next to
// the request floor of the same run: the requests the export made, each
// taking the latency, divided by how many it had in flight at once (one, two
// for a static group's record and members). A bare libcurl loop over the
// same server measures what one request really costs, for reference.
//
//   export_bench [--latency-ms N] [--objects N] [--root FOLDER]
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <orlim/http/curl_http_session.hpp>
#include <orlim/serial_executor.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "brevor/export/backup_export_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/packages/package_json.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace {

using namespace velto::bench;
using velto::testing::FakeClassicCollections;
using velto::testing::FakeJamfCollections;
using Kind = FakeJamfCollections::Kind;

// Shared by the ratio check in main and the summary printed at the end; each call with a pass or
// miss gives the text printed beside that line.
velto::bench::Verdicts verdict;

// libcurl write callback: returning size * count tells libcurl every byte was taken, so the reply
// body is dropped without the transfer being ended as failed.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Fills the seven categories with `objects` in all, as evenly as they go.
void populate(int objects, FakeJamfCollections& collections, velto::testing::FakeJamfGroups& groups,
              FakeClassicCollections& classic) {
    // A 1 KiB body for scripts, profiles and extension attributes, so those objects carry a
    // payload and not just a name.
    const std::string contents(1024, '#');
    for (int i = 0; i < objects; ++i) {
        const std::string name = "object " + std::to_string(i);
        // The remainder by seven deals the objects round-robin over the categories. With 2,000
        // objects (7 × 285 + 5), indexes 1995 to 1999 fall on cases 0 to 4, so those five
        // categories get 286 each and packages and extension attributes get 285.
        switch (i % 7) {
            case 0:
                groups.addSmartGroup(orlim::Json{
                    {"name", name},
                    {"criteria", {{{"name", "Operating System Version"}, {"priority", 0}, {"andOr", "and"},
                                   {"searchType", "like"}, {"value", "15."}}}}});
                break;
            case 1:
                // Static groups carry assignments, which the export fetches beside the group's
                // record and which the request count in main treats as overlapped.
                groups.addStaticGroup(orlim::Json{{"name", name}, {"assignments", {"1", "2", "3"}}});
                break;
            case 2:
                classic.add(FakeClassicCollections::Kind::policies,
                            orlim::Json{{"general",
                                         {{"name", name}, {"enabled", true}, {"frequency", "Ongoing"},
                                          {"trigger_checkin", true}, {"trigger_enrollment_complete", false},
                                          {"trigger_login", false}, {"trigger_network_state_changed", false},
                                          {"trigger_startup", false}}}});
                break;
            case 3: {
                brevor::Script script;
                script.name = name;
                script.scriptContents = contents;
                collections.add(Kind::scripts, brevor::JsonCoding<brevor::Script>::encode(script));
                break;
            }
            case 4:
                classic.add(FakeClassicCollections::Kind::osxConfigurationProfiles,
                            orlim::Json{{"general", {{"name", name}, {"payloads", "<plist>" + contents + "</plist>"}}}});
                break;
            case 5: {
                brevor::Package package;
                package.packageName = name;
                package.fileName = name + ".pkg";
                collections.add(Kind::packages, brevor::JsonCoding<brevor::Package>::encode(package));
                break;
            }
            default: {
                brevor::ComputerExtensionAttribute attribute;
                attribute.name = name;
                attribute.scriptContents = contents;
                collections.add(Kind::extensionAttributes,
                                brevor::JsonCoding<brevor::ComputerExtensionAttribute>::encode(attribute));
            }
        }
    }
}

// Seconds per GET of one object, sent one after another on one connection.
double bareRequestSeconds(const velto::testing::FakeJamfServer& server, const std::string& token, int count) {
    // One easy handle is reused for every request, so libcurl can keep the connection open. The
    // loop then measures the cost of a request rather than of connecting.
    CURL* curl = curl_easy_init();
    const std::string url = server.baseUrl() + "/api/v1/scripts/1";
    const std::string authorization = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // Only the request loop is timed and the total is divided by count. With the 200 requests main
    // asks for at 10 ms latency, that is about 2 s in all and 10 ms each.
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) curl_easy_perform(curl);
    const double seconds = secondsSince(start) / count;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    warnIfUnoptimised();
    // Without flags the run uses 10 ms of latency and 2,000 objects.
    const int latencyMs = intArgument(argc, argv, "--latency-ms", 10);
    const int objects = intArgument(argc, argv, "--objects", 2000);
    const std::filesystem::path root = rootArgument(argc, argv, "export_bench");
    std::filesystem::create_directories(root);
    // libcurl's global setup must come before any handle is made, including the one inside
    // CurlHttpSession.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        velto::testing::FakeJamfServer::Options options;
        // The delay is applied to every reply, so each request costs at least latencyMs.
        options.replyDelay = std::chrono::milliseconds(latencyMs);
        velto::testing::FakeJamfServer server(options);
        FakeJamfCollections collections(server);
        velto::testing::FakeJamfGroups groups(server);
        FakeClassicCollections classic(server, &groups);
        populate(objects, collections, groups, classic);

        // The token manager and the API client share one HTTP session. The secret is read through
        // a lambda that refers to server, which lives until the end of this block.
        auto session = std::make_shared<orlim::CurlHttpSession>();
        auto tokens = std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                                  [&server] { return server.clientSecret(); });
        auto client = std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, root);
        orlim::SerialExecutor mainThread;
        brevor::BackupExportService service(client, mainThread);

        // Clearing here means the requests counted below are only those made from this point, by
        // the export and its token requests.
        server.clearRequests();
        const auto start = Clock::now();
        std::vector<std::pair<std::string, Clock::time_point>> marks;
        const brevor::BackupExportResult result = service.exportAll(
            "Bench", root / "exports", [&](const std::string& label, const brevor::BackupExportCategoryStatus& status) {
                // A start pushes a mark. Any other status closes the most recent mark, so each
                // category's finish must follow its own start with nothing recorded in between.
                if (status.kind == brevor::BackupExportCategoryStatus::Kind::inProgress) {
                    marks.emplace_back(label, Clock::now());
                } else {
                    // The elapsed time is in milliseconds, so ms / 1000 prints seconds. The max
                    // with 1 keeps an empty category from dividing by zero.
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - marks.back().second).count();
                    std::printf("  %-22s %4d objects in %6.2f s, %.2f ms each\n", label.c_str(), status.exported + status.failed, ms / 1000,
                                ms / std::max(1, status.exported + status.failed));
                }
            });
        const double exportSeconds = secondsSince(start);

        // A static group's members travel beside its record, so they add no wait.
        std::size_t requests = 0, overlapped = 0;
        // Counting runs over every request the server logged since the clear. A path under the
        // classic computer group endpoint counts as overlapped.
        for (const auto& request : server.requests()) {
            ++requests;
            if (request.path().starts_with("/JSSResource/computergroups/id/")) ++overlapped;
        }
        const std::size_t sequential = requests - overlapped;
        // Concurrency is all requests over those that had to wait. For example, 3,000 requests
        // with 286 overlapped gives 2,714 sequential and a concurrency of 3000 / 2714 ≈ 1.105.
        const double concurrency = static_cast<double>(requests) / static_cast<double>(sequential);
        // The concurrency cancels out, so the floor is sequential × latency. In the example, 2,714
        // × 10 ms gives 27.14 s.
        const double floorSeconds = static_cast<double>(requests) * latencyMs / 1000.0 / concurrency;
        // A ratio above 1 is time spent beyond waiting on the server.
        const double ratio = exportSeconds / floorSeconds;

        const auto issued = server.issuedTokens();
        // The bare loop reuses the newest token the export was issued. If no token was issued, the
        // bare cost is reported as 0.
        const double bare = issued.empty() ? 0 : bareRequestSeconds(server, issued.back(), 200);

        std::printf("folder export of %d objects in 7 categories at %d ms latency: %s\n", objects, latencyMs,
                    result.summary().c_str());
        std::printf("  requests: %zu (%zu of them beside another), concurrency %.2f\n", requests, overlapped,
                    concurrency);
        std::printf("  bare libcurl GET on the same server: %.2f ms per request (latency %d ms)\n", bare * 1000,
                    latencyMs);
        std::printf("  wall: export %.2f s, request floor %.2f s, ratio %.3fx (target <= 1.10x) %s\n", exportSeconds,
                    floorSeconds, ratio, verdict(ratio <= 1.10 && result.succeeded()));
        std::printf("  per object beyond the floor: %.0f us; peak memory %.1f MB\n",
                    (exportSeconds - floorSeconds) / objects * 1e6, peakMegabytes());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "export_bench: %s\n", error.what());
        // On an exception the scratch folder is still removed and the run exits with 1, skipping
        // the libcurl cleanup and the summary.
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    curl_global_cleanup();
    // The summary gathers every verdict given during the run; the exit code below is 0 whatever it
    // says.
    verdict.printSummary("export_bench");
    return 0;
}
