/*
 * Builds an object's description from its variants, each a role paired with a stored JSON value
 * unwrapped of a single wrapping key. A spec chosen by section ID, or one derived from the first
 * value, supplies fact, list and text recipes. Each recipe is tried against the values in variant
 * order until one yields something. Facts from the file reference, a configuration profile's
 * payloads and an outline of every variant are added. A stop token is checked between steps and at
 * each outline child, which throws to abandon the work.
 */
#include "veltocore/reading/object_describer.hpp"

#include <algorithm>
#include <set>

#include <orlim/byte_count.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/text.hpp>

#include "veltocore/catalog/section_catalog.hpp"
#include "veltocore/reading/field_change.hpp"
#include "reading/property_list.hpp"

namespace velto {
namespace {

using Fact = ObjectDescription::Fact;
using OutlineNode = ObjectDescription::OutlineNode;
using Values = ObjectDescriber::Values;

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kMiddleDot = " \u00B7 ";

bool isContainer(const orlim::Json* value) { return value && (value->is_object() || value->is_array()); }

// For example, counted("Payloads", 3) gives "Payloads (3)".
std::string counted(std::string_view title, std::size_t count) {
    return std::string(title) + " (" + std::to_string(count) + ")";
}

// For each recipe, values are tried in order and, within each value, the candidate paths in order;
// the first non-empty text wins. A label that is already used drops the later fact.
std::vector<Fact> recipeFacts(const ObjectDescriber::Spec& spec, const Values& values) {
    std::vector<Fact> facts;
    std::set<std::string, std::less<>> labels;
    for (const auto& recipe : spec.facts) {
        std::optional<std::string> found;
        for (const orlim::Json* value : values) {
            for (const auto& path : recipe.candidates) {
                const orlim::Json* node = ObjectDescriber::node(value, path);
                auto rendered = node ? ObjectDescriber::text(node) : std::nullopt;
                if (rendered && !rendered->empty()) {
                    found = std::move(rendered);
                    break;
                }
            }
            if (found) {
                break;
            }
        }
        if (found && labels.insert(recipe.label).second) {
            facts.push_back({recipe.label, std::move(*found)});
        }
    }
    return facts;
}

// The size fact appears only when the size is known.
std::vector<Fact> fileFacts(const FileRef& file) {
    std::vector<Fact> facts{{"File", file.fileName}};
    if (file.size) {
        facts.push_back({"File size", orlim::formatByteCount(*file.size)});
    }
    facts.push_back({"File in backup", ObjectDescriber::fileStatus(file)});
    return facts;
}

// With no fields, the element's own text is used. Otherwise the non-empty field texts are joined
// with " · ", and an element with none of them is left out of the list.
std::optional<std::string> listEntry(const orlim::Json& element, const std::vector<ObjectDescriber::KeyPath>& fields) {
    if (fields.empty()) {
        return ObjectDescriber::text(element);
    }
    std::string entry;
    bool any = false;
    for (const auto& field : fields) {
        const auto rendered = ObjectDescriber::text(ObjectDescriber::node(element, field));
        if (rendered && !rendered->empty()) {
            if (any) {
                entry += kMiddleDot;
            }
            entry += *rendered;
            any = true;
        }
    }
    return any ? std::optional(std::move(entry)) : std::nullopt;
}

std::vector<ObjectDescription::List> recipeLists(const ObjectDescriber::Spec& spec, const Values& values) {
    std::vector<ObjectDescription::List> lists;
    for (const auto& recipe : spec.lists) {
        for (const orlim::Json* value : values) {
            // An array whose elements all render to nothing does not count, so the next value gets
            // a turn.
            const orlim::Json* array = ObjectDescriber::node(value, recipe.array);
            if (!array || !array->is_array()) {
                continue;
            }
            std::vector<std::string> entries;
            for (const auto& element : *array) {
                if (auto entry = listEntry(element, recipe.fields)) {
                    entries.push_back(std::move(*entry));
                }
            }
            if (!entries.empty()) {
                lists.push_back({counted(recipe.title, entries.size()), std::move(entries)});
                break;
            }
        }
    }
    return lists;
}

std::optional<std::string> textContent(const ObjectDescriber::TextRecipe& recipe, const orlim::Json* value) {
    for (const auto& path : recipe.candidates) {
        const orlim::Json* node = ObjectDescriber::node(value, path);
        if (!node) {
            continue;
        }
        if (node->is_string()) {
            // Verbatim, never as a date; an empty text ends the search in this value.
            const auto& text = node->get_ref<const std::string&>();
            return text.empty() ? std::nullopt : std::optional(text);
        }
        auto rendered = ObjectDescriber::text(node);
        if (rendered && !rendered->empty()) {
            return rendered;
        }
    }
    return std::nullopt;
}

std::vector<ObjectDescription::Text> recipeTexts(const ObjectDescriber::Spec& spec, const Values& values) {
    std::vector<ObjectDescription::Text> texts;
    for (const auto& recipe : spec.texts) {
        for (const orlim::Json* value : values) {
            if (auto content = textContent(recipe, value)) {
                texts.push_back({recipe.title, std::move(*content), recipe.isCode});
                break;
            }
        }
    }
    return texts;
}

// The payload list and the "Profile XML" text of a configuration profile.
void addPayloads(const ObjectDescriber::KeyPath& path, const Values& values, ObjectDescription& description) {
    for (const orlim::Json* value : values) {
        const orlim::Json* node = ObjectDescriber::node(value, path);
        if (!node || !node->is_string()) {
            continue;
        }
        const auto& xml = node->get_ref<const std::string&>();
        auto lines = ObjectDescriber::payloadSummary(xml);
        if (!lines.empty()) {
            description.lists.push_back({counted("Payloads", lines.size()), std::move(lines)});
        }
        description.texts.insert(description.texts.begin(), {"Profile XML", xml, true});
        return;
    }
}

// The outline below `value`, whose own depth is `depth`.
std::optional<std::vector<OutlineNode>> outlineAt(const orlim::Json* value, const std::string& path, int depth,
                                                  const std::stop_token& stop);

std::vector<OutlineNode> variantOutline(const std::vector<ObjectDescriber::Variant>& variants,
                                        const std::stop_token& stop) {
    std::vector<OutlineNode> nodes;
    // Each variant becomes a top node whose id is its role.
    for (const auto& [role, value] : variants) {
        nodes.push_back({role, ObjectDescriber::variantTitle(role), std::nullopt,
                         outlineAt(ObjectDescriber::unwrap(&value), role, 0, stop)});
    }
    // A single variant with children is replaced by its children, so one variant adds no extra
    // level.
    if (nodes.size() == 1 && nodes.front().children) {
        return std::move(*nodes.front().children);
    }
    return nodes;
}

OutlineNode outlineChild(std::string id, std::string label, const orlim::Json& value, int depth,
                         const std::stop_token& stop) {
    orlim::throwIfCancelled(stop);
    // Depth is checked before descending, so a container past kMaxDepth becomes a marker and the
    // recursion through outlineAt has a bound.
    if (isContainer(&value) && depth > ObjectDescriber::kMaxDepth) {
        return {std::move(id), std::move(label), std::string(ObjectDescriber::kTooDeeplyNested), std::nullopt};
    }
    auto children = outlineAt(&value, id, depth, stop);
    // Long strings are cut at kMaxOutlineValueBytes bytes on a UTF-8 boundary, then given an
    // ellipsis.
    if (value.is_string() && value.get_ref<const std::string&>().size() > ObjectDescriber::kMaxOutlineValueBytes) {
        std::string cut(orlim::utf8Prefix(value.get_ref<const std::string&>(), ObjectDescriber::kMaxOutlineValueBytes));
        return {std::move(id), std::move(label), cut + "\u2026", std::nullopt};
    }
    std::optional<std::string> shown =
        children ? ObjectDescriber::summary(&value) : ObjectDescriber::text(value).value_or(std::string(kEmDash));
    return {std::move(id), std::move(label), std::move(shown), std::move(children)};
}

std::string outlineElementLabel(const orlim::Json& element, std::size_t position) {
    if (element.is_object()) {
        // This key order differs from the diff's element labels, where "id" comes before
        // "displayName". The first key present decides, and if it has no text the position is
        // used.
        for (const char* key : {"name", "displayName", "id"}) {
            if (const auto member = element.find(key); member != element.end()) {
                if (auto rendered = ObjectDescriber::text(*member)) {
                    return std::move(*rendered);
                }
                break;
            }
        }
    }
    return std::to_string(position + 1);
}

std::optional<std::vector<OutlineNode>> outlineAt(const orlim::Json* value, const std::string& path, int depth,
                                                  const std::stop_token& stop) {
    if (!isContainer(value)) {
        return std::nullopt;
    }
    std::vector<OutlineNode> nodes;
    if (value->is_object()) {
        for (const auto& [key, member] : value->items()) {
            // Ids use "." plus the raw key for members and a 0-based "[i]" for elements, while
            // element labels count from 1.
            std::string id = path + "." + key;
            // A secret-like key is hidden without descending, unless its value is null.
            if (ObjectDescriber::isSecretLike(key) && !member.is_null()) {
                nodes.push_back({std::move(id), ObjectDescriber::label(key), std::string(FieldChange::kHiddenValue),
                                 std::nullopt});
                continue;
            }
            nodes.push_back(outlineChild(std::move(id), ObjectDescriber::label(key), member, depth + 1, stop));
        }
        return nodes;
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        const orlim::Json& element = (*value)[i];
        nodes.push_back(
            outlineChild(path + "[" + std::to_string(i) + "]", outlineElementLabel(element, i), element, depth + 1, stop));
    }
    return nodes;
}

}  // namespace

ObjectDescription ObjectDescriber::describe(std::string_view sectionID, std::string_view name,
                                            const std::vector<Variant>& variants, const std::optional<FileRef>& file,
                                            std::stop_token stop) {
    orlim::throwIfCancelled(stop);
    ObjectDescription description;
    description.title = std::string(name);
    const auto definition = SectionCatalog::definition(sectionID);
    // Falls back to the raw section ID when the catalog has no definition for it.
    description.kind = definition ? definition->title : std::string(sectionID);

    Values values;
    for (const auto& variant : variants) {
        values.push_back(unwrap(&variant.second));
    }
    const auto& table = specs();
    const auto entry = table.find(sectionID);
    // A generic spec is built only when the table lacks the section, using the first value. `spec`
    // may refer to this local copy, so the local must outlive `spec`.
    const Spec generic = entry == table.end() ? genericSpec(values.empty() ? nullptr : values.front()) : Spec{};
    const Spec& spec = entry == table.end() ? generic : entry->second;

    description.facts = recipeFacts(spec, values);
    if (spec.custom) {
        for (auto& fact : spec.custom(values)) {
            description.facts.push_back(std::move(fact));
        }
    }
    if (file) {
        for (auto& fact : fileFacts(*file)) {
            description.facts.push_back(std::move(fact));
        }
    }
    description.lists = recipeLists(spec, values);
    orlim::throwIfCancelled(stop);
    if (spec.payloads && !values.empty()) {
        addPayloads(*spec.payloads, values, description);
    }
    orlim::throwIfCancelled(stop);
    for (auto& text : recipeTexts(spec, values)) {
        description.texts.push_back(std::move(text));
    }
    // The outline is built from the raw variants; variantOutline unwraps each one itself.
    description.outline = variantOutline(variants, stop);
    description.file = file;
    return description;
}

std::string ObjectDescriber::variantTitle(std::string_view role) {
    if (role == "pro") return "Jamf Pro API";
    if (role == "classic") return "Classic API";
    if (role == "members") return "Members";
    if (role == "list") return "List entry";
    // Other roles get the same label treatment as keys.
    return label(role);
}

int ObjectDescriber::variantRank(std::string_view role) {
    if (role == "pro") return 0;
    if (role == "classic") return 1;
    if (role == "members") return 2;
    if (role == "list") return 3;
    // Roles other than the four known ones all share the last rank.
    return 4;
}

// For example, {"policy": {...}} yields the inner object. A single key holding an array or a
// scalar is left as it is.
const orlim::Json* ObjectDescriber::unwrap(const orlim::Json* value) {
    if (value && value->is_object() && value->size() == 1 && value->begin()->is_object()) {
        return &*value->begin();
    }
    return value;
}

// An empty path returns `value` itself, even when it is null. Each step requires an object, so
// paths cannot index into arrays.
const orlim::Json* ObjectDescriber::node(const orlim::Json* value, const KeyPath& path) {
    for (const auto& key : path) {
        if (!value || !value->is_object()) {
            return nullptr;
        }
        const auto member = value->find(key);
        if (member == value->end()) {
            return nullptr;
        }
        value = &*member;
    }
    return value;
}

std::optional<std::vector<ObjectDescription::OutlineNode>> ObjectDescriber::outline(const orlim::Json* value,
                                                                                     const std::string& path) {
    return outlineAt(value, path, 0, {});
}

std::optional<std::string> ObjectDescriber::summary(const orlim::Json* value) {
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    return value->empty() ? std::string("none") : std::to_string(value->size());
}

// Uses "general" as the base when it is an object, else the top level. Up to 20 scalar members
// become facts, each with one candidate path, skipping "id", "name" and secret-like keys.
ObjectDescriber::Spec ObjectDescriber::genericSpec(const orlim::Json* value) {
    const orlim::Json* general = node(value, {"general"});
    KeyPath base;
    if (general && general->is_object()) {
        base = {"general"};
    }
    const orlim::Json* fields = node(value, base);
    Spec spec;
    if (!fields || !fields->is_object()) {
        return spec;
    }
    constexpr std::size_t kMaxFacts = 20;
    for (const auto& [key, member] : fields->items()) {
        if (spec.facts.size() == kMaxFacts) {
            break;
        }
        if (isContainer(&member) || key == "id" || key == "name" || isSecretLike(key)) {
            continue;
        }
        KeyPath path = base;
        path.push_back(key);
        spec.facts.push_back({label(key), {std::move(path)}});
    }
    return spec;
}

std::vector<std::string> ObjectDescriber::payloadSummary(std::string_view xml) {
    const auto plist = PropertyList::parse(xml);
    if (!plist || !plist->is_object()) {
        return {};
    }
    const auto content = plist->find("PayloadContent");
    // Any entry in PayloadContent that is not an object makes the whole summary empty.
    if (content == plist->end() || !content->is_array() ||
        !std::all_of(content->begin(), content->end(), [](const orlim::Json& p) { return p.is_object(); })) {
        return {};
    }
    std::vector<std::string> lines;
    for (const auto& payload : *content) {
        const auto type = payload.find("PayloadType");
        // A payload with no string type is shown as "?"; if it has a display name, the line reads
        // "Name (Type)".
        std::string typeText = type != payload.end() && type->is_string() ? type->get<std::string>() : "?";
        const auto name = payload.find("PayloadDisplayName");
        if (name != payload.end() && name->is_string()) {
            lines.push_back(name->get<std::string>() + " (" + typeText + ")");
        } else {
            lines.push_back(std::move(typeText));
        }
    }
    return lines;
}

std::string ObjectDescriber::fileStatus(const FileRef& file) {
    switch (file.status) {
        case FileRef::Status::downloaded:
            // Only a verified flag equal to false adds the hash note.
            return file.jamfHashVerified == false ? "Downloaded (hash differs from Jamf Pro)" : "Downloaded";
        case FileRef::Status::reused:
            return "Same as previous backup";
        case FileRef::Status::unavailable:
            return "Not available: " + file.message.value_or("no source");
        case FileRef::Status::failed:
            return "Failed: " + file.message.value_or("");
        case FileRef::Status::skipped:
            return file.message.value_or("Not downloaded (switched off)");
    }
    // Reached only for a status outside the listed cases, and yields empty text.
    return {};
}

}  // namespace velto
