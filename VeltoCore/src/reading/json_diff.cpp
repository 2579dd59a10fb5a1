/*
 * Flattens two JSON versions into label paths, each leading to a leaf, and compares the leaves. It
 * keeps the differing leaves up to a limit and turns them into one-line texts, with secret paths
 * hidden. Finally, every list element that was wholly added or wholly removed becomes a single
 * change. Paths and leaves are built by Walk into one shared Flattened, and labels come from a
 * KeyLabels cache that lasts one comparison. Element parsing in element() depends on the path
 * shape that extend() and Walk::array write.
 */
#include "reading/json_diff.hpp"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <orlim/date_formatting.hpp>
#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "reading/internet_date_time.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {

namespace {

using orlim::Json;

constexpr std::string_view kSeparator = FieldChange::kSeparator;
// Six bytes: a space, the three-byte UTF-8 "›", a space and "[". element() relies on the "[" being
// the last byte.
constexpr std::string_view kElementOpening = " \u203A [";

// Integers of either sign are one kind, so 5 and 5 compare by value; a
// fraction is another kind, so 1 and 1.0 differ as their raw text does.
int kindOf(const Json& value) {
    // The values 100 and 101 act as extra kinds that sort numbers into two groups; only equality
    // between kinds is ever tested, so the numbers only need to differ from each other.
    if (value.is_number_float()) {
        return 100;
    }
    if (value.is_number()) {
        return 101;
    }
    return static_cast<int>(value.type());
}

// Deep equality without recursion: a leaf may be a container nested past the
// walking depth, whose own depth is unknown.
bool sameValue(const Json& a, const Json& b) {
    // An explicit stack of pointer pairs is used instead of recursion. The function returns at the
    // first mismatch found in either kind, size, key or scalar value.
    std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (kindOf(*x) != kindOf(*y)) {
            return false;
        }
        if (x->is_object()) {
            if (x->size() != y->size()) {
                return false;
            }
            // Object keys are compared in pairs in iteration order, so two objects of the same
            // size differ if their keys differ at any position.
            for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
                if (i.key() != j.key()) {
                    return false;
                }
                pending.emplace_back(&i.value(), &j.value());
            }
        } else if (x->is_array()) {
            if (x->size() != y->size()) {
                return false;
            }
            for (std::size_t i = 0; i < x->size(); ++i) {
                pending.emplace_back(&(*x)[i], &(*y)[i]);
            }
        } else if (*x != *y) {
            return false;
        }
    }
    return true;
}

// Joins components with the separator. An empty path takes its first component bare, so top-level
// paths have no leading separator.
void extend(std::string& path, std::string_view component) {
    if (!path.empty()) {
        path += kSeparator;
    }
    path += component;
}

// Paths enter `order` only when first inserted, so old-side paths come first and new-only paths
// follow. The secret flag is OR-ed across sides, so either side marking a path secret hides both
// values.
void record(const Json* value, const std::string& path, JSONDiff::Side side, bool secret, JSONDiff::Flattened& into) {
    auto [slot, inserted] = into.leaves.try_emplace(path);
    if (inserted) {
        into.order.push_back(path);
    }
    (side == JSONDiff::Side::old ? slot->second.old : slot->second.current) = value;
    slot->second.secret = slot->second.secret || secret;
}

// A value's text as one line. A long text is cut where it is, never copied
// whole: it is no date.
std::string oneLineText(const Json& value, std::string_view locale = {}, std::string_view timeZone = {}) {
    // The test is on byte length, so a long string skips ObjectDescriber::text and goes straight
    // to oneLine's cut.
    if (value.is_string() && value.get_ref<const std::string&>().size() > JSONDiff::kMaxScannedBytes) {
        return JSONDiff::oneLine(value.get_ref<const std::string&>());
    }
    return JSONDiff::oneLine(ObjectDescriber::text(&value, locale, timeZone).value_or(std::string()));
}

