// One Jamf Pro object declared by a playbook: one of six kinds, each carried
// by a record of its own that holds the object's name, the settings the
// author declared and the desired state. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "brevor/playbooks/playbook_computer_extension_attribute.hpp"
#include "brevor/playbooks/playbook_configuration_profile.hpp"
#include "brevor/playbooks/playbook_package.hpp"
#include "brevor/playbooks/playbook_policy.hpp"
#include "brevor/playbooks/playbook_resource_state.hpp"
#include "brevor/playbooks/playbook_script.hpp"
#include "brevor/playbooks/playbook_smart_group.hpp"

namespace brevor {

class PlaybookResource {
public:
    // In the order of the variant's alternatives.
    enum class Kind { smartGroup, policy, script, configurationProfile, computerExtensionAttribute, package };

    using Payload = std::variant<PlaybookSmartGroup, PlaybookPolicy, PlaybookScript, PlaybookConfigurationProfile,
                                 PlaybookComputerExtensionAttribute, PlaybookPackage>;

    PlaybookResource(PlaybookSmartGroup record) : m_payload(std::move(record)) {}
    PlaybookResource(PlaybookPolicy record) : m_payload(std::move(record)) {}
    PlaybookResource(PlaybookScript record) : m_payload(std::move(record)) {}
    PlaybookResource(PlaybookConfigurationProfile record) : m_payload(std::move(record)) {}
    PlaybookResource(PlaybookComputerExtensionAttribute record) : m_payload(std::move(record)) {}
    PlaybookResource(PlaybookPackage record) : m_payload(std::move(record)) {}

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    Payload& payload() { return m_payload; }
    // The record of one kind; throws std::bad_variant_access for another.
    template <class Record>
    const Record& as() const {
        return std::get<Record>(m_payload);
    }

    // The record's name, whatever the kind.
    const std::string& name() const;
    // The record's state, or present when the record declares none.
    PlaybookResourceState state() const;
    // "Smart Group", "Policy", "Script", "Configuration Profile",
    // "Extension Attribute" or "Package".
    std::string_view typeLabel() const;

    // The "type" text of a kind, and the kind of an exact "type" text.
    static std::string_view typeText(Kind kind);
    static std::optional<Kind> kindFromTypeText(std::string_view text);

    bool operator==(const PlaybookResource&) const = default;

private:
    Payload m_payload;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookResource> {
    std::size_t operator()(const brevor::PlaybookResource& value) const noexcept;
};
