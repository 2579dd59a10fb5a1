#include "veltocore/archive/section_index.hpp"

#include <functional>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// `text`, laid out by writeJson from depth 0, moved `depth` levels in: its
// line breaks are all layout, as texts keep theirs escaped.
void appendAt(std::string& out, const std::string& text, int depth) {
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
}

template <class Record>
void appendList(std::string& out, const std::vector<Record>& records) {
    if (records.empty()) {
        out += "[]";
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        appendAt(out, BackupFormat::encode(records[i].toJson()), 2);
    }
    out += "\n  ]";
}

// Builds one JSON value from parser events, as the parser's own tree would.
class ValueBuilder {
public:
    // True once the value is whole.
    bool value(orlim::Json v) {
        place(std::move(v));
        return m_open.empty();
    }
    void open(orlim::Json container) { m_open.push_back(place(std::move(container))); }
    bool close() {
        m_open.pop_back();
        return m_open.empty();
    }
    void key(std::string key) { m_key = std::move(key); }
    orlim::Json take() { return std::move(m_root); }

private:
    orlim::Json* place(orlim::Json v) {
        if (m_open.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        orlim::Json& parent = *m_open.back();
        if (parent.is_object()) {
            // A repeated key keeps its last value, as in a parsed tree.
            orlim::Json& slot = parent[m_key];
            slot = std::move(v);
            return &slot;
        }
        parent.push_back(std::move(v));
        return &parent.back();
    }

    orlim::Json m_root;
    std::vector<orlim::Json*> m_open;  // containers not yet closed; each stays put until it is
    std::string m_key;
};

// Parser events of an index: the elements of "items", "removed" and
// "errors" are decoded one by one as they end; everything else is kept as a
// tree (with those lists empty) for fromJson to check.
class IndexEvents {
public:
    using Json = orlim::Json;

