#include "veltocore/archive/pack_index.hpp"

#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

PackIndex::PackIndex(std::string pack, std::map<std::string, std::vector<std::int64_t>> objects)
    : formatVersion(1), pack(std::move(pack)), objects(std::move(objects)) {}

std::string PackIndex::encode() const {
    orlim::Json doc = orlim::Json::object();
    doc["formatVersion"] = formatVersion;
    doc["pack"] = pack;
    orlim::Json members = orlim::Json::object();
    for (const auto& [name, range] : objects) {
        members[name] = range;
    }
    doc["objects"] = std::move(members);
    return orlim::writeJson(doc, orlim::JsonLayout::CompactEscapedSlashes);
}

PackIndex PackIndex::decode(std::string_view bytes) {
    const orlim::Json doc = orlim::parseJson(bytes);
    const orlim::JsonReader reader(doc);
    PackIndex index;
    index.formatVersion = reader.int64("formatVersion");
    index.pack = reader.string("pack");
    const orlim::JsonReader objects = reader.at("objects");
    for (auto& [name, value] : objects.members()) {
        std::vector<std::int64_t> range;
        for (const orlim::JsonReader& number : value.elements()) {
            range.push_back(number.int64());
        }
        index.objects.emplace(name, std::move(range));
    }
    return index;
}

std::optional<PackIndex> PackIndex::tryDecode(std::string_view bytes) {
    try {
        return decode(bytes);
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

bool PackIndex::hasSafePackName() const {
    constexpr std::string_view suffix = ".pack";
    return BackupFormat::isPathComponent(pack) && pack.front() != '.' && pack.size() > suffix.size() &&
           pack.compare(pack.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace velto
