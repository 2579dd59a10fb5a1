// Unicode text operations on UTF-8 strings, as the platform's strings behave:
// the Finder's name order, canonical equivalence, full case mapping and
// case-insensitive search. Ill-formed UTF-8 is read as U+FFFD wherever a
// function does not say otherwise. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlim {

// The order in which the Finder lists names: locale-aware, case-insensitive,
// runs of digits compared by numeric value ("file2" < "file10",
// "server 9" < "Server 10"). Texts equal under those rules are still ordered
// (by case, then by code points), so only identical texts compare 0.
// Negative, 0 or positive as `a` sorts before, with or after `b`. Empty locale:
// the user's.
int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale = {});
// Bytes whose plain comparison orders texts exactly as
// localizedStandardCompare does, for sorting many names once each.
std::string localizedStandardSortKey(std::string_view text, std::string_view locale = {});

// The first level of that key alone: texts that differ only in case ("acme",
// "Acme") get equal keys, so a sort by several fields lets the next one
// decide between them.
std::string localizedStandardCaseInsensitiveSortKey(std::string_view text, std::string_view locale = {});

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD, one replacement per
// maximal subpart as Unicode recommends: "Caf\xE9" reads "Caf\uFFFD", and
// "\xF1\x80\x80" cut short reads as a single U+FFFD. For text from outside
// that our own records quote, which must be valid UTF-8.
std::string replacingInvalidUtf8(std::string_view text);

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence: where a long text is cut.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);

// A reply (a server's answer, a decoder's report on one) as an error or record
// quotes it: one line of valid UTF-8 (as replacingInvalidUtf8) whose runs of
// white space, line breaks included, are one space, none at either end; an
// HTML page gives its text (title and body) without tags, comments, scripts
// or styles. At most `maxCharacters` user-perceived characters, ending in "…"
// when anything was left out. Reads only as much of a long reply as the quote
// needs.
inline constexpr std::size_t kQuotedReplyCharacters = 200;
std::string quotedReply(std::string_view reply, std::size_t maxCharacters = kQuotedReplyCharacters);

// Normalisation form C: composed characters where Unicode has them.
std::string normalizedNFC(std::string_view text);

// True when the texts are canonically equivalent ("é" precomposed and "e" with a
// combining accent are equal); letter case counts.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full Unicode case mapping, independent of the locale: "ß" upper-cases to "SS",
// "ǅ" lower-cases to "ǆ".
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// The byte range [begin, end) of `haystack` that holds the first occurrence of
// `needle` under full Unicode case folding ("STRASSE" finds "straße").
// An occurrence begins and ends on whole characters of the haystack. Nothing
// for an empty needle, as the platform's search finds nothing then.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const TextRange&) const = default;
};
std::optional<TextRange> findCaseInsensitive(std::string_view haystack, std::string_view needle);
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

}  // namespace orlim
