// The JSON layer on hostile shapes of text.
// Long strings: a document with a string value of 256 KiB, whose long
// strings are read apart from the parser, against the same document with
// that string one byte shorter, which the parser reads whole; parsed,
// parsed from an owned buffer, and stored under its canonical name.
// Target: within 1.5x of the shorter one.
// Owned buffers: the capacity the longest string keeps of an owned document
// many times its size. Target: at most twice the string's size.
// Malformed texts of 8 MiB in several arrangements of white space, each
// decided (refused with its place) next to its well-formed twin parsed.
// Target: each within 0.5 s.
//
//   json_bench [--objects 160000] [--records 100000] [--rounds 3] [--root FOLDER]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <orlim/json.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "veltocore/archive/object_store.hpp"

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;

constexpr std::size_t kLongString = 256 * 1024;

// The best of `rounds` runs of `work`, in seconds.
double best(int rounds, const std::function<void()>& work) {
    double fastest = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, velto::bench::secondsSince(start));
    }
    return fastest;
}

// The best of `rounds` runs of each, in seconds, taken in turns: the first
// runs of a process, on a heap not yet used, are the fastest, and a loaded
// machine changes speed from one second to the next, so a baseline measured
// whole before its pair is not measured as its pair is.
std::pair<double, double> bestOfEach(int rounds, const std::function<void()>& baseline,
                                     const std::function<void()>& measured) {
    std::pair<double, double> fastest{1e300, 1e300};
    for (int i = 0; i < rounds; ++i) {
        fastest.first = std::min(fastest.first, best(1, baseline));
        fastest.second = std::min(fastest.second, best(1, measured));
    }
    return fastest;
}

// `count` empty objects after a string of `bytes`.
std::string emptyObjects(std::size_t bytes, int count) {
    std::string text = "[\"" + std::string(bytes, 'x') + "\"";
    text.reserve(text.size() + static_cast<std::size_t>(count) * 3 + 1);
    for (int i = 0; i < count; ++i) text += ",{}";
    return text + "]";
}

// `count` small records, then a script of `bytes`; the fractional sizes keep
// the canonical form off its fast path.
std::string records(std::size_t bytes, int count) {
    std::string text = "{\"records\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"Record " + std::to_string(i) +
                "\",\"enabled\":true,\"size\":1.5}";
    }
    return text + "],\"script\":\"" + std::string(bytes, 'x') + "\"}";
}

// An unterminated list of `item` after runs of `blank`, about `total` bytes.
std::string blankRuns(const std::string& blank, const std::string& item, std::size_t total) {
    std::string text = "[";
    while (text.size() < total) text += blank + item;
    return text;
}

