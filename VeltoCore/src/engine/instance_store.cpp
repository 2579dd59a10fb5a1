/*
 * Keeps the instance configurations in one JSON file, instances.json, inside the given directory.
 * load reads the whole file and decodes it. It gives an empty list when the file cannot be opened,
 * the read fails or the contents do not decode. save writes only the instances that are not
 * managed. Before writing it hands UnreadableFile the path, the same decode check and the clock's
 * current time, then replaces the file through ObjectStore::atomicWrite.
 */
#include "veltocore/engine/instance_store.hpp"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/unreadable_file.hpp"
#include "veltocore/archive/object_store.hpp"

namespace velto {

namespace {

// Any JsonError, whether from parsing or from a single element's fromJson, discards the whole
// list, so one bad entry yields nullopt rather than a partial list; other exceptions are not
// caught here.
std::optional<std::vector<InstanceConfig>> decode(std::string_view bytes) {
    try {
        orlim::Json document = orlim::parseJson(bytes);
        orlim::JsonReader reader(document);
        std::vector<InstanceConfig> instances;
        for (const orlim::JsonReader& element : reader.elements()) {
            instances.push_back(InstanceConfig::fromJson(element));
        }
        return instances;
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

InstanceStore::InstanceStore(const std::filesystem::path& directory, const orlim::Clock& clock)
    : m_fileURL(directory / "instances.json"), m_clock(&clock) {}

std::vector<InstanceConfig> InstanceStore::load() const {
    std::ifstream in(m_fileURL, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // bad() catches a read that failed partway, which would otherwise hand decode a truncated
    // text.
    if (in.bad()) {
        return {};
    }
    return decode(bytes.str()).value_or(std::vector<InstanceConfig>{});
}

void InstanceStore::save(const std::vector<InstanceConfig>& instances) const {
    orlim::Json array = orlim::Json::array();
    for (const InstanceConfig& instance : instances) {
        // Managed instances are never written, so after a save, load returns only the unmanaged
        // ones.
        if (!instance.isManaged()) {
            array.push_back(instance.toJson());
        }
    }
    const std::string bytes = orlim::writeJson(array, orlim::JsonLayout::PrettyEscapedSlashes);
    // The check passed in is decode itself, so the file is judged by exactly the rule load uses to
    // discard it.
    UnreadableFile::moveAsideIfUndecodable(
        m_fileURL, [](std::string_view text) { return decode(text).has_value(); }, m_clock->now(), "engine");
    ObjectStore::atomicWrite(bytes, m_fileURL);
}

}  // namespace velto
