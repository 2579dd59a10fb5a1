// The renderers of ObjectDescriber that turn keys and values into words.
#include "veltocore/reading/object_describer.hpp"

#include <cmath>
#include <stdexcept>

#include <orlim/date_formatting.hpp>
#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "reading/internet_date_time.hpp"

namespace velto {
namespace {

// Where dates are shown: a locale and a time zone, empty for the user's.
struct Place {
    // Both members are views, so the strings they point to must outlive the rendering call.
    std::string_view locale;
    std::string_view timeZone;
};

// Declared ahead because arrayText and mapText recurse back into textAt.
std::optional<std::string> textAt(const orlim::Json* value, int depth, Place place);

std::string numberText(const orlim::Json& value) {
    // Integers print exactly; the unsigned branch keeps values above the int64 maximum from
    // wrapping negative.
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : std::to_string(value.get<std::int64_t>());
    }
    const double number = value.get<double>();
    constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double below is an integer
    // A whole double in range prints with no fraction: 3.0 gives "3", while 2.5, infinity and NaN
    // go to formatDouble.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < kExact) {
        return std::to_string(static_cast<std::int64_t>(number));
    }
    return orlim::formatDouble(number);
}

// Elements that render to nothing are skipped, so [null, true, 3] gives "Yes, 3". [null, null]
// gives "2 items", and [] gives nothing.
std::optional<std::string> arrayText(const orlim::Json& array, int depth, Place place) {
    std::string joined;
    bool any = false;
    for (const auto& element : array) {
        if (auto rendered = textAt(&element, depth + 1, place)) {
            if (any) {
                joined += ", ";
            }
            joined += *rendered;
            any = true;
        }
    }
    if (any) {
        return joined;
    }
    if (array.empty()) {
        return std::nullopt;
    }
    return std::to_string(array.size()) + " items";
}

// Prefers "name", then "displayName". If the chosen member renders to nothing, the count is used
// instead: {"name": null, "id": 1} gives "2 fields".
std::optional<std::string> mapText(const orlim::Json& map, int depth, Place place) {
    auto member = map.find("name");
    if (member == map.end()) {
        member = map.find("displayName");
    }
    if (member != map.end()) {
        if (auto rendered = textAt(&*member, depth + 1, place)) {
            return rendered;
        }
    }
    if (map.empty()) {
        return std::nullopt;
    }
    return std::to_string(map.size()) + " fields";
}

// Depth starts at 0 and grows by one per level of nesting. Scalars render at any depth, but an
// array or object deeper than kMaxDepth yields the fixed marker instead of recursing further,
// which bounds the recursion. Strings shaped like dates are reformatted; any other string is
// returned as it is.
std::optional<std::string> textAt(const orlim::Json* value, int depth, Place place) {
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return std::string(value->get<bool>() ? "Yes" : "No");
    }
    if (value->is_number()) {
        return numberText(*value);
    }
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        return ObjectDescriber::prettyDate(text, place.locale, place.timeZone).value_or(text);
    }
    if ((value->is_array() || value->is_object()) && depth > ObjectDescriber::kMaxDepth) {
        return std::string(ObjectDescriber::kTooDeeplyNested);
    }
    if (value->is_array()) {
        return arrayText(*value, depth, place);
    }
    if (value->is_object()) {
        return mapText(*value, depth, place);
    }
    return value->dump();  // binary values, which parsing never yields
}

// One user-perceived character and what the word splitting asks of it.
struct Character {
    std::string_view text;
    bool upper = false;
    bool lower = false;
    bool numeric = false;
};

// A single scalar answers from its Unicode properties; a cluster is upper-case
// when case mapping leaves it unchanged one way and changes it the other.
Character classify(std::string_view text) {
    const std::u32string scalars = orlim::decodeUtf8(text);
    Character c{text};
    if (scalars.size() == 1) {
        c.upper = orlim::isUppercase(scalars[0]);
        c.lower = orlim::isLowercase(scalars[0]);
    } else {
        const std::string upper = orlim::uppercased(text);
        const std::string lower = orlim::lowercased(text);
        c.upper = upper == text && lower != text;
        c.lower = lower == text && upper != text;
    }
    // Numeric reads only the first scalar of the cluster.
    c.numeric = !scalars.empty() && orlim::isNumeric(scalars[0]);
    return c;
}

