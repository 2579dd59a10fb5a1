// The field-level comparison of two versions of one stored item.
#include <algorithm>
#include <set>

#include "veltocore/reading/backup_reader.hpp"
#include "reading/json_diff.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {

namespace {

std::optional<std::string> objectName(const IndexItem& item, const std::string& variant) {
    auto found = item.objects.find(variant);
    if (found == item.objects.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> hashText(const IndexItem& item) {
    if (!item.file || !item.file->sha256) {
        return std::nullopt;
    }
    return "SHA-256 " + item.file->sha256->substr(0, 12) + std::string(kEllipsis);
}

}  // namespace

std::optional<std::vector<std::string>> BackupReader::payloads(const std::optional<orlim::Json>& value) {
    if (!value) {
        return std::nullopt;
    }
    const orlim::Json* xml = ObjectDescriber::node(ObjectDescriber::unwrap(&*value), {"general", "payloads"});
    if (xml == nullptr || !xml->is_string()) {
        return std::nullopt;
    }
    return ObjectDescriber::payloadSummary(xml->get_ref<const std::string&>());
}

std::vector<FieldChange> BackupReader::payloadChanges(const std::optional<orlim::Json>& old,
                                                      const std::optional<orlim::Json>& current) {
    const std::optional<std::vector<std::string>> before = payloads(old);
    const std::optional<std::vector<std::string>> after = payloads(current);
    if (!before || !after) {
        return {};
    }
    const std::multiset<std::string> beforeSet(before->begin(), before->end());
    const std::multiset<std::string> afterSet(after->begin(), after->end());
    std::vector<FieldChange> changes;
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

FieldChangeList BackupReader::changes(const IndexItem& from, const IndexItem& to, std::string_view timeZone) const {
    std::set<std::string> variants;  // code-point order
    for (const auto& [variant, name] : from.objects) variants.insert(variant);
    for (const auto& [variant, name] : to.objects) variants.insert(variant);
    const bool titled = from.objects.size() > 1 || to.objects.size() > 1;

    FieldChangeList result;
    for (const std::string& variant : variants) {
        const std::optional<std::string> oldName = objectName(from, variant);
        const std::optional<std::string> newName = objectName(to, variant);
        if (oldName && newName && *oldName == *newName) {
            continue;
        }
        const std::optional<orlim::Json> old = oldName ? json(*oldName) : std::nullopt;
        const std::optional<orlim::Json> current = newName ? json(*newName) : std::nullopt;
        const std::optional<std::string> prefix =
            titled ? std::optional<std::string>(ObjectDescriber::variantTitle(variant)) : std::nullopt;

        std::vector<FieldChange> payloadLines = payloadChanges(old, current);
        result.changes.insert(result.changes.end(), std::make_move_iterator(payloadLines.begin()),
                              std::make_move_iterator(payloadLines.end()));
        FieldChangeList fields = JSONDiff::changes(old ? &*old : nullptr, current ? &*current : nullptr, prefix,
                                                   kChangeLimit, m_locale, timeZone);
        result.changes.insert(result.changes.end(), std::make_move_iterator(fields.changes.begin()),
                              std::make_move_iterator(fields.changes.end()));
        result.omitted += fields.omitted;
    }

    const std::optional<std::string> oldHash = from.file ? from.file->sha256 : std::nullopt;
    const std::optional<std::string> newHash = to.file ? to.file->sha256 : std::nullopt;
    if (oldHash != newHash) {
        result.changes.emplace_back("File content", hashText(from), hashText(to));
    }
    return result;
}

}  // namespace velto
