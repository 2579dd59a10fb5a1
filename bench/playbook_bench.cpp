// Playbook YAML reading and writing, next to bare libyaml measured in the
// same run on the same text:
//   decode   PlaybookYAML::decode of a 5,000-resource playbook (just under the
//            1 MiB that decode accepts) against a bare
//            yaml_parser_load of its text (target: <= 3x);
//   encode   PlaybookYAML::encode of that playbook against a bare
//            yaml_emitter_dump of a node tree of the same shape (target: <= 3x);
//   bomb     a few hundred bytes of nested aliases refused (targets: under
//            100 ms, peak memory under 50 MB);
//   anchors  a playbook of 100,000 anchors (`x: [&a0 v,&a1 v,…]`),
//   letters  a mebibyte of one-letter scalars (`x: [a,a,…]`),
//   aliases  the dearest anchors decode takes: 100 anchors, then 100,000
//            aliases of the last one, which libyaml finds after comparing
//            with the 99 before it,
//   nodes    the most nodes decode takes, as 26,213 bare resources that are
//            all read,
//   prefix   a 100,000-byte %TAG prefix on 5,000 tagged nodes,
//   tagdirs  66,000 %TAG directives, and
//   longkey  a 661,526-byte text that 43,000 mappings take as their key;
//            each decoded or refused against the decode of the 5,000-resource
//            playbook whatever --resources says, both in a fresh process (targets: <= 3x, peak memory
//            under 64 MB; aliases and nodes must decode);
//   apply    PlaybookRunner::run of mixed resources against the fake server
//            answering each request after --latency-ms, a first run that
//            creates them all and a rerun that finds them unchanged, each
//            against its request floor: the runner sends one request at a
//            time, so requests x latency (target: <= 1.10x).
//
//   playbook_bench [--resources N] [--rounds N] [--apply N] [--latency-ms N]

#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <orlim/http/curl_http_session.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "brevor/playbooks/playbook_runner.hpp"
#include "brevor/playbooks/playbook_yaml.hpp"
#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace {

using brevor::Playbook;
using brevor::PlaybookResource;
using velto::bench::Clock;
using velto::bench::millisecondsSince;

velto::bench::Verdicts verdict;

PlaybookResource resource(int n) {
    const std::string name = "Resource " + std::to_string(n);
    switch (n % 6) {
        case 0: {
            brevor::PlaybookSmartGroup group(name, "Macs of team " + std::to_string(n % 40));
            group.criteria = std::vector<brevor::PlaybookSmartGroupCriterion>{
                {"Operating System Version", "like", "14."}};
            return group;
        }
        case 1:
            return brevor::PlaybookPolicy(name, true, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, "Ongoing", "Apps");
        case 2:
            return brevor::PlaybookScript(name, "Sets the computer name from the fourth parameter", std::nullopt, brevor::Script::Priority::after,
                                          "Maintenance", std::nullopt, "#!/bin/sh\necho \"$4\"\n");
        case 3:
            return brevor::PlaybookConfigurationProfile(name, "Wi-Fi settings for the office network", "Install Automatically", false,
                                                        "computer");
        case 4: {
            brevor::PlaybookComputerExtensionAttribute attribute(name, "Health");
            attribute.popupMenuChoices = std::vector<std::string>{"Good", "Fair", "Poor"};
            return attribute;
        }
        default:
            return brevor::PlaybookPackage(name, "Package-" + std::to_string(n) + ".pkg", 10, "Apps",
                                           "The suite every office Mac installs at enrolment");
    }
}

Playbook benchPlaybook(int count) {
    std::vector<PlaybookResource> resources;
    for (int n = 0; n < count; ++n) {
        resources.push_back(resource(n));
    }
    return Playbook("Bench", "A playbook of many resources", std::nullopt, std::move(resources));
}

// The best of `rounds` timings of `work`, in milliseconds, after one untimed
// run, so that neither side of a comparison in this process pays alone for
// first touching its memory.
template <class Work>
double best(int rounds, Work work) {
    work();
    double result = 1e300;
    for (int i = 0; i < rounds; ++i) {
        result = std::min(result, work());
    }
    return result;
}

int appendToString(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

bool load(const std::string& text, yaml_document_t& document) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const bool ok = yaml_parser_load(&parser, &document) != 0;
    yaml_parser_delete(&parser);
    return ok;
}

