// Search by name over the section indexes, and by content over the stored
// objects of the current rows.
#include <algorithm>

#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "veltocore/reading/backup_reader.hpp"
#include "reading/json_diff.hpp"
#include "veltocore/reading/object_describer.hpp"
#include "veltocore/reading/search_hit.hpp"
#include "reading/search_text_cache.hpp"

namespace velto {

namespace {

// Number of searched rows between two progress reports.
constexpr std::size_t kProgressStep = 200;
// Cap on excerpts, both per object and per hit.
constexpr std::size_t kMaxExcerpts = 3;
// Graphemes kept before and after an occurrence in an excerpt.
constexpr std::size_t kBeforeOccurrence = 40;
constexpr std::size_t kAfterOccurrence = 60;
// Line breaks inside an excerpt are shown as this mark with a space on each side.
constexpr std::string_view kLineBreakMark = " \u23CE ";

// Blanks of every script and tabs; line breaks are part of a query.
bool isQueryBlank(char32_t c) { return c == U'\t' || orlim::isSpaceSeparator(c); }

// Trims tabs and space separators from both ends while keeping line breaks, so a query may start
// or end with one.
std::string_view trimmedQuery(std::string_view query) { return orlim::trimScalars(query, isQueryBlank); }

// Joins leaf values depth-first with '\n': lowercased strings, booleans as 1 or 0, and numbers as
// dumped. Keys and nulls add nothing, and containers at kMaxDepth are skipped whole. For example,
// ["Ab", true, 3] gives "ab\n1\n3". `started` keeps the first piece free of a leading newline.
void appendSearchText(const orlim::Json& value, int depth, std::string& out, bool& started) {
    const auto piece = [&out, &started](std::string_view text) {
        if (started) out += '\n';
        started = true;
        out += text;
    };
    switch (value.type()) {
        case orlim::Json::value_t::object:
        case orlim::Json::value_t::array:
            if (depth >= ObjectDescriber::kMaxDepth) return;
            for (const auto& element : value) appendSearchText(element, depth + 1, out, started);
            return;
        case orlim::Json::value_t::string:
            piece(orlim::lowercased(value.get_ref<const std::string&>()));
            return;
        case orlim::Json::value_t::boolean:
            piece(value.get<bool>() ? "1" : "0");
            return;
        case orlim::Json::value_t::number_integer:
        case orlim::Json::value_t::number_unsigned:
        case orlim::Json::value_t::number_float:
            piece(value.dump());
            return;
        default:
            return;
    }
}

// The value around its first occurrence of the needle, or nothing.
std::optional<std::string> excerptOf(std::string_view value, std::string_view needle) {
    const auto found = orlim::findCaseInsensitive(value, needle);
    if (!found) return std::nullopt;
    // Grapheme boundaries are used as byte offsets, with the last entry taken as the end of the
    // value. The occurrence's ends are converted to grapheme indexes. An occurrence spanning
    // graphemes 100 to 105 keeps graphemes 60 through 165, or through the last grapheme if that
    // comes sooner.
    const auto bounds = orlim::graphemeBoundaries(value);
    const auto first = std::lower_bound(bounds.begin(), bounds.end(), found->begin) - bounds.begin();
    const auto last = std::lower_bound(bounds.begin(), bounds.end(), found->end) - bounds.begin();
    // An occurrence within the first 40 graphemes starts the excerpt at the beginning, with no
    // leading ellipsis.
    const std::size_t from = static_cast<std::size_t>(first) > kBeforeOccurrence ? first - kBeforeOccurrence : 0;
    const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(last) + kAfterOccurrence, bounds.size() - 1);

    std::string snippet;
    for (const char c : value.substr(bounds[from], bounds[to] - bounds[from])) {
        if (c == '\n') {
            snippet += kLineBreakMark;
        } else {
            snippet += c;
        }
    }
    std::string text;
    if (from > 0) text += kEllipsis;
    // Trimming after cutting removes blanks left exposed at the cut edges or beside a line-break
    // mark.
    text += orlim::trimScalars(snippet, isQueryBlank);
    if (to < bounds.size() - 1) text += kEllipsis;
    return text;
}

// The item id must equal the already lowercased needle exactly, so an id containing upper-case
// letters never matches here.
bool matchesByName(const BackupReader::Entry& entry, std::string_view lowerNeedle) {
    return orlim::lowercased(entry.displayName()).find(lowerNeedle) != std::string::npos ||
           entry.item.id == lowerNeedle;
}

}  // namespace

// Matches by name only, across every row of sections with content, removed and failed rows
// included. It returns as soon as the limit is reached, so a limit of zero or less still returns
// the first match.
std::vector<BackupReader::Entry> BackupReader::search(std::string_view query, std::int64_t limit) const {
    const std::string_view text = trimmedQuery(query);
    std::vector<Entry> found;
    if (text.empty()) return found;
    for (const Section& section : sections()) {
        if (!section.hasContent()) continue;
        for (const Entry& entry : entries(section.id())) {
            // Here the id is compared with the trimmed query as typed, not lowercased.
            if (orlim::containsCaseInsensitive(entry.displayName(), text) || entry.item.id == text) {
                found.push_back(entry);
                if (static_cast<std::int64_t>(found.size()) >= limit) return found;
            }
        }
    }
    return found;
}

