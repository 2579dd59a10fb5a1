/*
 * Turns an nlohmann::json exception into a plain message. The reason comes from matching pieces of
 * the library's report text, and anything unmatched reads as not valid JSON. Parse errors also get
 * a line, a column and an excerpt that ends at the failing byte, cut to whole characters, with
 * control bytes shown as U+FFFD.
 */
#include "json_syntax_error.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "orlim/text.hpp"
#include "orlim/unicode_scalars.hpp"

namespace orlim::json_syntax {

namespace {

// Most graphemes shown in an excerpt; byte windows allow four bytes for each.
constexpr std::size_t kExcerptCharacters = 24;

// The parser's reports, by a piece of their text, and what we say instead.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kSyntaxReasons{{
    {"ill-formed UTF-8", "a string holds bytes that are not UTF-8"},
    {"control character", "a string holds a control character that is not escaped"},
    {"after backslash", "a backslash in a string starts no escape"},
    {"must be followed by 4 hex digits", "a \\u escape in a string lacks its four hexadecimal digits"},
    {"surrogate", "a \\u escape in a string is half of a character"},
    {"missing closing quote", "a string is not closed"},
    {"invalid number", "a number is not written as JSON writes numbers"},
    {"invalid literal", "unexpected character"},
    {"invalid BOM", "a byte order mark is damaged"},
    {"unexpected end of input", "the text ends inside the value"},
    {"unexpected number literal", "unexpected number"},
    {"unexpected string literal", "unexpected string"},
    {"unexpected 'true' literal", "unexpected true"},
    {"unexpected 'false' literal", "unexpected false"},
    {"unexpected 'null' literal", "unexpected null"},
    {"unexpected '", "unexpected "},  // a bracket, colon or comma follows
    {"number overflow", "a number is too large"},
}};

std::string syntaxReason(std::string_view report) {
    // The first matching piece wins, so the quoted true, false and null entries must come before
    // the bare "unexpected '" entry, because their text also contains it.
    for (const auto& [piece, words] : kSyntaxReasons) {
        const std::size_t at = report.find(piece);
        if (at == std::string_view::npos) continue;
        if (words != "unexpected ") return std::string(words);
        // The mark itself, one character between quotes.
        const std::size_t mark = at + piece.size();
        // For a report containing "unexpected ']'", mark points at ']' and the next byte is the
        // closing quote, which gives "unexpected ']'"; any other mark falls through to later
        // entries.
        if (mark + 1 < report.size() && report[mark + 1] == '\'' &&
            std::string_view("[]{}:,").find(report[mark]) != std::string_view::npos) {
            return "unexpected '" + std::string(1, report[mark]) + "'";
        }
    }
    return "not valid JSON";
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The line and byte column of `offset`, and the end of its line up to and
// including that byte.
std::string syntaxPlace(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.substr(0, lineStart).begin(),
                                                                      text.substr(0, lineStart).end(), '\n'));
    std::string place = " at line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
    const std::size_t end = std::min(offset + 1, text.size());
    // Four bytes a character at most; whole characters only.
    std::size_t start = end - std::min(end - lineStart, kExcerptCharacters * 4);
    // Skipping at most three continuation bytes moves start onto the first byte of a UTF-8
    // character.
    for (int i = 0; i < 3 && start < end && isContinuationByte(text[start]); ++i) ++start;
    // An empty window, or a failure on a newline, gets no excerpt.
    if (start >= end || text[end - 1] == '\n') return place;
    std::string excerpt = replacingInvalidUtf8(text.substr(start, end - start));
    bool cut = start > lineStart;
    std::vector<std::size_t> boundaries = graphemeBoundaries(excerpt);
    // Keeps only the text after the boundary that leaves the last kExcerptCharacters graphemes.
    if (boundaries.size() > kExcerptCharacters + 1) {
        excerpt.erase(0, boundaries[boundaries.size() - 1 - kExcerptCharacters]);
        cut = true;
    }
    // Control characters stand for themselves nowhere a message is shown.
    std::string shown;
    for (const char c : excerpt) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            shown += "\uFFFD";
        } else {
            shown.push_back(c);
        }
    }
    return place + ", near \"" + (cut ? "\u2026" : "") + shown + "\"";
}

}  // namespace

std::string describe(std::string_view text, const nlohmann::json::exception& error) {
    const std::string reason = syntaxReason(error.what());
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
        // The library counts bytes from 1, so subtracting one gives the zero-based offset of the
        // last byte read; a count of 0 stays 0.
        return reason + syntaxPlace(text, parse->byte == 0 ? 0 : parse->byte - 1);
    }
    return reason;
}

}  // namespace orlim::json_syntax
