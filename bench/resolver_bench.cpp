// The device relationship resolver and the Classic policy service against the
// fake server: policiesAndProfiles(scopedToGroupId:) next to the floor of its
// requests and a bare libcurl loop sending the same requests eight at a time,
// and writing then reading back policies next to a bare libcurl loop sending
// the same requests one after another.
//
//   resolver_bench [--latency-ms N] [--policies N] [--profiles N] [--writes N]
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <orlim/http/curl_http_session.hpp>

#include "bench_support.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/relationships/device_relationship_resolver.hpp"
#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace {

using namespace velto::bench;
using velto::testing::FakeClassicCollections;
using ClassicKind = FakeClassicCollections::Kind;

// Count of targets missed across both benchmarks; `verdict` increments it and `main` prints it
// only when no exception occurred.
int g_notMet = 0;

// Returns the label for one target and counts a miss as a side effect, so each target must be
// checked through exactly one call or the final count is off.
const char* verdict(bool met) {
    if (!met) ++g_notMet;
    return met ? "met" : "NOT met";
}

// libcurl write callback: appends the `size * count` bytes of each chunk to the `std::string` set
// as `CURLOPT_WRITEDATA`. Returning the full byte count tells libcurl that everything was
// consumed; returning less would abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One libcurl handle with the headers the client sends.
class BareHandle {
public:
    // `m_headers` starts null, so the first `curl_slist_append` creates the list. The handle keeps
    // this list as its default headers for every GET.
    BareHandle(const std::string& token) : m_curl(curl_easy_init()) {
        m_headers = curl_slist_append(m_headers, ("Authorization: Bearer " + token).c_str());
        m_headers = curl_slist_append(m_headers, "Accept: application/json");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, appendBody);
    }
    // The header list and the easy handle are owned by this object and released together here.
    ~BareHandle() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    // Copying is deleted because two copies would free the same handle and header list twice.
    BareHandle(const BareHandle&) = delete;
    BareHandle& operator=(const BareHandle&) = delete;

    // Setting `CURLOPT_HTTPGET` is needed because an earlier `post` left `POSTFIELDS` on the
    // handle, which would otherwise keep sending POSTs.
    std::string get(const std::string& url) {
        std::string body;
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        perform(url, body);
        return body;
    }
    // `CURLOPT_HTTPHEADER` replaces the whole list, so a temporary list is built with
    // `Content-Type` plus copies of the stored headers. The stored list is restored before the
    // temporary one is freed, so the handle never points at freed memory. `xml` must stay alive
    // until `perform` returns, because `POSTFIELDS` is passed as a pointer.
    std::string post(const std::string& url, const std::string& xml) {
        std::string body;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml");
        for (curl_slist* h = m_headers; h != nullptr; h = h->next) headers = curl_slist_append(headers, h->data);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, xml.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(xml.size()));
        perform(url, body);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_slist_free_all(headers);
        return body;
    }

private:
    // Points `WRITEDATA` at the caller's string so that `appendBody` fills it. Each call starts
    // from an empty body, so replies never mix.
    void perform(const std::string& url, std::string& body) {
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(m_curl);
    }

    CURL* m_curl;
    curl_slist* m_headers = nullptr;
};

// GETs every url, eight at a time, each thread on its own handle.
void fetchEightAtATime(const std::vector<std::string>& urls, const std::string& token) {
    // Workers share one counter, and each `next++` claims a unique index, so every url is fetched
    // once. For example, with 10 urls the eight workers first claim 0 to 7; two of them then take
    // 8 and 9, and every later claim is 10 or more, which ends each loop.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        // The lambda captures by reference, which is sound only because every worker is joined
        // before the function returns.
        workers.emplace_back([&] {
            BareHandle handle(token);
            for (std::size_t at = next++; at < urls.size(); at = next++) handle.get(urls[at]);
        });
    }
    for (auto& worker : workers) worker.join();
}

std::vector<std::string> detailUrls(const std::string& base, const std::string& listBody, const char* listKey,
                                    const char* path) {
    std::vector<std::string> urls;
    const nlohmann::json list = nlohmann::json::parse(listBody);
    for (const auto& entry : list.at(listKey)) {
        urls.push_back(base + path + "/id/" + std::to_string(entry["id"].get<long long>()));
    }
    return urls;
}

