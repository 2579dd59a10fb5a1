#include "playbooks/yaml/yaml_document.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "playbooks/yaml/yaml_error.hpp"

namespace brevor {
namespace {

std::string position(const yaml_mark_t& mark) {
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

std::string parserFailure(const yaml_parser_t& parser, std::size_t offset) {
    std::string text;
    if (parser.context != nullptr) {
        text += std::string(parser.context) + " at " + position(parser.context_mark) + ": ";
    }
    text += parser.problem != nullptr ? parser.problem : "the YAML text could not be read";
    if (parser.error == YAML_READER_ERROR) {
        text += " at byte " + std::to_string(offset + parser.problem_offset);
    } else if (parser.problem != nullptr) {
        text += " at " + position(parser.problem_mark);
    }
    return text;
}

// The longest tag a "!!" handle gives without text of its own, on every node.
static_assert(YamlDocument::kTagByteBudget >=
              YamlDocument::kMaxNodes * std::string_view("tag:yaml.org,2002:timestamp").size());

std::string tooManyTagDirectives() {
    return "the document has more than " + std::to_string(YamlDocument::kMaxTagDirectives) + " %TAG directives";
}

class Parser {
public:
    // `offset`: where `text` starts in the caller's text, for byte positions.
    Parser(std::string_view text, std::size_t offset) : m_text(text), m_offset(offset) {
        if (yaml_parser_initialize(&m_parser) == 0) {
            throw YamlError("out of memory");
        }
        yaml_parser_set_input(&m_parser, &Parser::read, this);
        yaml_parser_set_encoding(&m_parser, YAML_UTF8_ENCODING);
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void parse(yaml_event_t& event) {
        if (yaml_parser_parse(&m_parser, &event) == 0) {
            throw failure();
        }
    }

    // Loads the next document into `document`, which must be empty; an
    // exhausted stream gives a document without a root.
    void load(yaml_document_t& document) {
        if (yaml_parser_load(&m_parser, &document) == 0) {
            throw failure();
        }
    }

private:
    // libyaml compares each %TAG directive with every one before it while it
    // reads them, all inside the one call that ends at the document's start.
    // It asks for input a few kilobytes at a time, so the count is checked
    // here; the list also holds libyaml's two default handles once the
    // directives are read.
    static int read(void* data, unsigned char* buffer, std::size_t size, std::size_t* length) {
        auto& self = *static_cast<Parser*>(data);
        const auto directives =
            static_cast<std::size_t>(self.m_parser.tag_directives.top - self.m_parser.tag_directives.start);
        if (directives > YamlDocument::kMaxTagDirectives + 2) {
            self.m_refusal = tooManyTagDirectives();
            return 0;
        }
        *length = std::min(size, self.m_text.size());
        std::copy_n(self.m_text.data(), *length, buffer);
        self.m_text.remove_prefix(*length);
        return 1;
    }

    YamlError failure() const {
        return YamlError(m_refusal.empty() ? parserFailure(m_parser, m_offset) : m_refusal);
    }

    yaml_parser_t m_parser{};
    std::string_view m_text;  // what libyaml has not read yet
    std::size_t m_offset;
    std::string m_refusal;
};

// libyaml's scanner looks at every open flow level for each token, so text
// that nests a few hundred thousand levels in one mebibyte would take minutes;
// its loader searches its anchors one by one for each anchor and alias, and
// keeps a node of some hundred bytes for each one-letter scalar. The events
// are walked first, and the walk stops at the first event past a limit.
void checkEvents(std::string_view text, std::size_t offset) {
    Parser parser(text, offset);
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::size_t anchors = 0;
    std::uint64_t aliases = 0;
    std::uint64_t tagBytes = 0;
    for (;;) {
        yaml_event_t event;
        parser.parse(event);
        const yaml_event_type_t type = event.type;
        const yaml_mark_t start = event.start_mark;
        bool anchored = false;
        const yaml_char_t* tag = nullptr;
        std::size_t tagDirectives = 0;
        switch (type) {
            case YAML_DOCUMENT_START_EVENT:
                tagDirectives = static_cast<std::size_t>(event.data.document_start.tag_directives.end -
                                                         event.data.document_start.tag_directives.start);
                break;
            case YAML_SCALAR_EVENT:
                anchored = event.data.scalar.anchor != nullptr;
                tag = event.data.scalar.tag;
                break;
            case YAML_SEQUENCE_START_EVENT:
                anchored = event.data.sequence_start.anchor != nullptr;
                tag = event.data.sequence_start.tag;
                break;
            case YAML_MAPPING_START_EVENT:
                anchored = event.data.mapping_start.anchor != nullptr;
                tag = event.data.mapping_start.tag;
                break;
            default:
                break;
        }
        if (tag != nullptr) {
            tagBytes += std::strlen(reinterpret_cast<const char*>(tag));
        }
        yaml_event_delete(&event);
        if (tagDirectives > YamlDocument::kMaxTagDirectives) {
            throw YamlError(tooManyTagDirectives());
        }
        if (tagBytes > YamlDocument::kTagByteBudget) {
            // libyaml writes a %TAG prefix out again into each node tagged with its handle.
            throw YamlError("the tags of the document hold more than " + std::to_string(YamlDocument::kTagByteBudget) +
                            " bytes");
        }
        switch (type) {
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                if (++depth > YamlDocument::kMaxDepth) {
                    throw YamlError("collections nest more than " + std::to_string(YamlDocument::kMaxDepth) +
                                    " deep at " + position(start));
                }
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                --depth;
                break;
            case YAML_STREAM_END_EVENT:
                return;
            default:
                break;
        }
        if (type == YAML_ALIAS_EVENT && ++aliases > YamlDocument::kAliasNodeBudget) {
            // Each alias adds at least one node to the tree read.
            throw YamlError("aliases expand the document by more than " +
                            std::to_string(YamlDocument::kAliasNodeBudget) + " nodes");
        }
        if (type == YAML_SCALAR_EVENT || type == YAML_SEQUENCE_START_EVENT || type == YAML_MAPPING_START_EVENT ||
            type == YAML_ALIAS_EVENT) {
            if (++nodes > YamlDocument::kMaxNodes) {
                throw YamlError("the document has more than " + std::to_string(YamlDocument::kMaxNodes) + " nodes");
            }
        }
        if (anchored && ++anchors > YamlDocument::kMaxAnchors) {
            throw YamlError("the document defines more than " + std::to_string(YamlDocument::kMaxAnchors) +
                            " anchors");
        }
    }
}

// A plain "<<" key (or one tagged as a merge) would merge another mapping's
// pairs into its own in YAML 1.1; read as an ordinary key, the merged pairs
// would be dropped without a word.
bool isMergeKey(const yaml_node_t& key) {
    const bool tagged = key.tag != nullptr && std::string_view(reinterpret_cast<const char*>(key.tag)) ==
                                                 "tag:yaml.org,2002:merge";
    return tagged || (key.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && scalarText(key) == "<<");
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
    return std::min(kCap, a + b);
}

}  // namespace

YamlDocument::YamlDocument(std::string_view text) : m_document(std::make_unique<yaml_document_t>()) {
    if (text.size() > kMaxTextBytes) {
        throw YamlError("the text is larger than 1 MiB (" + std::to_string(text.size()) + " bytes)");
    }
    // libyaml skips a byte order mark only when it detects the encoding
    // itself, which would also let UTF-16 in.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::size_t offset = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    text.remove_prefix(offset);
    checkEvents(text, offset);
    Parser parser(text, offset);
    parser.load(*m_document);
    try {
        yaml_document_t next{};
        parser.load(next);
        const bool another = yaml_document_get_root_node(&next) != nullptr;
        const yaml_mark_t start = next.start_mark;
        yaml_document_delete(&next);
        if (another) {
            throw YamlError("the text holds more than one document (the second starts at " + position(start) + ")");
        }
        check();
    } catch (...) {
        yaml_document_delete(m_document.get());
        throw;
    }
}

YamlDocument::~YamlDocument() { yaml_document_delete(m_document.get()); }

const yaml_node_t* YamlDocument::root() const { return yaml_document_get_root_node(m_document.get()); }

const yaml_node_t* YamlDocument::node(int index) const { return yaml_document_get_node(m_document.get(), index); }

void YamlDocument::check() const {
    yaml_document_t* document = m_document.get();
    const std::size_t count = static_cast<std::size_t>(document->nodes.top - document->nodes.start);
    if (count == 0) {
        return;
    }

    std::uint64_t ownBytes = 0;
    for (const yaml_node_t* node = document->nodes.start; node != document->nodes.top; ++node) {
        if (node->type == YAML_SCALAR_NODE) {
            ownBytes += node->data.scalar.length;
        }
    }

    // Depth-first from the root, without recursion: a node met again while it
    // is still open is an alias cycle; the sizes a closed node adds to its
    // parent count every path to it, which is what reading it would cost.
    enum : unsigned char { kNew, kOpen, kClosed };
    std::vector<unsigned char> state(count, kNew);
    std::vector<std::uint64_t> nodes(count, 0);
    std::vector<std::uint64_t> bytes(count, 0);
    struct Frame {
        int index;
        std::size_t next;  // the next child, counting a mapping's keys and values
    };
    auto children = [&](const yaml_node_t& node) -> std::size_t {
        switch (node.type) {
            case YAML_SEQUENCE_NODE:
                return static_cast<std::size_t>(node.data.sequence.items.top - node.data.sequence.items.start);
            case YAML_MAPPING_NODE:
                return 2 * static_cast<std::size_t>(node.data.mapping.pairs.top - node.data.mapping.pairs.start);
            default:
                return 0;
        }
    };
    auto child = [](const yaml_node_t& node, std::size_t i) -> int {
        if (node.type == YAML_SEQUENCE_NODE) {
            return node.data.sequence.items.start[i];
        }
        const auto& pair = node.data.mapping.pairs.start[i / 2];
        return i % 2 == 0 ? pair.key : pair.value;
    };
    const int rootIndex = 1;
    std::vector<Frame> stack{{rootIndex, 0}};
    state[0] = kOpen;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const yaml_node_t& node = document->nodes.start[frame.index - 1];
        if (frame.next < children(node)) {
            const int index = child(node, frame.next++);
            const std::size_t slot = static_cast<std::size_t>(index - 1);
            if (state[slot] == kOpen) {
                throw YamlError("an alias at " + position(document->nodes.start[slot].start_mark) +
                                " refers to a node that contains it");
            }
            if (state[slot] == kNew) {
                state[slot] = kOpen;
                stack.push_back({index, 0});
            }
            continue;
        }
        const std::size_t slot = static_cast<std::size_t>(frame.index - 1);
        std::uint64_t n = 1;
        std::uint64_t b = node.type == YAML_SCALAR_NODE ? node.data.scalar.length : 0;
        for (std::size_t i = 0; i < children(node); ++i) {
            const std::size_t c = static_cast<std::size_t>(child(node, i) - 1);
            n = saturatingAdd(n, nodes[c]);
            b = saturatingAdd(b, bytes[c]);
        }
        nodes[slot] = n;
        bytes[slot] = b;
        state[slot] = kClosed;
        stack.pop_back();
    }
    if (nodes[0] > count + kAliasNodeBudget) {
        throw YamlError("aliases expand the document by more than " + std::to_string(kAliasNodeBudget) + " nodes");
    }
    if (bytes[0] > ownBytes + kAliasByteBudget) {
        throw YamlError("aliases expand the document by more than " + std::to_string(kAliasByteBudget) +
                        " bytes of text");
    }

    // Keys: each mapping node once, whatever aliases point at it. After the
    // budgets, which bound the key bytes hashed here: an alias may make one
    // long text the key of many mappings.
    std::unordered_set<std::string_view> seen;
    for (const yaml_node_t* node = document->nodes.start; node != document->nodes.top; ++node) {
        if (node->type != YAML_MAPPING_NODE) {
            continue;
        }
        seen.clear();
        for (const auto* pair = node->data.mapping.pairs.start; pair != node->data.mapping.pairs.top; ++pair) {
            const yaml_node_t* key = yaml_document_get_node(document, pair->key);
            if (key->type != YAML_SCALAR_NODE) {
                throw YamlError("a mapping key at " + position(key->start_mark) + " is not a scalar");
            }
            if (isMergeKey(*key)) {
                throw YamlError("the merge key \"<<\" at " + position(key->start_mark) +
                                " is not supported: write the merged keys out in the mapping");
            }
            if (!seen.insert(scalarText(*key)).second) {
                throw YamlError("the key \"" + excerpt(scalarText(*key)) + "\" at " + position(key->start_mark) +
                                " repeats a key of its mapping");
            }
        }
    }
}

std::string_view scalarText(const yaml_node_s& node) {
    return {reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length};
}

std::string excerpt(std::string_view text) {
    constexpr std::size_t kLimit = 40;
    if (text.size() <= kLimit) {
        return std::string(text);
    }
    std::size_t end = kLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;  // not inside a UTF-8 sequence
    }
    return std::string(text.substr(0, end)) + "…";
}

}  // namespace brevor
