#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

#include "orlim/text.hpp"
#include "orlim/unicode_scalars.hpp"

namespace orlim {
namespace {

// Bytes of quoted text gathered before the cut is decided: far more than any
// `maxCharacters` characters need but for clusters of dozens of marks, and
// small, so that a reply of many megabytes costs no more than one of a page.
constexpr std::size_t kQuoteBytesPerCharacter = 64;
// Bytes of a reply read at most: white space, markup and scripts give no
// quoted text, and a reply of nothing else must not cost a pass over all of it.
constexpr std::size_t kQuoteScanBytes = 1024 * 1024;

bool isQuoteSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return isWhitespaceOrNewline(c);
}

// The quoted text as it is gathered: white-space runs become one space, none
// at either end. It holds at most `budget` bytes; once a character did not
// fit, it is full and takes no more.
class ReplyQuote {
public:
    explicit ReplyQuote(std::size_t budget) : m_budget(budget) {}

    bool full() const { return m_full; }
    const std::string& text() const { return m_text; }

    void space() { m_pendingSpace = !m_text.empty(); }

    // One scalar; `bytes` is its UTF-8 form.
    void scalar(char32_t c, std::string_view bytes) {
        if (isQuoteSpace(c)) {
            space();
            return;
        }
        // Control characters stand for themselves nowhere a quote is shown:
        // a NUL would end the text early, an escape act on a terminal.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) bytes = "\xEF\xBF\xBD";
        if (m_full || m_text.size() + (m_pendingSpace ? 1 : 0) + bytes.size() > m_budget) {
            m_full = true;
            return;
        }
        if (m_pendingSpace) m_text += ' ';
        m_pendingSpace = false;
        m_text.append(bytes);
    }

    void scalar(char32_t c) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0) c = 0xFFFD;
        char buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        scalar(c, std::string_view(buffer, static_cast<std::size_t>(length)));
    }

private:
    std::size_t m_budget;
    std::string m_text;
    bool m_pendingSpace = false;
    bool m_full = false;
};

// Takes the scalar at `at` of `text`, an ill-formed sequence as U+FFFD, and
// moves `at` past it.
void takeReplyScalar(std::string_view text, std::size_t& at, ReplyQuote& quote) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    auto i = static_cast<std::int64_t>(at);
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    at = static_cast<std::size_t>(i);
    if (c < 0) {
        quote.scalar(U'\uFFFD', "\xEF\xBF\xBD");
    } else {
        quote.scalar(static_cast<char32_t>(c),
                     text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

char lowerAsciiByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAsciiByte(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool isTagNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

std::size_t endOf(std::string_view text, std::size_t from, std::string_view terminator) {
    const std::size_t found = text.find(terminator, from);
    return found == std::string_view::npos ? text.size() : found + terminator.size();
}

// Whether a reply is an HTML page: past white space, an XML
// declaration and comments, it opens with an HTML doctype or html tag.
bool isHtmlPage(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || (text[at] >= 0x09 && text[at] <= 0x0D))) ++at;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<?")) {
            at = endOf(text, at, "?>");
        } else if (rest.starts_with("<!--")) {
            at = endOf(text, at + 4, "-->");
        } else {
            break;
        }
    }
    const std::string_view rest = text.substr(at);
    for (std::string_view opening : {std::string_view("<!doctype html"), std::string_view("<html")}) {
        if (startsWithIgnoringCase(rest, opening)) {
            const char next = rest.size() > opening.size() ? rest[opening.size()] : '>';
            return next == '>' || next == '/' || next == ' ' || (next >= 0x09 && next <= 0x0D);
        }
    }
    return false;
}

// Elements that sit inside a run of text, so their tags part no words.
bool isInlineElement(std::string_view name) {
    static constexpr std::array<std::string_view, 28> kInline = {
        "a",    "abbr", "b",    "bdi",  "bdo",    "big",   "cite",   "code", "data", "dfn",
        "em",   "font", "i",    "kbd",  "mark",   "q",     "s",      "samp", "small", "span",
        "strike", "strong", "sub", "sup", "time", "tt",    "u",      "var"};
    return std::find(kInline.begin(), kInline.end(), name) != kInline.end();
}

// The end of a tag that starts at `at` ("<"), past any quoted attribute value.
std::size_t tagEnd(std::string_view text, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

// Where the element whose content is not text (a script, a style) ends: at
// its end tag, which is left for the caller to read as a tag.
std::size_t rawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        const std::string_view rest = text.substr(at + 2);
        if (startsWithIgnoringCase(rest, name) && (rest.size() == name.size() || !isTagNameByte(rest[name.size()]))) {
            return at;
        }
    }
    return text.size();
}

