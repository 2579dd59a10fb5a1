// The form of the instance editor without a toolkit: the mode its two inputs
// fix, the texts of that mode, the values typed, the instance they stand for
// and whether it is valid. A plain value for the main thread.
#pragma once

#include <optional>
#include <string>

#include <orlim/uuid.hpp>
#include <veltocore/instances/instance_config.hpp>

namespace velto {

class InstanceEditorForm {
public:
    enum class Mode { add, setUp, edit };

    static constexpr const char* kAddTitle = "Add Jamf Pro Instance";
    static constexpr const char* kNamePlaceholder = "Production";
    static constexpr const char* kURLPlaceholder = "https://yourcompany.jamfcloud.com";
    static constexpr const char* kUnchangedSecretPlaceholder = "unchanged";
    static constexpr const char* kMountPathPlaceholder = "optional, e.g. /mnt/CasperShare";
    static constexpr const char* kMountPathFooter =
        "Only needed for packages that exist solely on an SMB/AFP distribution point. Packages on the Jamf Cloud "
        "Distribution Service and on DPs with anonymous HTTP downloads are fetched automatically.";
    static constexpr const char* kReadOnlyHelp =
        "Use an API client with a read-only role (docs/JAMF-API-ROLE.md). Velto only ever sends GET requests.";

    static constexpr const char* kCleartextURLMessage =
        "Plain http is allowed only to this computer: the client secret and access tokens would cross the network "
        "unencrypted. Use an https URL.";

    // `instance`: the user instance to edit; `prefill`: an instance found in
    // the backup folder, whose id the saved one keeps; neither: a new
    // instance, whose id is drawn here once, so every save of one sheet
    // stores the same instance. The fields are filled from `instance`, else
    // `prefill`; the secret never is.
    InstanceEditorForm(std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill);

    Mode mode() const { return m_mode; }
    // "Add Jamf Pro Instance", or "Edit " and the stored name of the instance.
    std::string title() const;
    // "Add", or "Save" when editing.
    std::string confirmTitle() const;
    // "unchanged" when editing: an empty secret keeps the stored one.
    std::string secretPlaceholder() const;

    // The instance the form stands for: an empty name is the URL text, an
    // empty mount path none; nothing is trimmed.
    InstanceConfig draft() const;
    // Why the URL cannot be used although it makes an address: plain http to
    // another host than this one (kCleartextURLMessage); else nothing.
    std::optional<std::string> urlProblem() const;
    // The URL makes an address with a host and no urlProblem(), and the
    // client ID is not blank (spaces and tabs only). The secret plays no part.
    bool isValid() const;
    // Valid, and outside edit mode a secret typed.
    bool canSave() const;

    std::string name;
    std::string url;
    std::string clientID;
    std::string secret;
    std::string mountPath;

private:
    Mode m_mode;
    std::optional<InstanceConfig> m_instance;
    orlim::Uuid m_id;
};

}  // namespace velto