std::string changeElementLabel(const Json& element, std::size_t position) {
    if (element.is_object()) {
        // The first of these keys that is present decides the label; if its text is empty, the
        // loop stops and the position is used, without trying the other keys.
        for (const char* key : {"name", "id", "displayName"}) {
            auto found = element.find(key);
            if (found == element.end()) {
                continue;
            }
            std::string text = oneLineText(*found);
            if (!text.empty()) {
                return text;
            }
            break;
        }
    }
    // Positions are shown 1-based: the first element is "1".
    return std::to_string(position + 1);
}

// Labels and the secret rule are text work; a large object repeats the same
// few keys thousands of times, so each key is looked at once per comparison.
class KeyLabels {
public:
    struct Key {
        std::string label;
        bool secret = false;
    };

    // Each distinct raw key is labelled and tested for secrecy once per KeyLabels, which both
    // walks share.
    const Key& operator()(const std::string& key) {
        auto found = m_keys.find(key);
        if (found == m_keys.end()) {
            found = m_keys.emplace(key, Key{ObjectDescriber::label(key), ObjectDescriber::isSecretLike(key)}).first;
        }
        return found->second;
    }

private:
    std::unordered_map<std::string, Key> m_keys;
};

struct Walk {
    JSONDiff::Side side;
    JSONDiff::Flattened& into;
    KeyLabels& keys;
    std::string path;

    // Null values and empty containers record nothing, so a path that holds null on one side and a
    // value on the other shows as added or removed.
    void value(const Json* value, int depth, bool secret) {
        if (value == nullptr || value->is_null()) {
            return;
        }
        if (!value->is_object() && !value->is_array()) {
            record(value, path, side, secret, into);
            return;
        }
        if (value->empty()) {
            return;
        }
        // At the depth bound, the whole container becomes a single leaf; sameValue and compactText
        // handle it without recursing.
        if (depth >= ObjectDescriber::kMaxDepth) {
            record(value, path, side, secret, into);
            return;
        }
        if (value->is_object()) {
            object(*value, depth, secret);
        } else {
            array(*value, depth, secret);
        }
    }

    void object(const Json& value, int depth, bool secret) {
        // The path is restored to `mark` after each member, so one string serves the whole walk
        // without copying per level.
        const std::size_t mark = path.size();
        // Keys that read alike ("name", "Name") keep apart by their raw key.
        std::unordered_set<std::string> used;
        for (auto member = value.begin(); member != value.end(); ++member) {
            const KeyLabels::Key& key = keys(member.key());
            std::string label = key.label;
            // A second key with the same label gets its raw key appended. For example, "name" then
            // "Name" give "Name" and "Name (Name)".
            if (!used.insert(label).second) {
                label += " (" + member.key() + ")";
                used.insert(label);
            }
            extend(path, label);
            // Secrecy is inherited: once a key on the path is secret-like, every leaf below it is
            // marked secret.
            this->value(&member.value(), depth + 1, secret || key.secret);
            path.resize(mark);
        }
    }

    void array(const Json& value, int depth, bool secret) {
        const std::size_t mark = path.size();
        // Duplicate element labels are numbered from their second use: two "Clean up" elements
        // give "[Clean up]" and "[Clean up (2)]".
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const Json& element = value[i];
            // Under a secret-like key an element's name could be the secret.
            std::string label = secret ? std::to_string(i + 1) : changeElementLabel(element, i);
            if (const std::size_t count = ++seen[label]; count > 1) {
                label += " (" + std::to_string(count) + ")";
            }
            extend(path, "[" + label + "]");
            this->value(&element, depth + 1, secret);
            path.resize(mark);
        }
    }
};

// A missing side stays nullopt rather than becoming text, so added and removed values can be told
// apart.
std::optional<std::string> shown(const Json* value, bool secret, std::string_view locale, std::string_view timeZone) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (secret) {
        return std::string(FieldChange::kHiddenValue);
    }
    return oneLineText(*value, locale, timeZone);
}