struct Pair {
    const char* label;
    std::function<std::string(std::size_t bytes)> document;
    std::function<void(const std::string&)> work;
};

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const int objects = velto::bench::intArgument(argc, argv, "--objects", 160000);
    const int recordCount = velto::bench::intArgument(argc, argv, "--records", 100000);
    const int rounds = std::max(1, velto::bench::intArgument(argc, argv, "--rounds", 3));
    const fs::path root = velto::bench::rootArgument(argc, argv, "json_bench");
    fs::create_directories(root);
    const velto::ObjectStore store(root, std::nullopt, std::nullopt);
    velto::bench::Verdicts verdict;

    std::printf("json_bench: %d empty objects, %d records, best of %d\n", objects, recordCount, rounds);
    std::printf("target: a document with a string of %zu bytes within 1.5x of the same with %zu (baseline)\n",
                kLongString, kLongString - 1);
    const auto parse = [](const std::string& text) { (void)orlim::parseJson(text); };
    const Pair pairs[] = {
        {"empty objects, parsed", [&](std::size_t bytes) { return emptyObjects(bytes, objects); }, parse},
        {"records, parsed", [&](std::size_t bytes) { return records(bytes, recordCount); }, parse},
        {"records, owned parse", [&](std::size_t bytes) { return records(bytes, recordCount); },
         [](const std::string& text) { (void)orlim::tryParseOwnedJson(std::string(text)); }},
        {"records, canonical name", [&](std::size_t bytes) { return records(bytes, recordCount); },
         [&](const std::string& text) { (void)store.putObject(orlim::ByteView(text)); }},
    };
    for (const Pair& pair : pairs) {
        const std::string longer = pair.document(kLongString);
        const std::string shorter = pair.document(kLongString - 1);
        const auto [baseline, measured] =
            bestOfEach(rounds, [&] { pair.work(shorter); }, [&] { pair.work(longer); });
        const double ratio = measured / baseline;
        std::printf("  %-26s %6.1f MB  %8.3f s  baseline %8.3f s  %5.2fx  %s\n", pair.label,
                    static_cast<double>(longer.size()) / 1e6, measured, baseline, ratio, verdict(ratio <= 1.5));
    }

    {
        // The same events build the tree whether a document has long strings
        // or not; the parser's own builder is the floor.
        const std::string document = records(1000, recordCount * 4);
        const auto [floor, measured] = bestOfEach(
            rounds, [&] { const orlim::Json tree = orlim::Json::parse(document); }, [&] { parse(document); });
        std::printf("target: a document without long strings within 1.2x of the parser's own builder\n");
        std::printf("  %-26s %6.1f MB  %8.3f s  baseline %8.3f s  %5.2fx  %s\n", "records, parsed",
                    static_cast<double>(document.size()) / 1e6, measured, floor, measured / floor,
                    verdict(measured <= 1.2 * floor));
    }

    {
        std::string document = records(300 * 1024, recordCount * 4);
        const std::size_t size = document.size();
        const std::optional<orlim::Json> tree = orlim::tryParseOwnedJson(std::move(document));
        const std::string& script = tree->at("script").get_ref<const std::string&>();
        std::printf("target: the longest string of an owned document keeps at most twice its size\n");
        std::printf("  %.1f MB document, %zu-byte string: %.1f MB kept  %s\n", static_cast<double>(size) / 1e6,
                    script.size(), static_cast<double>(script.capacity()) / 1e6,
                    verdict(script.capacity() <= 2 * script.size()));
    }

    // Each malformed text is its well-formed twin with the end left off, or
    // with a stray byte before the end.
    constexpr std::size_t kMalformed = 8u << 20;
    std::printf("target: a malformed %zu MiB text decided within 0.5 s (baseline: its well-formed twin parsed)\n",
                kMalformed >> 20);
    struct Malformed {
        const char* label;
        std::string text;
        std::string fault;
        std::string closing;
    };
    std::string crlf;
    for (int i = 0; i < 2047; ++i) crlf += "\r\n";
    const Malformed malformed[] = {
        {"4,095 line breaks, [],", blankRuns(std::string(4095, '\n'), "[],", kMalformed), "", "[]]"},
        {"4,096 line breaks, [],", blankRuns(std::string(4096, '\n'), "[],", kMalformed), "", "[]]"},
        {"4,095 tabs, [],", blankRuns(std::string(4095, '\t'), "[],", kMalformed), "", "[]]"},
        {"2,047 CR LF, {},", blankRuns(crlf, "{},", kMalformed), "", "{}]"},
        {"one line break, [],", blankRuns("\n", "[],", kMalformed), "", "[]]"},
        {"line break and space, 0,", blankRuns("\n ", "0,", kMalformed), "", "0]"},
        {"no white space, [],", blankRuns("", "[],", kMalformed), "", "[]]"},
        {"4,095 line breaks, x", blankRuns(std::string(4095, '\n'), "[],", kMalformed), "x", "[]]"},
        {"line breaks, x", "[" + std::string(kMalformed, '\n'), "x", "]"},
        {"unterminated string", "[\"" + std::string(kMalformed, 'x'), "", "\"]"},
    };
    for (const Malformed& m : malformed) {
        const std::string bad = m.text + m.fault;
        const std::string twin = m.text + m.closing;
        std::string said;
        const double seconds = best(rounds, [&] {
            try {
                parse(bad);
                said = "parsed";
            } catch (const orlim::JsonError& error) {
                said = error.what();
                said.erase(0, std::string_view("malformed JSON: ").size());
            }
        });
        const double baseline = best(rounds, [&] { parse(twin); });
        std::printf("  %-26s %8.3f s  baseline %8.3f s  %s  (%.50s)\n", m.label, seconds, baseline,
                    verdict(seconds <= 0.5), said.c_str());
    }

    fs::remove_all(root);
    verdict.printSummary("json_bench");
    return verdict.missed() == 0 ? 0 : 1;
}
