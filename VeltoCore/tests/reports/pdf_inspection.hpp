// Reads a PDF back through poppler's command-line tools (pdftotext, pdfinfo,
// pdffonts): text, word boxes, pages, document information and fonts. Test
// only; each call starts its own process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <orlim/process_runner.hpp>

#include "testsupport/temp_dir.hpp"

namespace velto::testing {

// Writes the given PDF bytes to a file in a temporary directory and reads it back through
// poppler's command-line tools, each query running one tool through run(), which throws on a
// nonzero exit status. info() and fonts() split the tool's text output into lines, and pages()
// matches the page and word tags of `pdftotext -bbox` output into PdfPage values holding PdfWord
// boxes. PdfPage::lines() then groups those words into text lines by the tops of their boxes. The
// file stays on disk for as long as the PdfInspection object exists.
struct PdfWord {
    std::string text;
    double xMin = 0;
    double yMin = 0;  // from the top of the page
    double xMax = 0;
    double yMax = 0;
};

struct PdfPage {
    double width = 0;
    double height = 0;
    std::vector<PdfWord> words;

    // Words whose box tops lie within `tolerance` of each other form a line,
    // joined by single spaces, top to bottom.
    std::vector<std::string> lines(double tolerance = 1.0) const {
        // A line's top is the yMin of the word that started it and is never updated, so with
        // tolerance 1.0 the tops 10.0, 10.9 and 11.8 give two lines, because 11.8 is 1.8 away from
        // 10.0.
        std::vector<std::pair<double, std::string>> result;
        for (const auto& word : words) {
            bool placed = false;
            for (auto& [top, text] : result) {
                if (std::abs(top - word.yMin) <= tolerance) {
                    text += " " + word.text;
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                result.emplace_back(word.yMin, word.text);
            }
        }
        // The sort is stable, so lines with equal tops stay in the order they were first seen, and
        // words within a line keep their order in `words`.
        std::stable_sort(result.begin(), result.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> texts;
        for (auto& line : result) {
            texts.push_back(std::move(line.second));
        }
        return texts;
    }

    // The first word with this text, or nullptr.
    const PdfWord* find(const std::string& text) const {
        for (const auto& word : words) {
            if (word.text == text) {
                return &word;
            }
        }
        return nullptr;
    }
};

class PdfInspection {
public:
    // m_dir is declared before m_file, so it is built first and can be written to in m_file's
    // initializer; reordering those two members would break this.
    explicit PdfInspection(const std::string& bytes) : m_file(m_dir.write("document.pdf", bytes)) {}

    const std::filesystem::path& file() const { return m_file; }

    static std::string run(const std::string& tool, std::vector<std::string> arguments) {
        const auto output = orlim::ProcessRunner::run("/usr/bin/" + tool, arguments, std::nullopt, 60,
                                                      std::int64_t{64} << 20);
        // Any nonzero status throws with the tool's stderr in the message; on success stdout is
        // returned unparsed.
        if (output.status != 0) {
            throw std::runtime_error(tool + " failed: " + output.standardError);
        }
        return output.standardOutput;
    }

    // "Title", "Author", "Creator", "Pages", "Page size", ...
    std::map<std::string, std::string> info() const {
        std::map<std::string, std::string> fields;
        const std::string text = run("pdfinfo", {"-enc", "UTF-8", m_file.string()});
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            // Only the first colon splits the line, so a value such as a time keeps its own
            // colons. Leading spaces are trimmed and trailing ones kept, lines without a colon are
            // skipped, and a repeated key keeps its last value.
            if (const auto colon = line.find(':'); colon != std::string::npos) {
                const auto value = line.find_first_not_of(' ', colon + 1);
                fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
            }
            // Stepping past the newline ends the loop at the end of the text, so a trailing
            // newline adds no empty line.
            start = end + 1;
        }
        return fields;
    }

    // Lines of pdffonts after its two header lines.
    std::vector<std::string> fonts() const {
        const std::string text = run("pdffonts", {m_file.string()});
        std::vector<std::string> lines;
        std::size_t start = 0;
        int index = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            // `index` counts every line, empty ones included, so the two skipped header lines are
            // the first two; empty lines after them are dropped.
            if (index++ >= 2 && end > start) {
                lines.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
        return lines;
    }

    std::string text() const { return run("pdftotext", {"-enc", "UTF-8", m_file.string(), "-"}); }

    std::vector<PdfPage> pages() const {
        const std::string html = run("pdftotext", {"-bbox", "-enc", "UTF-8", m_file.string(), "-"});
        static const std::regex pageTag(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
        static const std::regex wordTag(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
        std::vector<PdfPage> pages;
        std::size_t start = 0;
        while (start < html.size()) {
            std::size_t end = html.find('\n', start);
            if (end == std::string::npos) {
                end = html.size();
            }
            const std::string line = html.substr(start, end - start);
            std::smatch match;
            // The page tag is tried first. Word tags seen before any page are ignored, and only
            // the first tag on each line is read.
            if (std::regex_search(line, match, pageTag)) {
                pages.push_back({std::stod(match[1]), std::stod(match[2]), {}});
            } else if (std::regex_search(line, match, wordTag) && !pages.empty()) {
                // Capture 5 is the word text and captures 1 to 4 are the coordinates, in the field
                // order of PdfWord.
                pages.back().words.push_back({unescape(match[5]), std::stod(match[1]), std::stod(match[2]),
                                              std::stod(match[3]), std::stod(match[4])});
            }
            start = end + 1;
        }
        return pages;
    }

private:
    static std::string unescape(std::string text) {
        static const std::pair<const char*, const char*> kEntities[] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
        for (const auto& [entity, plain] : kEntities) {
            // Each replacement is one character long, so searching again from at + 1 never rescans
            // the text just inserted.
            for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
                text.replace(at, std::string(entity).size(), plain);
            }
        }
        return text;
    }

    TempDir m_dir;
    std::filesystem::path m_file;
};

}  // namespace velto::testing
