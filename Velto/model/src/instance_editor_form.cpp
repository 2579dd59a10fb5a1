/*
 * Holds the fields of the form for adding, setting up or editing an instance, and judges whether
 * they can be saved. The mode follows from which optional is given: an instance means edit,
 * otherwise a prefill means setUp, otherwise add. Fields are seeded from the instance, or else the
 * prefill. The ID comes from that source, or is a fresh random UUID.
 */
#include "veltomodel/instance_editor_form.hpp"

namespace velto {

InstanceEditorForm::InstanceEditorForm(std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill)
    : m_mode(instance ? Mode::edit : prefill ? Mode::setUp : Mode::add), m_instance(std::move(instance)) {
    // An instance takes precedence over a prefill when both are given.
    const std::optional<InstanceConfig>& source = m_instance ? m_instance : prefill;
    m_id = source ? source->id : orlim::Uuid::random();
    if (source) {
        name = source->name;
        url = source->url;
        clientID = source->clientID;
        mountPath = source->fileShareMountPath.value_or("");
    }
}

std::string InstanceEditorForm::title() const {
    return m_instance ? "Edit " + m_instance->name : kAddTitle;
}

std::string InstanceEditorForm::confirmTitle() const { return m_mode == Mode::edit ? "Save" : "Add"; }

std::string InstanceEditorForm::secretPlaceholder() const {
    return m_mode == Mode::edit ? kUnchangedSecretPlaceholder : "";
}

InstanceConfig InstanceEditorForm::draft() const {
    InstanceConfig config;
    config.id = m_id;
    // An empty name falls back to the URL.
    config.name = name.empty() ? url : name;
    config.url = url;
    config.clientID = clientID;
    // An empty mount path leaves the optional unset rather than storing an empty string.
    if (!mountPath.empty()) {
        config.fileShareMountPath = mountPath;
    }
    return config;
}

std::optional<std::string> InstanceEditorForm::urlProblem() const {
    if (draft().usesCleartextHTTP()) return std::string(kCleartextURLMessage);
    return std::nullopt;
}

bool InstanceEditorForm::isValid() const {
    // Valid needs a URL that normalises, no cleartext HTTP, and a client ID with a character other
    // than a space or tab.
    return draft().normalizedURL().has_value() && !urlProblem() &&
           clientID.find_first_not_of(" \t") != std::string::npos;
}

// Editing may save with an empty secret, keeping the stored one; adding and setting up need a
// secret.
bool InstanceEditorForm::canSave() const { return isValid() && (m_mode == Mode::edit || !secret.empty()); }

}  // namespace velto