// A scope that targets only the computer group with this id; every other target list is empty.
nlohmann::json scope(long long group) {
    return {{"all_computers", false},
            {"computers", nlohmann::json::array()},
            {"computer_groups", {{{"id", group}, {"name", "Group " + std::to_string(group)}}}},
            {"buildings", nlohmann::json::array()},
            {"departments", nlohmann::json::array()}};
}

void benchScopes(velto::testing::FakeJamfServer& server, FakeClassicCollections& classic,
                 const std::shared_ptr<const brevor::APIClient>& api, const std::string& token, int policies,
                 int profiles, int latencyMs) {
    // Policies cycle through groups 0 to 9 by `i % 10`, so group 3 gets policies 3, 13, 23 and so
    // on. With the default 2000 policies, that is 200 scoped.
    for (int i = 0; i < policies; ++i) {
        classic.add(ClassicKind::policies,
                    {{"general",
                      {{"name", "Policy " + std::to_string(i)},
                       {"enabled", true},
                       {"frequency", "Ongoing"},
                       {"trigger_checkin", true},
                       {"trigger_enrollment_complete", false},
                       {"trigger_login", false},
                       {"trigger_network_state_changed", false},
                       {"trigger_startup", false}}},
                     {"scope", scope(i % 10)},
                     {"package_configuration", {{"packages", {{{"id", i}, {"name", "pkg"}}}}}}});
    }
    for (int i = 0; i < profiles; ++i) {
        // The 2048-byte payload string gives each profile detail reply a realistic size.
        classic.add(ClassicKind::osxConfigurationProfiles,
                    {{"general", {{"name", "Profile " + std::to_string(i)}, {"payloads", std::string(2048, 'p')}}},
                     {"scope", scope(i % 10)}});
    }
    brevor::DeviceRelationshipResolver resolver(api);
    auto start = Clock::now();
    // Only group "3" is resolved, and the elapsed time is measured around this single call.
    const auto result = resolver.policiesAndProfiles("3");
    const double resolverWall = secondsSince(start);

    const std::string base = server.baseUrl() + "/";
    start = Clock::now();
    {
        BareHandle handle(token);
        // The bare loop makes the same requests: one list request per collection, then every
        // detail fetched eight at a time, with policies before profiles.
        fetchEightAtATime(detailUrls(base, handle.get(base + "JSSResource/policies"), "policies", "JSSResource/policies"),
                          token);
        fetchEightAtATime(detailUrls(base, handle.get(base + "JSSResource/osxconfigurationprofiles"),
                                     "os_x_configuration_profiles", "JSSResource/osxconfigurationprofiles"),
                          token);
    }
    const double bareWall = secondsSince(start);
    // The ideal time: two list requests plus one detail per object, each costing one reply delay,
    // spread over eight parallel requests. With the defaults, (2 + 2000 + 500) × 10 ms / 8 ≈ 3.13
    // s.
    const double floor = (2.0 + policies + profiles) * latencyMs / 1000.0 / 8.0;

    std::printf("policiesAndProfiles(scopedToGroupId:) over %d policies and %d profiles at %d ms latency: "
                "%zu policies and %zu profiles scoped\n",
                policies, profiles, latencyMs, result.policies.size(), result.profiles.size());
    std::printf("  wall: resolver %.2f s, request floor %.2f s (%.2fx), bare libcurl loop 8 at a time %.2f s\n",
                resolverWall, floor, resolverWall / floor, bareWall);
    const double ratio = resolverWall / bareWall;
    // The resolver passes if it is at most 15% slower than the bare loop.
    std::printf("  resolver / bare loop: %.2fx (target <= 1.15x) %s\n", ratio, verdict(ratio <= 1.15));
}

