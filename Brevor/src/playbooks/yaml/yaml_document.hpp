// One YAML document parsed from outside text by libyaml and checked so that
// readers can walk it without limits of their own: at most kMaxTextBytes of
// UTF-8 text (after an optional byte order mark), exactly one document, at
// most kMaxNodes nodes (aliases included) and kMaxAnchors anchors, collections
// nested at most kMaxDepth deep, scalar keys that no mapping repeats, no merge
// key ("<<"), no alias cycle, and aliases that expand the tree by at most
// kAliasNodeBudget nodes and kAliasByteBudget bytes of scalar text, at most
// kMaxTagDirectives %TAG directives and kTagByteBudget bytes of tags. Depth,
// nodes, anchors, directives and tags are counted before libyaml builds its
// tree, whose cost grows with the node count, with anchors times aliases and
// with a %TAG prefix times the nodes that use it. Immutable once loaded; a
// const document may be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct yaml_document_s;
struct yaml_node_s;

namespace brevor {

class YamlDocument {
public:
    static constexpr std::size_t kMaxTextBytes = 1024 * 1024;
    static constexpr std::uint64_t kAliasNodeBudget = 100'000;
    static constexpr std::uint64_t kAliasByteBudget = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxDepth = 256;
    // About twice the nodes of a 5,000-resource playbook near kMaxTextBytes,
    // and the most that libyaml's node array (96 bytes a node, doubled as it
    // grows) holds without growing past 12 MiB.
    static constexpr std::size_t kMaxNodes = 131'072;
    // Playbooks share a few blocks; libyaml compares each alias with every
    // anchor before its own.
    static constexpr std::size_t kMaxAnchors = 100;
    // libyaml compares each %TAG directive with every one before it.
    static constexpr std::size_t kMaxTagDirectives = 16;
    // Tags as libyaml resolves them, each %TAG prefix written out again for
    // every node tagged with its handle: room for any "!!" tag on every node.
    static constexpr std::uint64_t kTagByteBudget = 4 * 1024 * 1024;

    // Parses UTF-8 text. Throws YamlError for text that is too large, not
    // YAML, holds more than one document, or breaks one of the rules above.
    // Text without a document gives a document without a root.
    explicit YamlDocument(std::string_view text);
    ~YamlDocument();
    YamlDocument(const YamlDocument&) = delete;
    YamlDocument& operator=(const YamlDocument&) = delete;

    // Nothing for text that holds no document (empty or only comments).
    const yaml_node_s* root() const;
    // The node of a sequence item or mapping pair index.
    const yaml_node_s* node(int index) const;

private:
    void check() const;

    std::unique_ptr<yaml_document_s> m_document;
};

// The bytes of a scalar node, as libyaml holds them.
std::string_view scalarText(const yaml_node_s& node);

// The start of a scalar's text short enough to quote in a message, ending in
// "…" where it is cut.
std::string excerpt(std::string_view text);

}  // namespace brevor