// The compact text of dump(), written without recursion: a container that
// the walk left whole at its depth bound may be nested much deeper.
std::string compactText(const Json& value) {
    // Each open container keeps its next iterator; a comma is written before every member except
    // the first, and the closing bracket is written once the iterator is exhausted.
    struct Open {
        const Json* container;
        Json::const_iterator next;
    };
    std::string out;
    std::vector<Open> open;
    const auto begin = [&](const Json& v) {
        if ((!v.is_array() && !v.is_object()) || v.empty()) {
            out += v.dump();
            return;
        }
        out += v.is_array() ? '[' : '{';
        open.push_back({&v, v.cbegin()});
    };
    begin(value);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_array() ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) {
            out += ',';
        }
        const auto member = top.next++;
        if (top.container->is_object()) {
            // The key is dumped as a JSON string so that quotes and escapes come out as in dump().
            out += Json(member.key()).dump();
            out += ':';
        }
        begin(*member);
    }
    return out;
}

// A value shown closer to how it is stored, for two sides that differ but
// read the same: a date with its seconds, else the stored text or number
// ("1" and "1.0").
std::string asStored(const Json& value, bool withSeconds, std::string_view locale, std::string_view timeZone) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (withSeconds) {
            if (const auto time = InternetDateTime::parse(text)) {
                try {
                    // If formatting fails, the function falls back to the stored text below.
                    return orlim::formatDate(*time, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Standard, locale,
                                             timeZone);
                } catch (const std::exception&) {
                }
            }
        }
        return JSONDiff::oneLine(text);
    }
    return JSONDiff::oneLine(compactText(value));
}

}  // namespace

// Each call uses a fresh KeyLabels, so labels are cached only within this call.
void JSONDiff::flatten(const Json* value, const std::string& path, Side side, Flattened& into) {
    KeyLabels keys;
    Walk{side, into, keys, path}.value(value, 0, false);
}

FieldChangeList JSONDiff::changes(const Json* old, const Json* current, const std::optional<std::string>& prefix,
                                  std::size_t limit, std::string_view locale, std::string_view timeZone) {
    Flattened flat;
    const std::string start = prefix.value_or(std::string());
    KeyLabels keys;
    // Both walks fill one Flattened, so a path present on both sides becomes a single leaf holding
    // two pointers. The old walk runs first, so its paths lead in `order`.
    Walk{Side::old, flat, keys, start}.value(ObjectDescriber::unwrap(old), 0, false);
    Walk{Side::current, flat, keys, start}.value(ObjectDescriber::unwrap(current), 0, false);

    FieldChangeList result;
    std::vector<FieldChange> found;
    for (const std::string& path : flat.order) {
        const Leaf& leaf = flat.leaves.at(path);
        // Only leaves present on both sides can be skipped as equal; a leaf present on one side is
        // always a change.
        if (leaf.old != nullptr && leaf.current != nullptr && sameValue(*leaf.old, *leaf.current)) {
            continue;
        }
        // Differences past the limit are only counted; the limit applies before collapse, so the
        // folded list can be shorter than `limit`.
        if (found.size() >= limit) {
            ++result.omitted;
            continue;
        }
        FieldChange change(path, shown(leaf.old, leaf.secret, locale, timeZone),
                           shown(leaf.current, leaf.secret, locale, timeZone));
        // Secret leaves are left alone: both sides already read as the hidden marker, and showing
        // stored text would reveal them.
        if (change.old && change.new_ && *change.old == *change.new_ && !leaf.secret) {
            // Two sides that read the same must still be told apart.
            for (const bool withSeconds : {true, false}) {
                change.old = asStored(*leaf.old, withSeconds, locale, timeZone);
                change.new_ = asStored(*leaf.current, withSeconds, locale, timeZone);
                if (*change.old != *change.new_) break;
            }
        }
        found.push_back(std::move(change));
    }
    // Folding runs only on the kept changes, so an element whose other changes were cut off by the
    // limit is judged by what remains.
    result.changes = collapse(found);
    return result;
}