std::string aliasBomb() {
    std::string yaml = "name: p\nresources: []\nl0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level < 9; ++level) {
        yaml += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) {
            yaml += (i > 0 ? ", *l" : "*l") + std::to_string(level - 1);
        }
        yaml += "]\n";
    }
    return yaml;
}

// One decode of `text` in a child forked from this process, so that every
// run starts from the same heap and touches its memory for the first time, as
// a host that decodes one file does. Rounds in one process gave figures that
// depended on the allocator's history: glibc hands a large decode's memory
// back or keeps it depending on the sizes freed before, a round that faults
// its pages in again costs several times one that reuses them, and the
// baseline, decoded later in a grown heap, always reused them.
struct ChildRun {
    double ms = 0;
    double peak = 0;  // the child's peak memory, the parent's own included
    std::string outcome;
};

ChildRun decodeInChild(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        ::close(fds[0]);
        const auto start = Clock::now();
        std::string outcome;
        try {
            const Playbook playbook = brevor::PlaybookYAML::decode(text);
            outcome = "decoded, " + std::to_string(playbook.resources.size()) + " resources";
        } catch (const brevor::PlaybookYAMLError& error) {
            outcome = "refused (" + error.message() + ")";
        } catch (const std::exception& error) {
            outcome = std::string("failed (") + error.what() + ")";
        }
        const double figures[] = {millisecondsSince(start), velto::bench::peakMegabytes()};
        const bool written = ::write(fds[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) &&
                             ::write(fds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    double figures[2];
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.size() < sizeof figures) {
        std::fprintf(stderr, "playbook_bench: the decoding child failed\n");
        std::exit(1);
    }
    std::memcpy(figures, reply.data(), sizeof figures);
    return {figures[0], figures[1], reply.substr(sizeof figures)};
}

// The best time of `rounds` children and the highest peak.
ChildRun bestInChildren(int rounds, const std::string& text) {
    ChildRun best = decodeInChild(text);
    for (int i = 1; i < rounds; ++i) {
        const ChildRun run = decodeInChild(text);
        best.ms = std::min(best.ms, run.ms);
        best.peak = std::max(best.peak, run.peak);
    }
    return best;
}

struct Hostile {
    Hostile(const char* label, std::string text, bool mustDecode = false)
        : label(label), text(std::move(text)), mustDecode(mustDecode) {}

    const char* label;
    std::string text;
    bool mustDecode = false;
    ChildRun run;
};

std::string head() { return "name: hostile\nresources: []\n"; }

std::string manyAnchors() {
    std::string yaml = head() + "x: [";
    for (int i = 0; i < 100'000; ++i) {
        yaml += (i > 0 ? ",&a" : "&a") + std::to_string(i) + " v";
    }
    return yaml + "]\n";
}

std::string oneLetterScalars() {
    std::string yaml = head() + "x: [a";
    while (yaml.size() + 4 <= 1024 * 1024) {
        yaml += ",a";
    }
    return yaml + "]\n";
}

std::string aliasesOfTheLastAnchor() {
    std::string yaml = head() + "x: [";
    for (int i = 0; i < 100; ++i) {
        yaml += (i > 0 ? ",&a" : "&a") + std::to_string(i) + " v";
    }
    yaml += "]\ny: [*a99";
    for (int i = 1; i < 100'000; ++i) {
        yaml += ",*a99";
    }
    return yaml + "]\n";
}

// 131,070 of the 131,072 nodes decode takes: the document's 5 and 5 for each
// resource.
std::string bareResources() {
    std::string yaml = "name: hostile\nresources:\n";
    for (int i = 0; i < 26'213; ++i) {
        yaml += "- {type: policy, name: r" + std::to_string(i) + "}\n";
    }
    return yaml;
}

std::string tagPrefixOnManyNodes() {
    std::string yaml = "%TAG !e! tag:" + std::string(100'000, 'x') + "\n---\n" + head() + "j: [!e!a a";
    for (int i = 1; i < 5000; ++i) {
        yaml += ",!e!a a";
    }
    return yaml + "]\n";
}

std::string manyTagDirectives() {
    std::string yaml;
    for (int i = 0; i < 66'000; ++i) {
        yaml += "%TAG !a" + std::to_string(i) + "! x\n";
    }
    return yaml + "---\n" + head();
}

std::string oneLongKeyInManyMappings() {
    std::string yaml = head() + "k: &k " + std::string(661'526, 'x') + "\nm: [{*k : 1}";
    for (int i = 1; i < 43'000; ++i) {
        yaml += ",{*k : 1}";
    }
    return yaml + "]\n";
}

void printHostile(const Hostile& hostile, double decodeMs) {
    std::printf("%-8s %.2f MB: %s\n", hostile.label, static_cast<double>(hostile.text.size()) / 1e6,
                hostile.run.outcome.c_str());
    const bool outcome = !hostile.mustDecode || hostile.run.outcome.starts_with("decoded");
    std::printf("%-8s %8.2f ms   decode %8.1f ms   %.2fx (target <= 3x%s) %s\n", hostile.label, hostile.run.ms,
                decodeMs, hostile.run.ms / decodeMs, hostile.mustDecode ? ", decoded" : "",
                verdict(outcome && hostile.run.ms <= 3 * decodeMs));
    std::printf("%-8s peak memory %.1f MB (target < 64 MB) %s\n", hostile.label, hostile.run.peak,
                verdict(hostile.run.peak < 64));
}

// Runs `playbook` once, timed, and prints it against its request floor.
void benchRun(const char* label, velto::testing::FakeJamfServer& server, const brevor::PlaybookRunner& runner,
              const Playbook& playbook, const std::string& expectedSummary, int latencyMs) {
    server.clearRequests();
    const auto start = Clock::now();
    const brevor::PlaybookRunResult result = runner.run(playbook, false);
    const double seconds = velto::bench::secondsSince(start);
    const std::size_t requests = server.requests().size();
    const double floor = static_cast<double>(requests) * latencyMs / 1000.0;
    const bool expected = result.summary() == expectedSummary;
    if (!expected) {
        std::printf("apply    %s: %s (expected %s)\n", label, result.summary().c_str(), expectedSummary.c_str());
    }
    std::printf("apply    %-9s %zu resources, %zu requests: %6.2f s   request floor %6.2f s   %.3fx "
                "(target <= 1.10x) %s\n",
                label, playbook.resources.size(), requests, seconds, floor, seconds / floor,
                verdict(expected && seconds <= 1.10 * floor));
}

void benchApply(int count, int latencyMs) {
    velto::testing::FakeJamfServer::Options options;
    options.replyDelay = std::chrono::milliseconds(latencyMs);
    velto::testing::FakeJamfServer server(options);
    velto::testing::FakeJamfCollections collections(server);
    velto::testing::FakeJamfGroups groups(server);
    velto::testing::FakeClassicCollections classic(server, &groups);
    const auto uploads = std::filesystem::temp_directory_path() / ("playbook_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(uploads);
    {
        auto session = std::make_shared<orlim::CurlHttpSession>();
        auto tokens = std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                                  [&server] { return server.clientSecret(); });
        const brevor::PlaybookRunner runner(
            std::make_shared<brevor::APIClient>(server.baseUrl(), tokens, session, uploads));
        std::vector<PlaybookResource> resources;
        for (int n = 0; n < count; ++n) {
            resources.push_back(resource(n));
        }
        const Playbook playbook("Apply", std::nullopt, std::nullopt, std::move(resources));
        std::printf("apply    %d mixed resources at %d ms a request\n", count, latencyMs);
        benchRun("first run", server, runner, playbook, std::to_string(count) + " created", latencyMs);
        benchRun("rerun", server, runner, playbook, std::to_string(count) + " unchanged", latencyMs);
    }
    std::filesystem::remove_all(uploads);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 5000;
    int rounds = 15;
    int apply = 500;
    int latencyMs = 10;
    if (!velto::bench::readOptions(
            argc, argv,
            {{"--resources", true, [&](const char* v) { count = std::atoi(v); }},
             {"--rounds", true, [&](const char* v) { rounds = std::max(1, std::atoi(v)); }},
             {"--apply", true, [&](const char* v) { apply = std::max(1, std::atoi(v)); }},
             {"--latency-ms", true, [&](const char* v) { latencyMs = std::max(1, std::atoi(v)); }}},
            "usage: playbook_bench [--resources N] [--rounds N] [--apply N] [--latency-ms N]")) {
        return 2;
    }
    velto::bench::warnIfUnoptimised();

    // The bomb first, so that the peak memory is its own.
    const std::string bomb = aliasBomb();
    const auto bombStart = Clock::now();
    bool refused = false;
    try {
        brevor::PlaybookYAML::decode(bomb);
    } catch (const brevor::PlaybookYAMLError&) {
        refused = true;
    }
    const double bombMs = millisecondsSince(bombStart);
    const double bombPeak = velto::bench::peakMegabytes();
    std::printf("bomb     %zu bytes, 10^9 nodes expanded: %s in %.2f ms (target < 100 ms) %s\n", bomb.size(),
                refused ? "refused" : "ACCEPTED", bombMs, verdict(refused && bombMs < 100));
    std::printf("bomb     peak memory %.1f MB (target < 50 MB) %s\n", bombPeak, verdict(bombPeak < 50));

    Hostile hostile[] = {{"anchors", manyAnchors()},
                         {"letters", oneLetterScalars()},
                         {"aliases", aliasesOfTheLastAnchor(), true},
                         {"nodes", bareResources(), true},
                         {"prefix", tagPrefixOnManyNodes()},
                         {"tagdirs", manyTagDirectives()},
                         {"longkey", oneLongKeyInManyMappings()}};

    const Playbook playbook = benchPlaybook(count);
    const std::string text = brevor::PlaybookYAML::encode(playbook);
    std::printf("playbook %d resources, %.2f MB of YAML\n", count, static_cast<double>(text.size()) / 1e6);

    // The hostile texts and their baseline each in fresh processes, before
    // this process decodes anything. The baseline is the largest real-shaped
    // playbook, not a smaller one that --resources asks for.
    constexpr int kBaselineResources = 5000;
    const std::string baseline =
        count == kBaselineResources ? text : brevor::PlaybookYAML::encode(benchPlaybook(kBaselineResources));
    const ChildRun fresh = bestInChildren(rounds, baseline);
    if (fresh.outcome != "decoded, " + std::to_string(kBaselineResources) + " resources") {
        std::fprintf(stderr, "decode in a fresh process: %s\n", fresh.outcome.c_str());
        return 1;
    }
    for (Hostile& h : hostile) {
        h.run = bestInChildren(rounds, h.text);
    }

    const double bareLoad = best(rounds, [&] {
        yaml_document_t document;
        const auto start = Clock::now();
        if (!load(text, document)) {
            std::fprintf(stderr, "bare load failed\n");
            std::exit(1);
        }
        yaml_document_delete(&document);
        return millisecondsSince(start);
    });
    const double decode = best(rounds, [&] {
        const auto start = Clock::now();
        const Playbook back = brevor::PlaybookYAML::decode(text);
        const double ms = millisecondsSince(start);
        if (back.resources.size() != playbook.resources.size()) {
            std::fprintf(stderr, "decode lost resources\n");
            std::exit(1);
        }
        return ms;
    });
    std::printf("decode   %8.1f ms   bare yaml_parser_load %8.1f ms   %.2fx (target <= 3x) %s\n", decode, bareLoad,
                decode / bareLoad, verdict(decode <= 3 * bareLoad));
    std::printf("decode   %8.1f ms for %d resources in a fresh process, peak memory %.1f MB: the baseline of the "
                "hostile texts\n",
                fresh.ms, kBaselineResources, fresh.peak);
    for (const Hostile& h : hostile) {
        printHostile(h, fresh.ms);
    }

    const double bareDump = best(rounds, [&] {
        yaml_document_t document;
        load(text, document);  // untimed: the tree to dump
        std::string out;
        yaml_emitter_t emitter;
        yaml_emitter_initialize(&emitter);
        yaml_emitter_set_output(&emitter, appendToString, &out);
        const auto start = Clock::now();
        yaml_emitter_open(&emitter);
        yaml_emitter_dump(&emitter, &document);  // takes the document
        yaml_emitter_close(&emitter);
        const double ms = millisecondsSince(start);
        yaml_emitter_delete(&emitter);
        return ms;
    });
    const double encode = best(rounds, [&] {
        const auto start = Clock::now();
        const std::string out = brevor::PlaybookYAML::encode(playbook);
        const double ms = millisecondsSince(start);
        if (out.size() != text.size()) {
            std::fprintf(stderr, "encode differs\n");
            std::exit(1);
        }
        return ms;
    });
    std::printf("encode   %8.1f ms   bare yaml_emitter_dump %7.1f ms   %.2fx (target <= 3x) %s\n", encode, bareDump,
                encode / bareDump, verdict(encode <= 3 * bareDump));

    benchApply(apply, latencyMs);

    verdict.printSummary("playbook_bench");
    return 0;
}
