/*
 * Builds a tree of FakeXmlNode from XML text with expat callbacks that share one ParseState.
 * Start, end and text callbacks maintain a stack of open elements. Any attribute, DOCTYPE or
 * entity declaration calls refuse, which halts the parser, and parseFakeXml then returns nothing.
 * The stack holds raw pointers into the tree.
 */
#include "fake_xml_tree.hpp"

#include <expat.h>

namespace velto::testing {

namespace {

struct ParseState {
    XML_Parser parser = nullptr;
    // Pointers here stay valid because a children vector grows only while its owner is on top of
    // the stack, and at that point no entry on the stack points into that vector.
    std::vector<FakeXmlNode*> open;
    FakeXmlNode root;
    bool hasRoot = false;
    bool refused = false;

    void refuse() {
        refused = true;
        // XML_FALSE makes the stop final, so XML_Parse reports an error as well as setting
        // refused.
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    // Attributes arrive as a null-terminated name/value list, so a non-null first entry means the
    // element has at least one attribute.
    if (attributes[0] != nullptr) return state->refuse();
    if (state->open.empty()) {
        state->root.name = name;
        state->hasRoot = true;
        state->open.push_back(&state->root);
        return;
    }
    auto& children = state->open.back()->children;
    children.push_back(FakeXmlNode{name, {}, {}});
    state->open.push_back(&children.back());
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    static_cast<ParseState*>(data)->open.pop_back();
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    // Text between child elements is appended to the enclosing element, so an element's text is
    // all of its own character data joined together. Character data with no element open is
    // dropped.
    if (!state->open.empty()) state->open.back()->text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<ParseState*>(data)->refuse();
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
    static_cast<ParseState*>(data)->refuse();
}

}  // namespace

const FakeXmlNode* FakeXmlNode::child(std::string_view childName) const {
    for (const auto& node : children) {
        if (node.name == childName) return &node;
    }
    return nullptr;
}

std::optional<FakeXmlNode> parseFakeXml(std::string_view text) {
    ParseState state;
    // The encoding is fixed to UTF-8 whatever the document declares.
    state.parser = XML_ParserCreate("UTF-8");
    if (state.parser == nullptr) return std::nullopt;
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(state.parser, onText);
    XML_SetStartDoctypeDeclHandler(state.parser, onDoctype);
    XML_SetEntityDeclHandler(state.parser, onEntity);
    // Parameter entities are never parsed. Together with the DOCTYPE and entity handlers, this
    // means no declared entity is ever expanded.
    XML_SetParamEntityParsing(state.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool ok = XML_Parse(state.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(state.parser);
    // A document with no element at all fails because hasRoot stays false.
    if (!ok || state.refused || !state.hasRoot) return std::nullopt;
    return std::move(state.root);
}

}  // namespace velto::testing
