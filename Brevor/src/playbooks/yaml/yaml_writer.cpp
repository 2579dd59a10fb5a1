/*
 * Builds a libyaml document whose ownership moves to the emitter on emit. The constructor opens an
 * empty document; text, boolean, integer, mapping and sequence add nodes and return their ids; the
 * two append overloads link them. The first node made becomes the root. emit serializes everything
 * into a string once, and m_open records whether this object still has to delete the document.
 */
#include "playbooks/yaml/yaml_writer.hpp"

#include <yaml.h>

#include <orlim/text.hpp>

#include "playbooks/yaml/yaml_error.hpp"

namespace brevor {
namespace {

// The same words the reader takes as null, so a text that would read back as null is quoted.
bool readsAsNull(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// C0 controls other than LF, DEL and C1 controls (U+0080 to U+009F, UTF-8
// C2 80 to C2 9F). A line break other than LF would read back as LF, and
// leading tabs of a folded line would be dropped, unless escaped.
bool holdsControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return true;
        }
        // Only the lead byte C2 is checked with its follower; for example U+0085 arrives as C2 85
        // and forces quoting.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

// libyaml's output callback: `data` is the std::string given to yaml_emitter_set_output, and
// returning 1 reports success.
int writeToString(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

// The emitter may fail without setting a problem text.
std::string emitterFailure(const yaml_emitter_t& emitter) {
    return emitter.problem != nullptr ? emitter.problem : "the YAML emitter failed";
}

}  // namespace

// No version or %TAG directives, and implicit start and end, so no "---" or "..." markers are
// written.
YamlWriter::YamlWriter() : m_document(std::make_unique<yaml_document_t>()) {
    if (yaml_document_initialize(m_document.get(), nullptr, nullptr, nullptr, 1, 1) == 0) {
        throw YamlError("out of memory");
    }
}

// After emit the emitter has taken the document, so it is deleted here only if emit never reached
// that point.
YamlWriter::~YamlWriter() {
    if (m_open) {
        yaml_document_delete(m_document.get());
    }
}

YamlWriter::Node YamlWriter::scalar(std::string_view value, bool plain) {
    // libyaml's own check lets surrogates and code points past U+10FFFF
    // through, which its reader then refuses.
    if (!orlim::isValidUtf8(value)) {
        throw YamlError("a text is not valid UTF-8");
    }
    // Booleans and integers are forced plain. Other texts leave the style to the emitter unless
    // they would misread: "" or "~" become "" and "~" in double quotes, and "a\tb" becomes a
    // double-quoted escape.
    const yaml_scalar_style_t style = plain ? YAML_PLAIN_SCALAR_STYLE
                                      : (readsAsNull(value) || holdsControlCharacters(value))
                                          ? YAML_DOUBLE_QUOTED_SCALAR_STYLE
                                          : YAML_ANY_SCALAR_STYLE;
    // Node ids start at 1; 0 means libyaml refused the scalar.
    const int id = yaml_document_add_scalar(m_document.get(), nullptr,
                                            reinterpret_cast<const yaml_char_t*>(value.data()),
                                            static_cast<int>(value.size()), style);
    if (id == 0) {
        throw YamlError("a text is not valid UTF-8");
    }
    return {id};
}

YamlWriter::Node YamlWriter::text(std::string_view value) { return scalar(value, false); }

// Plain style keeps them unquoted, e.g. true or -42, as the reader's boolean and integer expect.
YamlWriter::Node YamlWriter::boolean(bool value) { return scalar(value ? "true" : "false", true); }

YamlWriter::Node YamlWriter::integer(std::int64_t value) { return scalar(std::to_string(value), true); }

YamlWriter::Node YamlWriter::mapping() {
    const int id = yaml_document_add_mapping(m_document.get(), nullptr, YAML_ANY_MAPPING_STYLE);
    if (id == 0) {
        throw YamlError("out of memory");
    }
    return {id};
}

YamlWriter::Node YamlWriter::sequence() {
    const int id = yaml_document_add_sequence(m_document.get(), nullptr, YAML_ANY_SEQUENCE_STYLE);
    if (id == 0) {
        throw YamlError("out of memory");
    }
    return {id};
}

// The key becomes a new scalar node through text, so it is quoted by the same rules as any text.
void YamlWriter::append(Node mapping, std::string_view key, Node value) {
    if (yaml_document_append_mapping_pair(m_document.get(), mapping.id, text(key).id, value.id) == 0) {
        throw YamlError("out of memory");
    }
}

void YamlWriter::append(Node sequence, Node item) {
    if (yaml_document_append_sequence_item(m_document.get(), sequence.id, item.id) == 0) {
        throw YamlError("out of memory");
    }
}

// A failed emitter initialization throws while m_open is still true, so the destructor frees the
// document. m_open is cleared before opening because from there the document is either consumed by
// the dump or deleted below.
std::string YamlWriter::emit() {
    if (!m_open) {
        throw YamlError("the document was emitted already");
    }
    std::string out;
    yaml_emitter_t emitter{};
    if (yaml_emitter_initialize(&emitter) == 0) {
        throw YamlError("out of memory");
    }
    yaml_emitter_set_output(&emitter, writeToString, &out);
    m_open = false;
    bool ok = yaml_emitter_open(&emitter) != 0;
    if (ok) {
        // The emitter takes the document over, failing or not.
        ok = yaml_emitter_dump(&emitter, m_document.get()) != 0 && yaml_emitter_close(&emitter) != 0 &&
             yaml_emitter_flush(&emitter) != 0;
    } else {
        // The open failed before the dump took the document, so it is freed here.
        yaml_document_delete(m_document.get());
    }
    if (!ok) {
        // The problem text is copied before the emitter is deleted.
        const std::string failure = emitterFailure(emitter);
        yaml_emitter_delete(&emitter);
        throw YamlError(failure);
    }
    yaml_emitter_delete(&emitter);
    return out;
}

}  // namespace brevor
