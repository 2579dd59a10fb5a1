// Builds one YAML document node by node and emits it with libyaml at its
// default settings (block style, two-space indent, 80 columns, ASCII output
// with escapes, LF, no document markers). Texts that would read back as null
// or hold control characters are double-quoted, so that YamlReader reads
// every emitted text back unchanged. Not for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct yaml_document_s;

namespace brevor {

class YamlWriter {
public:
    // A node of the document being built.
    struct Node {
        int id;
    };

    YamlWriter();
    ~YamlWriter();
    YamlWriter(const YamlWriter&) = delete;
    YamlWriter& operator=(const YamlWriter&) = delete;

    // Each throws YamlError for text that is not UTF-8 (surrogates and code
    // points past U+10FFFF included) or when libyaml refuses.
    Node text(std::string_view value);
    Node boolean(bool value);
    Node integer(std::int64_t value);
    Node mapping();
    Node sequence();
    void append(Node mapping, std::string_view key, Node value);
    void append(Node sequence, Node item);

    // Emits the document whose root is the first node made. Once only.
    // Throws YamlError when the emitter fails.
    std::string emit();

private:
    Node scalar(std::string_view value, bool plain);

    std::unique_ptr<yaml_document_s> m_document;
    bool m_open = true;
};

}  // namespace brevor
