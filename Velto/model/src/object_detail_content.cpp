/*
 * Turns one backup entry into ready-to-show detail content. load describes the entry, checks for
 * cancellation, gathers export offers and passes all of it to make. make reshapes the description
 * into a header, capped change lines, capped lists, shared texts, top-level outline rows and
 * export choices. limited trims long values by a line count and a per-line byte cap, never cutting
 * inside a UTF-8 sequence. Each outline row keeps a shared pointer to its level and its index in
 * it, so children() can open a row later without copying the tree.
 */
#include "veltomodel/object_detail_content.hpp"

#include <variant>

#include <orlim/cancellation.hpp>
#include <orlim/text.hpp>
#include <veltocore/reading/object_exporter.hpp>

namespace velto {

namespace {

// A removed entry reads as removed even if it also has an error; only an entry that is neither
// falls through to the raw change value.
std::string changeText(const BackupReader::Entry& entry) {
    if (entry.removed) return "Removed since the previous backup";
    if (entry.error) return "Not readable";
    return std::string(BackupReader::rawValue(entry.change()));
}

// An absent value shows as kNoValue; a present one is trimmed to kChangeLines lines by limited.
std::string side(const std::optional<std::string>& value) {
    return value ? ObjectDetailContent::limited(*value, ObjectDetailContent::kChangeLines)
                 : ObjectDetailContent::kNoValue;
}

// The last field keeps whether an old value existed, which the shown text alone cannot tell apart
// from a real value that reads like kNoValue.
ObjectDetailContent::Change change(const FieldChange& change) {
    return {change.path, side(change.old), side(change.new_), change.old.has_value()};
}

// Backs off to the first byte of a UTF-8 sequence, so a cut never splits one.
std::size_t characterStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    // At 0 or at the end of the text the position comes back unchanged; otherwise it moves back
    // over continuation bytes (10xxxxxx) to the byte that starts the character.
    return at;
}

}  // namespace

ObjectDetailContent ObjectDetailContent::load(const BackupReader& reader, const BackupReader::Entry& entry,
                                              std::stop_token stop) {
    ObjectDescription description = reader.describe(entry, {}, stop);
    // Checked between the two steps, so a stopped job throws here and never goes on to gather
    // exports.
    orlim::throwIfCancelled(stop);
    std::vector<ObjectExport> exports = ObjectExporter::exports(entry, reader);
    return make(entry, std::move(description), std::move(exports));
}

ObjectDetailContent ObjectDetailContent::make(const BackupReader::Entry& entry, ObjectDescription description,
                                              std::vector<ObjectExport> exports) {
    ObjectDetailContent content;
    content.header = makeHeader(entry, description);
    content.error = entry.error;
    for (const FieldChange& each : description.changes.changes) content.changes.push_back(change(each));
    // Changes the description left out become a single line, e.g. 4 omitted gives "… and 4 more".
    if (description.changes.omitted > 0) content.changesMore = moreLine(description.changes.omitted);
    content.facts = description.facts;
    for (const ObjectDescription::List& each : description.lists) content.lists.push_back(makeList(each));
    // A text may be megabytes: moved, never copied.
    for (ObjectDescription::Text& each : description.texts) {
        // Each text is moved into a shared const string, and its copy label is built from the
        // lowercased title.
        content.texts.push_back(Text{each.title, std::make_shared<const std::string>(std::move(each.text)),
                                     each.isCode, "Copy " + orlim::lowercased(each.title)});
    }
    // Only the top level becomes rows here; deeper levels are built when children() opens a row.
    content.outline = outlineRows(
        std::make_shared<const std::vector<ObjectDescription::OutlineNode>>(std::move(description.outline)));
    for (ObjectExport& offer : exports) {
        // An offer whose content is NotInBackup is marked as a download rather than a save of
        // stored data.
        const bool downloads = std::holds_alternative<ObjectExport::NotInBackup>(offer.content);
        content.exports.push_back(ExportChoice{offer.title + "\u2026", std::move(offer), downloads});
    }
    // The JSON view is offered only when the indexed item lists at least one object.
    content.canShowJSON = !entry.item.objects.empty();
    return content;
}