    SectionIndex finish() {
        SectionIndex index = SectionIndex::fromJson(orlim::JsonReader(m_rest));
        // Grown by doubling while read: a large index would keep up to
        // half as much again unused for as long as it is held.
        m_items.shrink_to_fit();
        index.items = std::move(m_items);
        index.removed = std::move(m_removed);
        index.errors = std::move(m_errors);
        return index;
    }

    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
    bool string(std::string& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json(Json::binary_t(std::move(v)))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(std::string& key) {
        if (m_capturing) {
            m_builder.key(std::move(key));
        } else {
            m_key = std::move(key);
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw orlim::JsonError({}, std::string("malformed JSON: ") + error.what());
    }

private:
    enum class Place { document, member, element };

    bool value(Json v) {
        if (!m_capturing) begin();
        if (m_builder.value(std::move(v))) end();
        return true;
    }

    bool open(Json container) {
        if (m_capturing) {
            m_builder.open(std::move(container));
            return true;
        }
        if (m_depth == 0 && container.is_object()) {
            m_rest = Json::object();
            m_depth = 1;
            return true;
        }
        if (m_depth == 1 && container.is_array() && startList()) {
            m_rest[m_key] = Json::array();
            m_depth = 2;
            return true;
        }
        begin();
        m_builder.open(std::move(container));
        return true;
    }

    bool close() {
        if (m_capturing) {
            if (m_builder.close()) end();
        } else {
            --m_depth;
        }
        return true;
    }

    // A list to decode element by element when `m_key` names one.
    bool startList() {
        if (m_key == "items") {
            m_list = [this](const Json& e, std::size_t i) {
                m_items.push_back(IndexItem::fromJson(orlim::JsonReader(e, "items[" + std::to_string(i) + "]")));
            };
            m_items.clear();
        } else if (m_key == "removed") {
            m_list = [this](const Json& e, std::size_t i) {
                m_removed.push_back(RemovedItem::fromJson(orlim::JsonReader(e, "removed[" + std::to_string(i) + "]")));
            };
            m_removed.clear();
        } else if (m_key == "errors") {
            m_list = [this](const Json& e, std::size_t i) {
                m_errors.push_back(ItemError::fromJson(orlim::JsonReader(e, "errors[" + std::to_string(i) + "]")));
            };
            m_errors.clear();
        } else {
            return false;
        }
        m_count = 0;
        return true;
    }

    void begin() {
        m_capturing = true;
        m_place = m_depth == 0 ? Place::document : m_depth == 1 ? Place::member : Place::element;
    }

    void end() {
        m_capturing = false;
        Json value = m_builder.take();
        switch (m_place) {
            case Place::document: m_rest = std::move(value); break;
            case Place::member: m_rest[m_key] = std::move(value); break;
            case Place::element: m_list(value, m_count++); break;
        }
    }

    Json m_rest;
    std::vector<IndexItem> m_items;
    std::vector<RemovedItem> m_removed;
    std::vector<ItemError> m_errors;
    int m_depth = 0;  // 1 inside the document's object, 2 inside a list decoded by elements
    std::string m_key;
    std::function<void(const Json&, std::size_t)> m_list;
    std::size_t m_count = 0;
    bool m_capturing = false;
    Place m_place = Place::document;
    ValueBuilder m_builder;
};

}  // namespace

orlim::Json SectionIndex::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["sectionID"] = sectionID;
    json["title"] = title;
    json["sources"] = orlim::Json::object();
    for (const auto& [key, path] : sources) {
        json["sources"][key] = path;
    }
    json["items"] = orlim::Json::array();
    for (const auto& item : items) {
        json["items"].push_back(item.toJson());
    }
    json["removed"] = orlim::Json::array();
    for (const auto& item : removed) {
        json["removed"].push_back(item.toJson());
    }
    json["errors"] = orlim::Json::array();
    for (const auto& error : errors) {
        json["errors"].push_back(error.toJson());
    }
    return json;
}

std::string SectionIndex::encode() const {
    orlim::Json sourcesJson = orlim::Json::object();
    for (const auto& [key, path] : sources) sourcesJson[key] = path;

    // The members in writeJson's order, which is the keys' byte order.
    std::string out = "{\n  \"errors\" : ";
    appendList(out, errors);
    out += ",\n  \"items\" : ";
    appendList(out, items);
    out += ",\n  \"removed\" : ";
    appendList(out, removed);
    out += ",\n  \"sectionID\" : ";
    out += BackupFormat::encode(orlim::Json(sectionID));
    out += ",\n  \"sources\" : ";
    appendAt(out, BackupFormat::encode(sourcesJson), 1);
    out += ",\n  \"title\" : ";
    out += BackupFormat::encode(orlim::Json(title));
    out += "\n}";
    return out;
}

SectionIndex SectionIndex::decode(std::string_view bytes) {
    IndexEvents events;
    try {
        orlim::Json::sax_parse(bytes.begin(), bytes.end(), &events);
    } catch (const orlim::Json::exception& error) {
        throw orlim::JsonError({}, std::string("malformed JSON: ") + error.what());
    }
    return events.finish();
}

SectionIndex SectionIndex::fromJson(const orlim::JsonReader& json) {
    SectionIndex index;
    index.sectionID = json.string("sectionID");
    if (!BackupFormat::isPathComponent(index.sectionID)) {
        json.at("sectionID").fail("not a section ID");
    }
    index.title = json.string("title");
    for (const auto& [key, path] : json.at("sources").members()) {
        index.sources.emplace(key, path.string());
    }
    for (const auto& item : json.at("items").elements()) {
        index.items.push_back(IndexItem::fromJson(item));
    }
    for (const auto& item : json.at("removed").elements()) {
        index.removed.push_back(RemovedItem::fromJson(item));
    }
    for (const auto& error : json.at("errors").elements()) {
        index.errors.push_back(ItemError::fromJson(error));
    }
    return index;
}

}  // namespace velto
