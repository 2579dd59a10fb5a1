/*
 * Encodes a section index as indented JSON text written by hand, so that large item lists can be
 * streamed out in pieces. encodeInto writes the members in key byte order. Each list record is
 * encoded on its own and re-indented by appendAt. With a write callback, the buffer goes out
 * whenever it reaches about kPiece and once more at the end. The file also converts to and from a
 * JSON tree, and it leaves decoding and item lookup in encoded bytes to IndexReader.
 */
#include "veltocore/archive/section_index.hpp"

#include "archive/index_reader.hpp"
#include "archive/section_index_encoding.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// `text`, laid out by writeJson from depth 0, moved `depth` levels in: its
// line breaks are all layout, as texts keep theirs escaped.
void appendAt(std::string& out, const std::string& text, int depth) {
    for (char c : text) {
        out.push_back(c);
        // At depth 2, four spaces follow each line break, so a record's inner lines sit under the
        // list's indent.
        if (c == '\n') out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
}

// Pieces of about this size go out while an index is encoded.
constexpr std::size_t kPiece = 256 * 1024;

template <class Record>
void appendList(std::string& out, const std::vector<Record>& records,
                const std::function<void(std::string_view)>* write) {
    if (records.empty()) {
        out += "[]";
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The first record opens on a new line; later ones follow a comma.
        out += i == 0 ? "\n    " : ",\n    ";
        appendAt(out, BackupFormat::encode(records[i].toJson()), 2);
        // Pieces are sent only between records, so a piece can pass kPiece by up to one record.
        if (write && out.size() >= kPiece) {
            (*write)(out);
            out.clear();
        }
    }
    out += "\n  ]";
}

// With `write`, `out` is only a buffer that goes out piece by piece.
void encodeInto(const SectionIndex& index, std::string& out, const std::function<void(std::string_view)>* write) {
    orlim::Json sourcesJson = orlim::Json::object();
    // Sources are put into a tree so they are encoded by the same rules as writeJson.
    for (const auto& [key, path] : index.sources) sourcesJson[key] = path;

    // The members in writeJson's order, which is the keys' byte order.
    out += "{\n  \"errors\" : ";
    appendList(out, index.errors, write);
    out += ",\n  \"items\" : ";
    appendList(out, index.items, write);
    out += ",\n  \"removed\" : ";
    appendList(out, index.removed, write);
    out += ",\n  \"sectionID\" : ";
    out += BackupFormat::encode(orlim::Json(index.sectionID));
    out += ",\n  \"sources\" : ";
    // Depth 1 because the sources object sits at member level, not inside a list.
    appendAt(out, BackupFormat::encode(sourcesJson), 1);
    out += ",\n  \"title\" : ";
    out += BackupFormat::encode(orlim::Json(index.title));
    out += "\n}";
    // Sends the last partial piece; without a callback, encode returns the whole text in `out`.
    if (write) {
        (*write)(out);
        out.clear();
    }
}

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
    std::string out;
    encodeInto(*this, out, nullptr);
    return out;
}

void archive::encodeIndex(const SectionIndex& index, const std::function<void(std::string_view)>& write) {
    std::string buffer;
    // The extra quarter gives room for the record that pushes the buffer past kPiece, usually
    // without growing it.
    buffer.reserve(kPiece + kPiece / 4);
    encodeInto(index, buffer, &write);
}

SectionIndex SectionIndex::decode(std::string_view bytes) {
    return IndexReader::decode(bytes);
}

std::optional<IndexItem> SectionIndex::findItem(std::string_view bytes, std::string_view id) {
    return IndexReader::findItem(bytes, id);
}

SectionIndex SectionIndex::fromJson(const orlim::JsonReader& json) {
    SectionIndex index;
    index.sectionID = json.string("sectionID");
    // The section ID must be a single path component, since it names the section's file.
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
