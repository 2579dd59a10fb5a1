/*
 * Locale-aware comparison, sort keys, UTF-8 validation and repair, NFC normalisation, case mapping
 * and case-insensitive search over UTF-8 text, mostly by converting to ICU UnicodeString through
 * icu_support. Comparison and sort keys share per-thread collators cached by locale name; an empty
 * locale means userLocale(). ASCII-only inputs take byte-wise shortcuts for case mapping and
 * search, and other text goes through ICU. Each ICU status is passed to icu_support::check after
 * the call that set it.
 */
#include "orlim/text.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include "ascii_text.hpp"
#include "icu_support.hpp"
#include "orlim/unicode_scalars.hpp"
#include "orlim/user_locale.hpp"

namespace orlim {
namespace {

// Both collators come from one locale. primary is opened at SECONDARY strength, so it ignores case
// but still tells accents apart; tertiary adds case differences.
struct StandardCollators {
    std::unique_ptr<icu::Collator> primary;   // case-insensitive, numeric
    std::unique_ptr<icu::Collator> tertiary;  // the same, with case
};

// Numeric collation orders digit runs by value, so "file2" sorts before "file10" rather than after
// it.
std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale, icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    icu_support::check(status, "creating a collator");
    collator->setStrength(strength);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    icu_support::check(status, "setting up a collator");
    return collator;
}

// Collators are costly to open and sorting compares often; each thread keeps
// its own, since an ICU collator is not shared across threads.
const StandardCollators& standardCollators(std::string_view locale) {
    // std::less<> lets find take the string_view without building a string. Map nodes never move
    // and entries are never removed, so the returned reference stays valid for the thread's
    // lifetime.
    thread_local std::map<std::string, StandardCollators, std::less<>> cache;
    auto it = cache.find(locale);
    if (it == cache.end()) {
        const icu::Locale icuLocale = icu_support::locale(locale);
        StandardCollators collators{makeCollator(icuLocale, icu::Collator::SECONDARY),
                                    makeCollator(icuLocale, icu::Collator::TERTIARY)};
        it = cache.emplace(std::string(locale), std::move(collators)).first;
    }
    return it->second;
}

int sign(UCollationResult result) {
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// ICU owns the NFC instance; it is looked up on each call and never deleted here.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    icu_support::check(status, "loading NFC data");
    return *instance;
}

icu::UnicodeString normalized(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfc().normalize(icu_support::fromUtf8(text), status);
    icu_support::check(status, "normalising text");
    return result;
}

}  // namespace

// Returns -1, 0 or 1 in three steps: first the accent-sensitive caseless collator, then the
// case-sensitive one only on a tie, then plain byte order, so only byte-identical texts compare
// equal. For example, "a" and "A" tie at the first step and the second decides. One status serves
// both compares and is checked once; an ICU call leaves an already failed status untouched, so a
// first failure is still reported.
int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
    const std::string key = locale.empty() ? userLocale() : std::string(locale);
    const StandardCollators& collators = standardCollators(key);
    const icu::UnicodeString left = icu_support::fromUtf8(a);
    const icu::UnicodeString right = icu_support::fromUtf8(b);
    UErrorCode status = U_ZERO_ERROR;
    int result = sign(collators.primary->compare(left, right, status));
    if (result == 0) {
        result = sign(collators.tertiary->compare(left, right, status));
    }
    icu_support::check(status, "comparing text");
    if (result == 0) {
        result = a < b ? -1 : a > b ? 1 : 0;
    }
    return result;
}

namespace {

// An ICU sort key ends with its only 0 byte, so keys can be joined and still
// compare level by level.
void appendSortKey(const icu::Collator& collator, const icu::UnicodeString& text, std::string& out) {
    // Called first with no buffer to learn the key's length, which counts its trailing 0 byte,
    // then again to write the key straight into the grown string.
    const int32_t length = collator.getSortKey(text, nullptr, 0);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    collator.getSortKey(text, reinterpret_cast<uint8_t*>(out.data() + start), length);
}

}  // namespace

// Joins the primary key, the tertiary key and the raw UTF-8 bytes, mirroring the three steps of
// localizedStandardCompare, so comparing keys byte by byte applies those steps in the same order.
std::string localizedStandardSortKey(std::string_view text, std::string_view locale) {
    const std::string key = locale.empty() ? userLocale() : std::string(locale);
    const StandardCollators& collators = standardCollators(key);
    const icu::UnicodeString unicode = icu_support::fromUtf8(text);
    std::string sortKey;
    appendSortKey(*collators.primary, unicode, sortKey);
    appendSortKey(*collators.tertiary, unicode, sortKey);
    sortKey.append(text);
    return sortKey;
}

// Only the caseless key, with no tie-breakers: "abc" and "ABC" get equal keys.
std::string localizedStandardCaseInsensitiveSortKey(std::string_view text, std::string_view locale) {
    const std::string key = locale.empty() ? userLocale() : std::string(locale);
    std::string sortKey;
    appendSortKey(*standardCollators(key).primary, icu_support::fromUtf8(text), sortKey);
    return sortKey;
}

