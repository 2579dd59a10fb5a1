/*
 * Parses and evaluates the small filter language: parseFakeRsql turns text into field and value
 * terms, fakeJsonAt walks a dotted field through nested JSON objects, and fakeRsqlMatches needs
 * every term to glob-match the value found there. Both sides are folded the same way before
 * comparing. The functions share no state.
 */
#include "fake_rsql.hpp"

#include <orlim/text.hpp>

namespace velto::testing {

namespace {

bool isFieldChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Both the stored text and the pattern go through the same NFC normalization and lowercasing, so
// "Office" and "office" compare equal.
std::string folded(const std::string& text) {
    return orlim::lowercased(orlim::normalizedNFC(text));
}

// Greedy glob with backtracking where only '*' is special, and it matches any run of characters,
// including none. For text "office 2" and pattern "office*", the six letters match, '*' records
// star=6, and each later mismatch moves mark one character further until the text ends. The
// trailing stars are then skipped and p reaches the end.
bool globMatch(const std::string& text, const std::string& pattern) {
    std::size_t t = 0, p = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Retries with the last star absorbing one more text character.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::optional<std::vector<FakeRsqlTerm>> parseFakeRsql(const std::string& text) {
    std::vector<FakeRsqlTerm> terms;
    std::size_t i = 0;
    while (true) {
        FakeRsqlTerm term;
        while (i < text.size() && isFieldChar(text[i])) term.field += text[i++];
        if (term.field.empty() || text.compare(i, 2, "==") != 0) return std::nullopt;
        i += 2;
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        ++i;
        bool closed = false;
        while (i < text.size()) {
            char c = text[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\') {
                // The only escapes are \" and \\. For example, name=="a\"b" gives the value a"b,
                // name=="\x" is refused, and name=="a\" is refused because the escaped quote
                // leaves the value unclosed.
                if (i >= text.size() || (text[i] != '"' && text[i] != '\\')) return std::nullopt;
                c = text[i++];
            }
            term.value += c;
        }
        if (!closed) return std::nullopt;
        terms.push_back(std::move(term));
        // After a closing quote the text must end or continue with ';'. In name=="a"b" the value
        // "a" closes and 'b' follows, so it is refused.
        if (i == text.size()) return terms;
        if (text[i] != ';') return std::nullopt;
        ++i;
    }
}

const orlim::Json* fakeJsonAt(const orlim::Json& object, const std::string& dottedPath) {
    const orlim::Json* node = &object;
    std::size_t start = 0;
    while (true) {
        auto dot = dottedPath.find('.', start);
        // For "hardware.serialNumber" this first takes "hardware", then "serialNumber". Each step
        // needs an object, so arrays and scalars along the path give nullptr.
        std::string key = dottedPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
        if (dot == std::string::npos) return node;
        start = dot + 1;
    }
}

bool fakeRsqlMatches(const std::vector<FakeRsqlTerm>& terms, const orlim::Json& object) {
    for (const auto& term : terms) {
        const orlim::Json* value = fakeJsonAt(object, term.field);
        if (value == nullptr) return false;
        std::string text;
        if (value->is_string()) {
            text = value->get<std::string>();
        } else if (value->is_number() || value->is_boolean()) {
            text = value->dump();
        } else {
            return false;
        }
        if (!globMatch(folded(text), folded(term.value))) return false;
    }
    // An empty term list matches every object.
    return true;
}

}  // namespace velto::testing
