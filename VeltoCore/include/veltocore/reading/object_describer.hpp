// Turns the stored JSON of one backed-up object into an ObjectDescription, and
// renders JSON keys and values for people. Pure functions over parsed values
// (orlim::Json, keys in code-point order); every operation is safe to call
// from several threads at once and none throws, except describe() once its
// stop is requested. Walks over a value stop at
// kMaxDepth levels, so an object nested deeper than the archive's canonical
// form allows is described, not followed down to a stack overflow.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/json.hpp>

#include "veltocore/archive/file_ref.hpp"
#include "veltocore/reading/object_description.hpp"

namespace velto {

class ObjectDescriber {
public:
    ObjectDescriber() = delete;

    // Map keys from the outside in; an empty path is the value itself.
    using KeyPath = std::vector<std::string>;
    // A stored view of an object: role key ("pro", "classic", "members",
    // "list", or any other) and its parsed JSON.
    using Variant = std::pair<std::string, orlim::Json>;
    using Values = std::vector<const orlim::Json*>;

    // One fact; the candidates are tried in order within each value.
    struct FactRecipe {
        std::string label;
        std::vector<KeyPath> candidates;
    };
    // One list from the array at `array`; no fields means the element itself,
    // else the fields' renderings joined with " · ".
    struct ListRecipe {
        std::string title;
        KeyPath array;
        std::vector<KeyPath> fields;
    };
    struct TextRecipe {
        std::string title;
        std::vector<KeyPath> candidates;
        bool isCode = false;
    };
    // Facts that need logic; called with the unwrapped values in order.
    using CustomFacts = std::function<std::vector<ObjectDescription::Fact>(const Values&)>;

    // One description recipe.
    struct Spec {
        std::vector<FactRecipe> facts;
        std::vector<ListRecipe> lists;
        std::vector<TextRecipe> texts;
        std::optional<KeyPath> payloads;  // where a profile keeps its payload XML
        CustomFacts custom;
    };

    // Containers deeper than this are not walked: the outline shows a leaf
    // with kTooDeeplyNested and text() gives kTooDeeplyNested for them.
    static constexpr int kMaxDepth = 256;
    static constexpr std::string_view kTooDeeplyNested = "Too deeply nested";
    // An outline row shows a few lines of its value: a longer text is cut
    // here, followed by "…", so a megabyte script is not copied into it.
    static constexpr std::size_t kMaxOutlineValueBytes = 4096;

    // The variants should come in variantRank() order. `changes` is empty.
    // Throws orlim::Cancelled between its steps once `stop` is requested.
    static ObjectDescription describe(std::string_view sectionID, std::string_view name,
                                      const std::vector<Variant>& variants, const std::optional<FileRef>& file,
                                      std::stop_token stop = {});

    // "Jamf Pro API", "Classic API", "Members", "List entry", else label(role).
    static std::string variantTitle(std::string_view role);
    // 0 to 4 in the order above; exact, case-sensitive keys.
    static int variantRank(std::string_view role);

    // A map whose only member is itself a map stands for that inner map (the
    // Classic API's wrapping key); anything else is itself. Null stays null.
    static const orlim::Json* unwrap(const orlim::Json* value);
    static const orlim::Json& unwrap(const orlim::Json& value) { return *unwrap(&value); }
    // The value at `path`, or null when a step meets a non-map or a missing key
    // (a member holding JSON null is present).
    static const orlim::Json* node(const orlim::Json* value, const KeyPath& path);
    static const orlim::Json* node(const orlim::Json& value, const KeyPath& path) { return node(&value, path); }
    // One line for people: Yes/No, decimal numbers, dates through prettyDate,
    // arrays joined with ", " or "N items", maps by name/displayName or "N
    // fields"; nothing for null, empty arrays and empty maps.
    static std::optional<std::string> text(const orlim::Json* value);
    static std::optional<std::string> text(const orlim::Json& value) { return text(&value); }
    // The same with dates in `locale` and `timeZone` (empty: the user's).
    static std::optional<std::string> text(const orlim::Json* value, std::string_view locale,
                                           std::string_view timeZone);
    // A key as words: "lastContactTime" is "Last contact time", "URLValue" "URL value".
    static std::string label(std::string_view key);
    // An internet date-time (RFC 3339, with or without fractional seconds) as
    // an abbreviated date and short time; nothing for any other text. An empty
    // locale or zone means the user's.
    static std::optional<std::string> prettyDate(std::string_view text, std::string_view locale = {},
                                                 std::string_view timeZone = {});
    // Whether a key names a value never shown (passwords, secrets, tokens,
    // SHA-256 hashes): the lower-cased key contains one of those words.
    static bool isSecretLike(std::string_view key);

    // The recipe of a section without its own: up to 20 scalar fields of
    // `general`, or of the value itself.
    static Spec genericSpec(const orlim::Json* value);
    // The tree of `value` under the key path text `path`; nothing for a scalar.
    // A secret-like member shows FieldChange::kHiddenValue instead of its value.
    static std::optional<std::vector<ObjectDescription::OutlineNode>> outline(const orlim::Json* value,
                                                                              const std::string& path);
    // An array's count ("none" when empty); nothing for anything else.
    static std::optional<std::string> summary(const orlim::Json* value);
    // One line per payload of a profile's XML property list, "Name (Type)" or
    // "Type"; empty when the XML is not a property list with PayloadContent.
    static std::vector<std::string> payloadSummary(std::string_view xml);
    static std::string fileStatus(const FileRef& file);

    // The recipes of the sections that deserve more than the generic one.
    static const std::map<std::string, Spec, std::less<>>& specs();
    // The recipe of Classic API extension attributes (mobile devices, users).
    static const Spec& classicEASpec();
    // The recipe of computer, mobile device and user groups.
    static const Spec& groupSpec();
    // The 19 scope lists of policies and configuration profiles.
    static const std::vector<ListRecipe>& scopeLists();
};

}  // namespace velto
