/*
 * Reads and writes the user's own instance list as instances.json in the given directory. load
 * gives an empty list when the file is missing or does not decode. save writes only instances that
 * are not managed, and before replacing the file it moves an undecodable one aside, so the bytes
 * of an unreadable list are kept.
 */
#include "veltocore/instances/instance_store.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <orlim/file_io.hpp>

#include "instances/record_list.hpp"
#include "instances/unreadable_file.hpp"
#include "veltocore/archive/atomic_write.hpp"

namespace velto {

InstanceStore::InstanceStore(const std::filesystem::path& directory, const orlim::Clock& clock)
    : m_fileURL(directory / "instances.json"), m_clock(&clock) {}

std::vector<InstanceConfig> InstanceStore::load() const {
    const std::optional<std::string> bytes = orlim::fileio::readFile(m_fileURL);
    if (!bytes) {
        return {};
    }
    // An undecodable file stays on disk; only the next save moves it aside.
    return decodeRecordList<InstanceConfig>(*bytes).value_or(std::vector<InstanceConfig>{});
}

void InstanceStore::save(const std::vector<InstanceConfig>& instances) const {
    orlim::Json array = orlim::Json::array();
    for (const InstanceConfig& instance : instances) {
        // Managed instances come from policy on each read, so they are never written here.
        if (!instance.isManaged()) {
            array.push_back(instance.toJson());
        }
    }
    const std::string bytes = orlim::writeJson(array, orlim::JsonLayout::PrettyEscapedSlashes);
    // Throws when an unreadable file cannot be moved, and the atomic write below is then never
    // reached.
    UnreadableFile::moveAsideIfUndecodable(
        m_fileURL, [](std::string_view text) { return decodeRecordList<InstanceConfig>(text).has_value(); },
        m_clock->now(), "engine");
    atomicWrite(bytes, m_fileURL);
}

}  // namespace velto