// A character reference at `at` ("&"): the scalar it stands for and its end,
// or nothing when the "&" is plain text.
struct HtmlReference {
    char32_t scalar = 0;
    std::size_t end = 0;
};

std::optional<HtmlReference> htmlReference(std::string_view text, std::size_t at) {
    // The longest reference read: "&#x10FFFF;" and the names below.
    const std::size_t semicolon = text.substr(at, 12).find(';');
    if (semicolon == std::string_view::npos || semicolon < 2) return std::nullopt;
    const std::string_view body = text.substr(at + 1, semicolon - 1);
    const std::size_t end = at + semicolon + 1;
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
        }
        return HtmlReference{value, end};
    }
    static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U'\u00A0'},
    };
    for (const auto& [name, scalar] : kNamed) {
        if (body == name) return HtmlReference{scalar, end};
    }
    return std::nullopt;
}

// The text of an HTML page: its title and body without tags, comments,
// scripts or styles.
void quoteHtmlPage(std::string_view text, ReplyQuote& quote) {
    std::size_t at = 0;
    while (at < text.size() && !quote.full()) {
        const char c = text[at];
        if (c == '&') {
            if (auto reference = htmlReference(text, at)) {
                quote.scalar(reference->scalar);
                at = reference->end;
                continue;
            }
        } else if (c == '<') {
            const std::string_view rest = text.substr(at);
            if (rest.starts_with("<!--")) {
                at = endOf(text, at + 4, "-->");
                quote.space();
                continue;
            }
            if (rest.starts_with("<!") || rest.starts_with("<?")) {
                at = tagEnd(text, at);
                quote.space();
                continue;
            }
            const bool closing = rest.starts_with("</");
            const std::size_t nameStart = at + (closing ? 2 : 1);
            std::size_t nameEnd = nameStart;
            while (nameEnd < text.size() && isTagNameByte(text[nameEnd])) ++nameEnd;
            if (nameEnd > nameStart && std::isalpha(static_cast<unsigned char>(text[nameStart]))) {
                std::string name(text.substr(nameStart, std::min<std::size_t>(nameEnd - nameStart, 16)));
                std::transform(name.begin(), name.end(), name.begin(), lowerAsciiByte);
                at = tagEnd(text, at);
                if (!isInlineElement(name)) quote.space();
                if (!closing && (name == "script" || name == "style") && text[at - 1] == '>' &&
                    text[at - 2] != '/') {
                    at = rawTextEnd(text, at, name);
                }
                continue;
            }
        }
        takeReplyScalar(text, at, quote);
    }
}

void quotePlainText(std::string_view text, ReplyQuote& quote) {
    std::size_t at = 0;
    while (at < text.size() && !quote.full()) {
        takeReplyScalar(text, at, quote);
    }
}

}  // namespace

std::string quotedReply(std::string_view reply, std::size_t maxCharacters) {
    ReplyQuote quote(std::max<std::size_t>(maxCharacters, 1) * kQuoteBytesPerCharacter);
    if (reply.starts_with("\xEF\xBB\xBF")) reply.remove_prefix(3);
    bool unread = false;
    if (reply.size() > kQuoteScanBytes) {
        std::size_t end = kQuoteScanBytes;
        // Not within a character: its bytes would read as ill-formed.
        for (int i = 0; i < 3 && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80; ++i) --end;
        reply = reply.substr(0, end);
        unread = true;
    }
    if (isHtmlPage(reply)) {
        quoteHtmlPage(reply, quote);
    } else {
        quotePlainText(reply, quote);
    }
    std::string_view line = quote.text();
    // Gathering stopped at the budget: more of the reply follows, and the
    // last character held may be only the start of one.
    bool cut = quote.full();
    // A character is at least one byte: only a longer text can be too long.
    if (cut || line.size() > maxCharacters) {
        const std::vector<std::size_t> boundaries = graphemeBoundaries(line);
        const std::size_t whole = boundaries.size() - 1 - (cut && boundaries.size() > 1 ? 1 : 0);
        if (whole > maxCharacters || cut) {
            line = line.substr(0, boundaries[std::min(whole, maxCharacters)]);
            while (line.ends_with(' ')) line.remove_suffix(1);
            cut = true;
        }
    }
    std::string quoted(line);
    if (cut || unread) quoted += "\u2026";
    return quoted;
}

}  // namespace orlim