// Underscore, hyphen and space end a word and are dropped. An upper-case character starts a new
// word after a lower-case or numeric one, or when a lower-case one follows it: "URLPath" gives
// "URL", "Path", and "os2Build" gives "os2", "Build".
std::vector<std::string> splitWords(std::string_view key) {
    const auto bounds = orlim::graphemeBoundaries(key);
    std::vector<Character> chars;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        chars.push_back(classify(key.substr(bounds[i], bounds[i + 1] - bounds[i])));
    }
    std::vector<std::string> words;
    std::string current;
    const auto endWord = [&] {
        if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const Character& c = chars[i];
        if (c.text == "_" || c.text == "-" || c.text == " ") {
            endWord();
            continue;
        }
        if (c.upper && !current.empty()) {
            const bool afterLowerOrDigit = i > 0 && (chars[i - 1].lower || chars[i - 1].numeric);
            const bool beforeLower = i + 1 < chars.size() && chars[i + 1].lower;
            if (afterLowerOrDigit || beforeLower) {
                endWord();
            }
        }
        current.append(c.text);
    }
    endWord();
    return words;
}

// The boundaries include both ends of the text, so the character count is one less than their
// number.
std::size_t characterCount(std::string_view text) { return orlim::graphemeBoundaries(text).size() - 1; }

}  // namespace

std::optional<std::string> ObjectDescriber::text(const orlim::Json* value) { return textAt(value, 0, {}); }

std::optional<std::string> ObjectDescriber::text(const orlim::Json* value, std::string_view locale,
                                                 std::string_view timeZone) {
    return textAt(value, 0, {locale, timeZone});
}

// Words of two or more characters that are entirely upper-case stay as they are. Every other word
// is lowercased, and the first word's first character is then uppercased: "URLPath" gives "URL
// path" and "serial_number" gives "Serial number". A key of separators only comes back unchanged.
std::string ObjectDescriber::label(std::string_view key) {
    const auto words = splitWords(key);
    if (words.empty()) {
        return std::string(key);
    }
    std::string result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (i > 0) {
            result += ' ';
        }
        if (characterCount(word) >= 2 && orlim::uppercased(word) == word) {
            result += word;
            continue;
        }
        std::string lower = orlim::lowercased(word);
        if (i == 0) {
            const auto bounds = orlim::graphemeBoundaries(lower);
            // bounds[1] is the byte offset where the first character ends; with no characters, the
            // whole (empty) text is used.
            const std::size_t first = bounds.size() > 1 ? bounds[1] : lower.size();
            lower = orlim::uppercased(std::string_view(lower).substr(0, first)) + lower.substr(first);
        }
        result += lower;
    }
    return result;
}

std::optional<std::string> ObjectDescriber::prettyDate(std::string_view text, std::string_view locale,
                                                       std::string_view timeZone) {
    // A cheap shape test first: most texts are not dates.
    if (text.size() < 20 || text.size() > 35 || text[4] != '-' || text[10] != 'T') {
        return std::nullopt;
    }
    const auto time = InternetDateTime::parse(text);
    if (!time) {
        return std::nullopt;
    }
    try {
        // A formatting exception gives nullopt, so textAt falls back to showing the raw string.
        return orlim::formatDate(*time, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened, locale, timeZone);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ObjectDescriber::isSecretLike(std::string_view key) {
    // Matches substrings after lowercasing, so "apiToken" and "PASSWORD_HASH" both match, as does
    // any key merely containing one of the words, such as "tokenCount".
    const std::string lower = orlim::lowercased(key);
    for (const std::string_view word : {"password", "secret", "token", "sha256"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace velto