std::optional<JSONDiff::Element> JSONDiff::element(std::string_view path) {
    // A path ending in "]" is a scalar list element itself, not a field inside one, so it is never
    // folded.
    if (path.empty() || path.back() == ']') {
        return std::nullopt;
    }
    // The search runs from the right to find the innermost element. If no separator precedes a
    // bracket, only a path that starts with "[" lies in a top-level list.
    const std::size_t opening = path.rfind(kElementOpening);
    std::size_t bracket = 0;
    if (opening == std::string_view::npos) {
        if (path.front() != '[') {
            return std::nullopt;
        }
    } else {
        // This points `bracket` at the "[" of the separator.
        bracket = opening + kElementOpening.size() - 1;
    }
    const std::size_t closing = path.find(']', bracket);
    if (closing == std::string_view::npos) {
        return std::nullopt;
    }
    Element element;
    element.parent = opening == std::string_view::npos ? std::string() : std::string(path.substr(0, opening));
    element.label = std::string(path.substr(bracket + 1, closing - bracket - 1));
    // For example, "Scripts › [Clean up] › Priority" gives parent "Scripts", label "Clean up" and
    // key "Clean up", a NUL byte, then "Scripts › [Clean up]". The key includes the full element
    // path, so same-named elements in different lists stay apart.
    element.key = element.label + '\0' + std::string(path.substr(0, closing + 1));
    return element;
}

std::vector<FieldChange> JSONDiff::collapse(const std::vector<FieldChange>& changes) {
    struct Fold {
        bool anyOld = false;
        bool anyNew = false;
        bool folded = false;
    };
    std::vector<std::optional<Element>> elements;
    elements.reserve(changes.size());
    std::unordered_map<std::string, Fold> folds;
    // The first pass records, for each element, whether any of its changes has an old value and
    // whether any has a new one.
    for (const FieldChange& change : changes) {
        elements.push_back(element(change.path));
        if (elements.back()) {
            Fold& fold = folds[elements.back()->key];
            fold.anyOld = fold.anyOld || change.old.has_value();
            fold.anyNew = fold.anyNew || change.new_.has_value();
        }
    }
    std::vector<FieldChange> result;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::optional<Element>& element = elements[i];
        if (!element) {
            result.push_back(changes[i]);
            continue;
        }
        Fold& fold = folds[element->key];
        const bool allAdded = !fold.anyOld;
        const bool allRemoved = !fold.anyNew;
        // An element with changes on both sides keeps each of its changes as they are.
        if (!allAdded && !allRemoved) {
            result.push_back(changes[i]);
            continue;
        }
        if (fold.folded) {
            continue;
        }
        fold.folded = true;
        // One change per element, placed where its first change was: the path is the list's path,
        // or "List" at the top level, and the label stands on the side where the element exists.
        result.emplace_back(element->parent.empty() ? std::string("List") : element->parent,
                            allRemoved ? std::optional<std::string>(element->label) : std::nullopt,
                            allAdded ? std::optional<std::string>(element->label) : std::nullopt);
    }
    return result;
}

std::string JSONDiff::oneLine(std::string_view text) {
    // Only the start of a long text is copied and looked at: far more bytes
    // than the characters shown take, so the cut falls where it would in the
    // whole text.
    const std::string_view start = orlim::utf8Prefix(text, kMaxScannedBytes);
    // If the prefix is shorter than the text, the text was cut, and the function always ends with
    // an ellipsis.
    const bool whole = start.size() == text.size();
    std::string line(start);
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    // When the byte count is at most 120, the character count is too, so the grapheme split is
    // skipped.
    if (whole && line.size() <= kMaxValueLength) {
        return line;
    }
    const std::vector<std::size_t> boundaries = orlim::graphemeBoundaries(line);
    // Counting boundaries less one treats the list as holding each character's start plus the end
    // of the text.
    const std::size_t characters = boundaries.size() - 1;
    if (characters <= kMaxValueLength && whole) {
        return line;
    }
    // A start that ends within its last character drops it.
    line.resize(boundaries[std::min(kMaxValueLength, characters) - 1]);
    return line + std::string(kEllipsis);
}

}  // namespace velto
