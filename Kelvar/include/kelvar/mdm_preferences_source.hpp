// Values an organisation forces through policy files, as browsers read their
// managed policies on Linux: every "*.json" file of the policy folder, each a
// JSON object of setting name to value. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <orlim/json.hpp>

#include "kelvar/managed_config_source.hpp"

namespace kelvar {

// Files are read in name order; a later file's value for a name replaces an
// earlier one. Only the administrator may write the policies: the folder and
// each file must be owned by `requiredOwner` (root) and not writable by group
// or others, and each file must be a regular file (not a link). Anything else
// is ignored, and reported once to the "settings" log. Names that begin with
// a dot are skipped. Nothing but the constructor chooses the folder.
class MDMPreferencesSource final : public ManagedConfigSource {
public:
    static constexpr std::string_view kDefaultPolicyFolder = "/etc/velto/policies/managed";

    // With an empty `domain` the source gives nothing and reads no files.
    // Otherwise the folder is read now; later reads see changes only after
    // synchronize().
    explicit MDMPreferencesSource(std::string domain,
                                  std::filesystem::path policyFolder = std::filesystem::path(kDefaultPolicyFolder),
                                  uid_t requiredOwner = 0);

    const std::string& domain() const { return m_domain; }
    const std::filesystem::path& policyFolder() const { return m_folder; }

    // The forced value as normalizedPreferenceString gives it.
    std::optional<std::string> rawValue(std::string_view name) const override;
    // The forced value itself, of any JSON kind (the instance list, a list of
    // sections), or nothing.
    std::optional<orlim::Json> object(std::string_view name) const;
    // Reads the policy folder again.
    void synchronize();

private:
    orlim::Json readFolder();
    void reportOnce(const std::string& what);

    const std::string m_domain;
    const std::filesystem::path m_folder;
    const uid_t m_requiredOwner;
    mutable std::mutex m_mutex;
    std::shared_ptr<const orlim::Json> m_values;  // an object; guarded by m_mutex
    std::set<std::string> m_reported;             // guarded by m_mutex
};

}  // namespace kelvar
