// The field-level comparison of two versions of one stored item.
#include <algorithm>
#include <map>
#include <set>

#include "veltocore/reading/backup_reader.hpp"
#include "reading/json_diff.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {

namespace {

// Looks up the stored object name for one variant of the item, giving nothing when the item holds
// no object under that variant.
std::optional<std::string> objectName(const IndexItem& item, const std::string& variant) {
    auto found = item.objects.find(variant);
    if (found == item.objects.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Shows the first 12 characters of the file's SHA-256 followed by an ellipsis, or nothing when the
// item has no file or the file carries no hash, so such a side of the "File content" change shows
// as absent.
std::optional<std::string> hashText(const IndexItem& item) {
    if (!item.file || !item.file->sha256) {
        return std::nullopt;
    }
    return "SHA-256 " + item.file->sha256->substr(0, 12) + std::string(kEllipsis);
}

// Only a string at general/payloads inside the unwrapped object is summarised. A null value, a
// missing node or a non-string node gives nothing.
std::optional<std::vector<std::string>> payloadsOf(const orlim::Json* value) {
    if (!value) {
        return std::nullopt;
    }
    const orlim::Json* xml = ObjectDescriber::node(ObjectDescriber::unwrap(value), {"general", "payloads"});
    if (xml == nullptr || !xml->is_string()) {
        return std::nullopt;
    }
    return ObjectDescriber::payloadSummary(xml->get_ref<const std::string&>());
}

std::vector<FieldChange> payloadLineChanges(const std::optional<std::vector<std::string>>& before,
                                        const std::optional<std::vector<std::string>>& after) {
    // When either side has no payload summary, no line-level payload change is reported at all,
    // not even for the side that has lines.
    if (!before || !after) {
        return {};
    }
    // The multisets serve only for membership, so repeat counts are ignored. Before {a, a, b} and
    // after {a, c} report b removed and c added, and nothing for a.
    const std::multiset<std::string> beforeSet(before->begin(), before->end());
    const std::multiset<std::string> afterSet(after->begin(), after->end());
    std::vector<FieldChange> changes;
    // Removed lines come first in the old order, then added lines in the new order. A line
    // repeated on one side and absent on the other is reported once per occurrence.
    for (const std::string& line : *before) {
        if (!afterSet.contains(line)) {
            changes.emplace_back("Payloads", JSONDiff::oneLine(line), std::nullopt);
        }
    }
    for (const std::string& line : *after) {
        if (!beforeSet.contains(line)) {
            changes.emplace_back("Payloads", std::nullopt, JSONDiff::oneLine(line));
        }
    }
    return changes;
}

}  // namespace

// Turns the optional into the pointer form that payloadsOf takes, with an empty optional becoming
// a null pointer.
std::optional<std::vector<std::string>> BackupReader::payloads(const std::optional<orlim::Json>& value) {
    return payloadsOf(value ? &*value : nullptr);
}

std::vector<FieldChange> BackupReader::payloadChanges(const std::optional<orlim::Json>& old,
                                                      const std::optional<orlim::Json>& current) {
    return payloadLineChanges(payloads(old), payloads(current));
}

// With no objects parsed beforehand, every object that is compared is read and parsed through
// json().
FieldChangeList BackupReader::changes(const IndexItem& from, const IndexItem& to, std::string_view timeZone) const {
    return changes(from, to, timeZone, {});
}

FieldChangeList BackupReader::changes(const IndexItem& from, const IndexItem& to, std::string_view timeZone,
                                      const ParsedObjects& parsed) const {
    // An object parsed already is not read and parsed again: a large one
    // costs its size each time.
    const auto read = [&](const std::optional<std::string>& name, std::optional<orlim::Json>& own) -> const orlim::Json* {
        // A missing name gives null. A name found in `parsed` gives that pointer without reading.
        // Otherwise the object is parsed into the caller's `own`, and the result points into it,
        // so it stays valid only while `own` lives.
        if (!name) return nullptr;
        if (const auto found = parsed.find(*name); found != parsed.end()) return found->second;
        own = json(*name);
        return own ? &*own : nullptr;
    };
    std::set<std::string> variants;  // code-point order
    for (const auto& [variant, name] : from.objects) variants.insert(variant);
    for (const auto& [variant, name] : to.objects) variants.insert(variant);
    // Field paths get a variant title only when either side holds more than one object. One
    // variant on each side, even two different ones, yields untitled paths.
    const bool titled = from.objects.size() > 1 || to.objects.size() > 1;

    FieldChangeList result;
    for (const std::string& variant : variants) {
        const std::optional<std::string> oldName = objectName(from, variant);
        const std::optional<std::string> newName = objectName(to, variant);
        // An object name shared by both sides is treated as unchanged, and neither object is read.
        if (oldName && newName && *oldName == *newName) {
            continue;
        }
        // These hold any object parsed in this round. `old` and `current` may point into them, so
        // they must live until JSONDiff has finished with them.
        std::optional<orlim::Json> ownOld, ownCurrent;
        const orlim::Json* old = read(oldName, ownOld);
        const orlim::Json* current = read(newName, ownCurrent);
        const std::optional<std::string> prefix =
            titled ? std::optional<std::string>(ObjectDescriber::variantTitle(variant)) : std::nullopt;

        // For each variant, in set order, payload line changes come before its field changes.
        std::vector<FieldChange> payloadLines = payloadLineChanges(payloadsOf(old), payloadsOf(current));
        result.changes.insert(result.changes.end(), std::make_move_iterator(payloadLines.begin()),
                              std::make_move_iterator(payloadLines.end()));
        // kChangeLimit caps each variant's field changes separately, not the whole list. What each
        // variant leaves out is added into `omitted`.
        FieldChangeList fields = JSONDiff::changes(old, current, prefix, kChangeLimit, m_locale, timeZone);
        result.changes.insert(result.changes.end(), std::make_move_iterator(fields.changes.begin()),
                              std::make_move_iterator(fields.changes.end()));
        result.omitted += fields.omitted;
    }

    // The hash comparison covers the whole item, whatever its variants. A missing file and a
    // missing hash compare equal. A hash appearing from nothing gives a change whose old side is
    // absent.
    const std::optional<std::string> oldHash = from.file ? from.file->sha256 : std::nullopt;
    const std::optional<std::string> newHash = to.file ? to.file->sha256 : std::nullopt;
    if (oldHash != newHash) {
        result.changes.emplace_back("File content", hashText(from), hashText(to));
    }
    return result;
}

}  // namespace velto