ObjectDetailContent::Header ObjectDetailContent::makeHeader(const BackupReader::Entry& entry,
                                                            const ObjectDescription& description) {
    // The subtitle joins kind and ID with a middle dot, e.g. kind "Script" and ID "42" give
    // "Script · ID 42".
    return {description.title, description.kind + " \u00B7 ID " + entry.item.id, entry.change(),
            changeText(entry)};
}

ObjectDetailContent::List ObjectDetailContent::makeList(const ObjectDescription::List& list) {
    List shown{list.title, {}, std::nullopt};
    const std::size_t count = list.entries.size();
    // At most kListLimit entries are kept; with kListLimit + 3 entries the list keeps kListLimit
    // and ends with "… and 3 more".
    const std::size_t kept = std::min(count, kListLimit);
    shown.entries.assign(list.entries.begin(), list.entries.begin() + static_cast<std::ptrdiff_t>(kept));
    if (count > kListLimit) shown.more = moreLine(count - kListLimit);
    return shown;
}

// Each pass takes one shown line: up to and including a newline if one is near, the rest of the
// text if it is short, or otherwise a cut near kLineBytes. Passes stop after `lines` lines or at
// the end of the text.
std::string ObjectDetailContent::limited(std::string_view text, std::size_t lines) {
    std::string shown;
    std::size_t at = 0;
    for (std::size_t line = 0; line < lines && at < text.size(); ++line) {
        // The window is one byte longer than a line, so a newline right after a full kLineBytes
        // line still ends that line instead of forcing a cut.
        const std::string_view rest = text.substr(at, kLineBytes + 1);
        const std::size_t newline = rest.find('\n');
        if (newline != std::string_view::npos) {
            shown.append(rest.substr(0, newline + 1));
            at += newline + 1;
        } else if (rest.size() <= kLineBytes) {
            shown.append(rest);
            at += rest.size();
        } else {
            std::size_t cut = characterStart(text, at + kLineBytes) - at;
            // A zero-length cut would make no progress; a full kLineBytes cut keeps the loop
            // moving.
            if (cut == 0) cut = kLineBytes;
            shown.append(rest.substr(0, cut));
            at += cut;
        }
    }
    // When text remains unshown, trailing newlines are dropped so the ellipsis sits at the end of
    // the last shown line.
    if (at < text.size()) {
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        shown += "\u2026";
    }
    return shown;
}

std::string ObjectDetailContent::moreLine(std::size_t count) {
    return "\u2026 and " + std::to_string(count) + " more";
}

std::vector<ObjectDetailContent::OutlineRow> ObjectDetailContent::outlineRows(
    std::shared_ptr<const std::vector<ObjectDescription::OutlineNode>> level) {
    std::vector<OutlineRow> rows;
    // A null level gives no rows.
    if (!level) return rows;
    rows.reserve(level->size());
    for (std::size_t i = 0; i < level->size(); ++i) {
        const ObjectDescription::OutlineNode& node = (*level)[i];
        const bool openable = node.children && !node.children->empty();
        std::optional<std::string> value;
        // A value is trimmed to kLeafLines. A leaf with no value shows kNoValue. An openable node
        // with no value gets none, since its children stand for it.
        if (node.value) {
            value = limited(*node.value, kLeafLines);
        } else if (!openable) {
            value = kNoValue;
        }
        // The level pointer and index let children() find this row's node again.
        rows.push_back(OutlineRow{node.id, node.label, std::move(value), openable, level, i});
    }
    return rows;
}

std::vector<ObjectDetailContent::OutlineRow> ObjectDetailContent::children(const OutlineRow& row) {
    // A row that cannot open, has no level, or points past its level's end opens to nothing.
    if (!row.openable || !row.level || row.index >= row.level->size()) return {};
    const auto& node = (*row.level)[row.index];
    // Shares the parent level's storage: opening a row copies nothing.
    auto childLevel = std::shared_ptr<const std::vector<ObjectDescription::OutlineNode>>(row.level, &*node.children);
    return outlineRows(std::move(childLevel));
}

}  // namespace velto
