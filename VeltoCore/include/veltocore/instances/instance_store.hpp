// The user's own Jamf Pro instances in "instances.json" of the app's support
// folder. A plain value; the app uses it from one thread, and each save
// replaces the file atomically, so two saves in a row leave the last list whole.
#pragma once

#include <filesystem>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/instances/instance_config.hpp"

namespace velto {

class InstanceStore {
public:
    // Touches no file. `clock` names a file that is moved aside (it must
    // outlive the store).
    explicit InstanceStore(const std::filesystem::path& directory,
                           const orlim::Clock& clock = orlim::SystemClock::instance());

    const std::filesystem::path& fileURL() const { return m_fileURL; }

    // The stored instances in file order. A missing, unreadable or
    // undecodable file (one bad element included) gives none. Never throws.
    std::vector<InstanceConfig> load() const;

    // Writes the instances that are not managed, in the given order, as a
    // pretty-printed array with sorted keys. A file that is there but does not
    // decode is first moved aside as "instances.json.unreadable-<time>", so
    // the instances in it are never lost to this save. Throws the
    // file-system error; the file then holds the previous list whole.
    void save(const std::vector<InstanceConfig>& instances) const;

private:
    std::filesystem::path m_fileURL;
    const orlim::Clock* m_clock;
};

}  // namespace velto