std::vector<SearchHit> BackupReader::searchContents(std::string_view query, std::int64_t limit, std::stop_token stop,
                                                    const SearchProgress& progress) const {
    const std::string needle = orlim::lowercased(trimmedQuery(query));
    std::vector<SearchHit> hits;
    if (needle.empty()) return hits;
    const auto report = [&progress](std::size_t done, std::size_t total) {
        if (progress) progress(done, total);
    };

    std::vector<Section> searched;
    std::size_t total = 0;
    for (Section& section : sections()) {
        if (!section.hasContent()) continue;
        // A negative count in a section's summary adds nothing to the total.
        total += static_cast<std::size_t>(std::max<std::int64_t>(section.summary.counts.total, 0));
        searched.push_back(std::move(section));
    }

    SearchTextCache& cache = SearchTextCache::shared();
    std::size_t position = 0;
    bool full = false;
    // One row's object names in code-point order, pointing into the shared row.
    std::vector<const std::string*> objectNames;
    for (const Section& section : searched) {
        for (const Entry& entry : entries(section.id())) {
            if (entry.removed || entry.error) continue;
            // Cancellation returns the hits found so far, without a final progress report.
            if (stop.stop_requested()) return hits;
            // A summary that undercounts its index must not make progress run past its total.
            total = std::max(total, position + 1);
            // Reports are made at rows 0, 200, 400 and so on, counting only rows that are neither
            // removed nor failed.
            if (position % kProgressStep == 0) {
                report(position, total);
                if (stop.stop_requested()) return hits;
            }
            ++position;

            objectNames.clear();
            // Each pointer refers to a name inside the entry's item and is used only while that
            // entry is current.
            for (const auto& [role, name] : entry.item.objects) objectNames.push_back(&name);
            std::sort(objectNames.begin(), objectNames.end(),
                      [](const std::string* a, const std::string* b) { return *a < *b; });

            bool found = false;
            std::vector<std::string> excerptList;
            for (const std::string* name : objectNames) {
                // The cache is keyed by object name and runs the lambda only on a miss. An
                // unreadable object gives nothing and is skipped.
                const auto text = cache.text(*name, [&]() -> std::optional<std::string> {
                    const auto value = json(*name);
                    if (!value) return std::nullopt;
                    return searchText(*value);
                });
                // Both the needle and the cached text are lowercased, so a plain find is enough.
                // Because pieces are joined by '\n', a needle spanning two values can match here
                // and yet find no excerpt in any single leaf.
                if (!text || text->find(needle) == std::string::npos) continue;
                found = true;
                // Once three excerpts are held, further matching objects only confirm the hit and
                // are not parsed again.
                if (excerptList.size() >= kMaxExcerpts) continue;
                // The object is parsed again here because the cache keeps only its text.
                if (const auto value = json(*name)) {
                    for (std::string& excerpt : excerpts(*value, needle)) excerptList.push_back(std::move(excerpt));
                }
            }
            // A row with no content match still counts as a hit when its name or id matches.
            if (!found && !matchesByName(entry, needle)) continue;
            // One object can add three excerpts to a list that already holds two, so the list is
            // cut back to three.
            if (excerptList.size() > kMaxExcerpts) excerptList.resize(kMaxExcerpts);
            hits.emplace_back(entry, std::move(excerptList));
            if (static_cast<std::int64_t>(hits.size()) >= limit) {
                full = true;
                break;
            }
        }
        if (full) break;
    }
    // No readable candidate: nothing was searched, whatever the summaries counted.
    total = position == 0 ? 0 : std::max(total, position);
    // The final report always has done equal to total.
    report(total, total);
    return hits;
}

std::string BackupReader::searchText(const orlim::Json& value) {
    std::string out;
    bool started = false;
    appendSearchText(value, 0, out, started);
    return out;
}

// Walks the flattened leaves in path order and shows each as "path: excerpt", with at most three
// per object. Secret leaves still feed the search text, so an object may match without yielding
// any excerpt.
std::vector<std::string> BackupReader::excerpts(const orlim::Json& value, std::string_view needle) {
    JSONDiff::Flattened flat;
    JSONDiff::flatten(ObjectDescriber::unwrap(&value), std::string(), JSONDiff::Side::current, flat);
    std::vector<std::string> found;
    for (const std::string& path : flat.order) {
        const auto leaf = flat.leaves.find(path);
        // Secrets are hidden wherever values are shown, excerpts included.
        if (leaf == flat.leaves.end() || leaf->second.secret) continue;
        const auto text = ObjectDescriber::text(leaf->second.current);
        if (!text) continue;
        if (auto excerpt = excerptOf(*text, needle)) {
            found.push_back(path + ": " + *excerpt);
            if (found.size() == kMaxExcerpts) break;
        }
    }
    return found;
}

}  // namespace velto