// U8_NEXT yields a negative code point for any ill-formed sequence, so the first one ends the scan
// with false; an empty text is valid.
bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Cuts at most `limit` bytes without splitting a character by stepping back from the cut over
// continuation bytes (10xxxxxx). For "aé" (bytes 61 C3 A9) with limit 2, byte 2 is a continuation
// byte, so the result is "a".
std::string_view utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string replacingInvalidUtf8(std::string_view text) {
    // Valid text is copied unchanged; the loop below runs only when a repair is needed.
    if (isValidUtf8(text)) return std::string(text);
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::string out;
    // A replacement is three bytes and may stand for a single ill-formed byte, so the output can
    // outgrow the input.
    out.reserve(text.size() + 16);
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        // ICU stops an ill-formed sequence after its maximal subpart.
        U8_NEXT(bytes, i, length, c);
        // For "a", 0xC3, "(" the lone lead byte becomes one kReplacement while "a" and "(" are
        // copied as they were.
        if (c < 0) {
            out += kReplacement;
        } else {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

std::string normalizedNFC(std::string_view text) {
    return icu_support::toUtf8(normalized(text));
}

// Byte-equal texts skip normalisation. Otherwise both are put in NFC, so a precomposed "é" equals
// "e" followed by a combining acute accent.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || normalized(a) == normalized(b);
}

// Case mapping has context (a final sigma), so only a wholly ASCII text is
// mapped byte by byte; ASCII letters then have no other mapping.
std::string lowercased(std::string_view text) {
    if (ascii_text::isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = ascii_text::lower(c);
        return out;
    }
    // The root locale keeps language-specific rules out, so the result does not depend on the
    // user's locale.
    return icu_support::toUtf8(icu_support::fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    if (ascii_text::isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = ascii_text::upper(c);
        return out;
    }
    return icu_support::toUtf8(icu_support::fromUtf8(text).toUpper(icu::Locale::getRoot()));
}

namespace {

// Both texts ASCII: each byte is a character that folds to one byte, so an
// occurrence is a run of bytes equal but for letter case. A non-ASCII
// haystack may still match an ASCII needle ("ß" holds "ss", the Kelvin sign
// "k"), so it takes the full path.
std::optional<TextRange> findAsciiCaseInsensitive(std::string_view haystack, std::string_view needle) {
    // An empty needle finds nothing, as in the full path. Only starts up to `last` leave room for
    // the needle: for "Hello" and "LL", last is 3 and the match at 2 gives {2, 4}.
    if (needle.empty() || needle.size() > haystack.size()) {
        return std::nullopt;
    }
    const char first = ascii_text::lower(needle.front());
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (ascii_text::lower(haystack[at]) != first) continue;
        std::size_t i = 1;
        while (i < needle.size() && ascii_text::lower(haystack[at + i]) == ascii_text::lower(needle[i])) ++i;
        if (i == needle.size()) return TextRange{at, at + needle.size()};
    }
    return std::nullopt;
}

}  // namespace

std::optional<TextRange> findCaseInsensitive(std::string_view haystack, std::string_view needle) {
    if (ascii_text::isAscii(needle) && ascii_text::isAscii(haystack)) {
        return findAsciiCaseInsensitive(haystack, needle);
    }
    const icu::UnicodeString foldedNeedle = icu_support::fromUtf8(needle).foldCase(U_FOLD_CASE_DEFAULT);
    if (foldedNeedle.isEmpty()) {
        return std::nullopt;
    }
    // Fold the haystack one character at a time (full case folding has no
    // context), remembering where each character's folding starts so an
    // occurrence maps back to bytes of the original.
    icu::UnicodeString folded;
    std::vector<int32_t> foldedStarts;      // in `folded`, per character
    std::vector<std::size_t> byteStarts;    // in `haystack`, per character
    const auto* bytes = reinterpret_cast<const uint8_t*>(haystack.data());
    const auto length = static_cast<int32_t>(haystack.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        foldedStarts.push_back(folded.length());
        byteStarts.push_back(static_cast<std::size_t>(start));
        // An ill-formed sequence is folded as U+FFFD, so it still takes one character slot and
        // maps back to its original bytes.
        folded.append(icu::UnicodeString(c < 0 ? 0xFFFD : c).foldCase(U_FOLD_CASE_DEFAULT));
    }
    // A closing entry for the end of the text gives a byte offset to a match that runs to the end.
    foldedStarts.push_back(folded.length());
    byteStarts.push_back(haystack.size());

    // Returns the character whose folding starts exactly at foldedIndex, or nothing when the index
    // falls inside one character's folding.
    auto characterAt = [&](int32_t foldedIndex) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(foldedStarts.begin(), foldedStarts.end(), foldedIndex);
        if (it == foldedStarts.end() || *it != foldedIndex) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - foldedStarts.begin());
    };
    // Searching resumes one unit later, so overlapping occurrences are tried too. A match counts
    // only if both ends fall on character boundaries. In "ß", folded to "ss", the needle "s"
    // matches at 0 and at 1, but each time one end lies inside the ß, so nothing is found. The
    // needle "ss" spans 0 to 2 and returns bytes {0, 2}.
    for (int32_t at = folded.indexOf(foldedNeedle); at >= 0; at = folded.indexOf(foldedNeedle, at + 1)) {
        const auto first = characterAt(at);
        const auto last = characterAt(at + foldedNeedle.length());
        if (first && last) {
            return TextRange{byteStarts[*first], byteStarts[*last]};
        }
    }
    return std::nullopt;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    return findCaseInsensitive(haystack, needle).has_value();
}

}  // namespace orlim