void benchWrites(velto::testing::FakeJamfServer& server, const std::shared_ptr<const brevor::APIClient>& api,
                 const std::string& token, int writes) {
    brevor::PolicyService service(api);
    auto writeOf = [](const std::string& name) {
        brevor::PolicyGeneralWrite write;
        write.name = name;
        write.enabled = true;
        write.frequency = "Once per computer";
        write.categoryName = "R&D";
        return write;
    };
    const brevor::ClassicAPIScopeWrite scopeWrite{false, {1, 2}, {3}, {}, {}};
    std::size_t readBack = 0;
    auto start = Clock::now();
    for (int i = 0; i < writes; ++i) {
        // `create` returns the new id. A read-back counts only when `get` returns a policy
        // carrying that same id.
        const std::int64_t id = service.create(writeOf("Written " + std::to_string(i)), scopeWrite);
        readBack += service.get(id).general.id == id ? 1 : 0;
    }
    const double serviceWall = secondsSince(start);

    const std::string base = server.baseUrl() + "/JSSResource/policies/id/";
    std::size_t bareReadBack = 0;
    BareHandle handle(token);
    start = Clock::now();
    for (int i = 0; i < writes; ++i) {
        // The bare loop posts the same XML that `PolicyService` builds from the same write, so
        // both sides send identical bodies.
        const std::string reply = handle.post(base + "0", writeOf("Bare " + std::to_string(i)).xmlData(scopeWrite));
        const auto open = reply.find("<id>");
        // Takes the text between the first `<id>` and `</id>`. For example, in
        // `"<policy><id>42</id></policy>"`, `open` is 8, the substring starts at 12, and its
        // length is 14 − 8 − 4 = 2, giving `"42"`.
        const std::string id = reply.substr(open + 4, reply.find("</id>") - open - 4);
        // The bare side counts any non-empty reply as a read-back; it does not compare ids the way
        // the service loop does.
        bareReadBack += handle.get(base + id).empty() ? 0 : 1;
    }
    const double bareWall = secondsSince(start);

    std::printf("writing then reading back %d policies: %zu read back by the service, %zu by the bare loop\n", writes,
                readBack, bareReadBack);
    const double ratio = serviceWall / bareWall;
    // The service passes if it is at most 20% slower than the bare loop.
    std::printf("  wall: PolicyService %.2f s, bare libcurl loop %.2f s, ratio %.2fx (target <= 1.2x) %s\n",
                serviceWall, bareWall, ratio, verdict(ratio <= 1.2));
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults used when an option is absent.
    int latencyMs = 10, policies = 2000, profiles = 500, writes = 1000;
    const char* usage = "usage: resolver_bench [--latency-ms N] [--policies N] [--profiles N] [--writes N]";
    if (!readOptions(argc, argv,
                     {{"--latency-ms", true, [&](const char* v) { latencyMs = std::atoi(v); }},
                      {"--policies", true, [&](const char* v) { policies = std::atoi(v); }},
                      {"--profiles", true, [&](const char* v) { profiles = std::atoi(v); }},
                      {"--writes", true, [&](const char* v) { writes = std::atoi(v); }}},
                     usage)) {
        return 2;
    }
    // `atoi` returns 0 for text that is not a number, so such input fails here. Requiring a
    // latency of at least 1 also keeps the request floor, which is used as a divisor, above zero.
    if (latencyMs < 1 || policies < 1 || profiles < 1 || writes < 1) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    warnIfUnoptimised();
    // Must run before any easy handle is created and before the worker threads start.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A per-process folder under the temp directory, given to `APIClient` and removed after the
    // benchmarks even when one of them throws.
    const auto root = std::filesystem::temp_directory_path() / ("resolver_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    int status = 0;
    try {
        velto::testing::FakeJamfServer::Options options;
        // The fake server delays every reply by this amount, which is the latency the request
        // floor assumes.
        options.replyDelay = std::chrono::milliseconds(latencyMs);
        velto::testing::FakeJamfServer server(options);
        FakeClassicCollections classic(server);
        auto session = std::make_shared<orlim::CurlHttpSession>();
        auto tokens = std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                                  [&server] { return server.clientSecret(); });
        auto api = std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, root);
        // One token is fetched up front and shared with the bare handles, so both sides send the
        // same `Authorization` header.
        const std::string token = tokens->validToken();
        benchScopes(server, classic, api, token, policies, profiles, latencyMs);
        benchWrites(server, api, token, writes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "resolver_bench: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(root);
    // The summary is printed only on success; on an exception the program exits with status 1 and
    // no summary.
    if (status == 0) std::printf("%d targets not met\n", g_notMet);
    return status;
}
