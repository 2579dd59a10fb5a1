// The write tools end to end through the tool server (HTTP, handler,
// registry, client) against the fake Jamf Pro server: update_script, which
// reads the script and writes it back, at a set latency next to the same GET
// and PUT sent by the organisation's client; and upload_package of a large
// file next to a bare multipart POST of the same file, streamed straight from
// it through the foundations' HTTP session to the same fake, with the peak
// memory the tool's upload adds.
//
//   tool_write_bench [--latency-ms L] [--calls N] [--upload-mib M] [--root FOLDER]
//     L: the fake's latency (default 10); N: update_script calls (default 200);
//     M: the upload's size (default 1024); FOLDER: on disk, for the file and the
//     multipart copy (default: the user's cache folder)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <brevor/scripts/script_service.hpp>
#include <brevor/transport/api_client.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/uuid.hpp>
#include <string>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <vector>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "toolserver/tool_server_host.hpp"

namespace {

using namespace velto::bench;
using velto::testing::FakeJamfCollections;
using velto::testing::FakeJamfServer;
using Kind = FakeJamfCollections::Kind;

Verdicts verdict;

// field comes without its colon, which is added for the prefix match; the kB figure is turned into
// MB.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

// Lets VmHWM start again from the current resident set.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Sorts a copy and takes index floor(p × (n−1)): 200 values at 0.99 give index 197 (0.99 × 199 =
// 197.01), and at 0.5 give index 99. Empty input gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The read-only tools followed by the write tools, so the host offers both.
std::vector<brevor::JamfTool> writeCatalogue() {
    auto tools = brevor::JamfToolCatalog::readOnlyTools();
    for (auto& tool : brevor::JamfToolCatalog::writeTools()) tools.push_back(std::move(tool));
    return tools;
}

// Success means result.isError is false; at throws when the key is absent.
bool succeeded(const orlim::Json& reply) {
    return !reply.at("result").at("isError").get<bool>();
}

void benchUpdateScript(brevor::testhost::ToolServerHost& host, FakeJamfCollections& collections, int calls,
                       int latencyMs) {
    // Both paths update this one record.
    const std::string id = collections.add(
        Kind::scripts, {{"name", "Clean up"}, {"priority", "AFTER"}, {"scriptContents", std::string(2000, 'x')}});
    const auto client = host.registry().apiClient(std::string("Acme"));
    // The baseline uses the registry's client for the same organisation.
    const brevor::ScriptService service(client);
    std::vector<double> tool, direct;
    int failures = 0;
    // With 200 calls, i starts at -20; those 20 warm-up timings are dropped below, though their
    // failures still count.
    for (int i = -calls / 10; i < calls; ++i) {  // the first tenth warms up
        // The notes change every iteration, and the tool writes them with a "!" added, so each PUT
        // carries a new value.
        const std::string notes = "run " + std::to_string(i);
        auto start = Clock::now();
        try {
            // The baseline makes the same two round trips as the tool: GET, change the notes, PUT.
            brevor::Script script = service.get(id);
            script.notes = notes;
            service.update(id, script);
        } catch (const std::exception&) {
            ++failures;
        }
        // A failed attempt's time is still recorded.
        const double directMs = millisecondsSince(start);
        start = Clock::now();
        if (!succeeded(host.call("update_script", {{"orgName", "Acme"}, {"id", id}, {"notes", notes + "!"}}))) {
            ++failures;
        }
        const double toolMs = millisecondsSince(start);
        if (i >= 0) {
            direct.push_back(directMs);
            tool.push_back(toolMs);
        }
    }
    std::printf("update_script end to end against the fake at %d ms latency, %d calls (GET then PUT)\n", latencyMs,
                calls);
    std::printf("  client GET + PUT (baseline): p50 %.2f ms, p99 %.2f ms\n", percentile(direct, 0.5),
                percentile(direct, 0.99));
    std::printf("  update_script tool call:     p50 %.2f ms, p99 %.2f ms\n", percentile(tool, 0.5),
                percentile(tool, 0.99));
    // Two round trips to the fake plus 2 ms: 22 ms at a 10 ms latency.
    const double limit = 2.0 * latencyMs + 2.0;
    std::printf("  tool p50 %.2f ms (target <= %.0f ms) %s\n", percentile(tool, 0.5), limit,
                verdict(percentile(tool, 0.5) <= limit));
    std::printf("  failures: %d (target 0) %s\n", failures, verdict(failures == 0));
}

// POSTs `file` as the "file" part of a multipart form, its bytes read
// straight from it: no copy, the least an upload can cost.
int bareMultipartPost(orlim::HttpSession& session, const std::string& url, const std::string& token,
                      const std::filesystem::path& file) {
    // A fresh random boundary for each call.
    const std::string boundary = "Boundary-" + orlim::Uuid::random().string();
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             file.filename().string() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const std::uint64_t size = std::filesystem::file_size(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Walks three segments in turn: the head, the file's bytes, then the tail.
    std::uint64_t offset = 0;  // into head + file + tail
    const std::uint64_t total = head.size() + size + tail.size();
    // Fills up to capacity and may span segments in one call: a 150-byte head and a capacity of
    // 16384 copy the head, then read file bytes into the rest.
    auto reader = [&](char* buffer, std::size_t capacity) -> std::size_t {
        std::size_t written = 0;
        while (written < capacity && offset < total) {
            if (offset < head.size()) {
                const std::size_t n = std::min<std::size_t>(capacity - written, head.size() - offset);
                std::copy_n(head.data() + offset, n, buffer + written);
                written += n;
                offset += n;
            } else if (offset < head.size() + size) {
                const ssize_t n = ::read(fd, buffer + written, capacity - written);
                // At end of file or on a read error, it gives back what it has written so far.
                if (n <= 0) return written;
                written += static_cast<std::size_t>(n);
                offset += static_cast<std::uint64_t>(n);
            } else {
                // The position within the tail.
                const std::size_t at = offset - head.size() - size;
                const std::size_t n = std::min<std::size_t>(capacity - written, tail.size() - at);
                std::copy_n(tail.data() + at, n, buffer + written);
                written += n;
                offset += n;
            }
        }
        return written;
    };
    orlim::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.add("Authorization", "Bearer " + token);
    request.headers.add("Accept", "application/json");
    request.headers.add("Content-Type", "multipart/form-data; boundary=" + boundary);
    // Declares total as the body's length and hands over reader as the source of its bytes.
    request.body = orlim::HttpBody::stream(total, reader);
    const orlim::HttpResponse response = session.send(request);
    ::close(fd);
    // The HTTP status, or -1 when the file could not be opened.
    return response.status;
}

void benchUpload(brevor::testhost::ToolServerHost& host, FakeJamfServer& fake, FakeJamfCollections& collections,
                 const std::filesystem::path& root, int mebibytes) {
    // The name matches the record's fileName.
    const auto file = root / "Bench App.pkg";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        // Writes M blocks of 1 MiB, with every 64th byte set from i and j, so the blocks differ
        // from one another.
        for (int i = 0; i < mebibytes; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 64) block[j] = static_cast<char>(i + j);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // A record that already has its file, so a failing run never deletes it.
    const std::string id = collections.add(Kind::packages, {{"packageName", "Bench"},
                                                            {"fileName", "Bench App.pkg"},
                                                            {"categoryId", "-1"},
                                                            {"priority", 10},
                                                            {"fillUserTemplate", false},
                                                            {"rebootRequired", false},
                                                            {"osInstall", false},
                                                            {"suppressUpdates", false},
                                                            {"suppressFromDock", false},
                                                            {"suppressEula", false},
                                                            {"suppressRegistration", false},
                                                            {"hashValue", "0"}});
    const auto client = host.registry().apiClient(std::string("Acme"));
    std::printf("upload_package of %d MiB next to a bare multipart POST of the same file to the same fake\n",
                mebibytes);

    orlim::CurlHttpSession session;
    // The last token the fake has issued, or an empty string when it has issued none.
    const std::string token = fake.issuedTokens().empty() ? std::string() : fake.issuedTokens().back();
    const std::string url = fake.baseUrl() + "/api/v1/packages/" + id + "/upload";
    // Twice each, alternating, the better of each kept: the page cache and the
    // machine's other work move single runs.
    double bare = 1e9, tool = 1e9, growth = 0;
    bool sameBytes = true;
    int failures = 0;
    // Each round times one bare upload and one tool upload; min keeps the better time of each.
    for (int round = 0; round < 2; ++round) {
        auto start = Clock::now();
        // Any 2xx counts as success; -1 / 100 is 0, so a file that cannot be opened counts as a
        // failure.
        if (bareMultipartPost(session, url, token, file) / 100 != 2) ++failures;
        bare = std::min(bare, secondsSince(start));
        // What the bare upload stored, compared below with what the tool stores.
        const auto byBare = collections.upload(id);

        // Read ahead of the reset, so growth is the peak during the tool's call minus the resident
        // set before it.
        const double before = statusMegabytes("VmRSS");
        resetPeakResident();
        start = Clock::now();
        if (!succeeded(host.call("upload_package", {{"orgName", "Acme"}, {"id", id}, {"fileURL", file.string()}}))) {
            ++failures;
        }
        tool = std::min(tool, secondsSince(start));
        growth = std::max(growth, statusMegabytes("VmHWM") - before);
        const auto byTool = collections.upload(id);
        // The same digest, and a length of M MiB: 1024 << 20 = 1,073,741,824 bytes.
        sameBytes = sameBytes && byBare && byTool && byBare->sha256 == byTool->sha256 &&
                    byTool->length == static_cast<std::uint64_t>(mebibytes) << 20;
    }
    // MB/s here is MiB divided by seconds.
    std::printf("  bare multipart POST (baseline): %.2f s, %.0f MB/s\n", bare, mebibytes / bare);
    std::printf("  upload_package tool call:       %.2f s, %.0f MB/s (the same bytes stored: %s)\n", tool,
                mebibytes / tool, sameBytes ? "yes" : "no");
    // At most 1.3: 13 s against a bare 10 s just meets it.
    std::printf("  tool vs bare POST %.2fx (target <= 1.30x) %s\n", tool / bare, verdict(tool / bare <= 1.3));
    std::printf("  peak memory growth during the tool's upload %.1f MB (target < 64 MB) %s\n", growth,
                verdict(growth < 64));
    std::printf("  failures: %d, bytes stored alike: %s (target 0, yes) %s\n", failures, sameBytes ? "yes" : "no",
                verdict(failures == 0 && sameBytes));
    // Only the source file is removed here; main removes the root folder.
    std::filesystem::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
    int latencyMs = 10, calls = 200, uploadMib = 1024;
    std::string rootText;
    const char* usage = "usage: tool_write_bench [--latency-ms L] [--calls N] [--upload-mib M] [--root FOLDER]";
    // Parse failures and out-of-range values exit with 2 before anything starts. A non-numeric
    // value reads as 0, which fails the calls and upload-mib checks, but a latency of 0 is
    // accepted.
    if (!readOptions(argc, argv,
                     {{"--latency-ms", true, [&](const char* v) { latencyMs = std::atoi(v); }},
                      {"--calls", true, [&](const char* v) { calls = std::atoi(v); }},
                      {"--upload-mib", true, [&](const char* v) { uploadMib = std::atoi(v); }},
                      {"--root", true, [&](const char* v) { rootText = v; }}},
                     usage) ||
        latencyMs < 0 || calls < 1 || uploadMib < 1) {
        return 2;
    }
    warnIfUnoptimised();
    // On disk: the multipart copy is as large as the file.
    const std::filesystem::path base =
        rootText.empty() ? brevor::APIClient::defaultUploadDirectory().parent_path() : std::filesystem::path(rootText);
    // A subfolder named after the process id, so runs at the same time get separate folders.
    const auto root = base / ("tool_write_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    try {
        FakeJamfServer::Options options;
        options.replyDelay = std::chrono::milliseconds(latencyMs);
        FakeJamfServer fake(options);
        FakeJamfCollections collections(fake);
        brevor::testhost::ToolServerHost host(writeCatalogue());
        host.addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        // Inside root, so removing root also removes the uploads.
        host.registry().setUploadDirectory(root / "uploads");
        benchUpdateScript(host, collections, calls, latencyMs);
        benchUpload(host, fake, collections, root, uploadMib);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tool_write_bench: %s\n", error.what());
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    verdict.printSummary("tool_write_bench");
    // Exits 1 when any target was missed.
    return verdict.missed() == 0 ? 0 : 1;
}
