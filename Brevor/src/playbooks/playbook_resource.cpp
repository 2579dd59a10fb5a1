/*
 * Gives playbook resources their text forms and their hashes. Fixed tables map each resource state
 * and kind to its word, and each kind to a display label; parsing looks the word up in the same
 * tables. A resource holds one of six record kinds in a variant, and its name and state are read
 * from whichever record it holds. An undeclared state counts as present. The std::hash
 * specialisations feed each record's fields through playbook_hash::of, and a resource's hash is
 * seeded with its kind.
 */
#include "brevor/playbooks/playbook_resource.hpp"

#include "brevor/playbooks/playbook.hpp"
#include "playbooks/enum_texts.hpp"
#include "playbooks/hash_combine.hpp"

namespace brevor {
namespace {

using ResourceKind = PlaybookResource::Kind;

constexpr EnumTexts<PlaybookResourceState, 2> kStates{
    {{{PlaybookResourceState::present, "present"}, {PlaybookResourceState::absent, "absent"}}}};

// kTypeTexts holds the words that typeText writes and kindFromTypeText reads back. kTypeLabels
// below holds the display labels. Both cover the same six kinds.
constexpr EnumTexts<ResourceKind, 6> kTypeTexts{{{{ResourceKind::smartGroup, "smartGroup"},
                                          {ResourceKind::policy, "policy"},
                                          {ResourceKind::script, "script"},
                                          {ResourceKind::configurationProfile, "configurationProfile"},
                                          {ResourceKind::computerExtensionAttribute, "computerExtensionAttribute"},
                                          {ResourceKind::package, "package"}}}};

constexpr EnumTexts<ResourceKind, 6> kTypeLabels{{{{ResourceKind::smartGroup, "Smart Group"},
                                           {ResourceKind::policy, "Policy"},
                                           {ResourceKind::script, "Script"},
                                           {ResourceKind::configurationProfile, "Configuration Profile"},
                                           {ResourceKind::computerExtensionAttribute, "Extension Attribute"},
                                           {ResourceKind::package, "Package"}}}};

}  // namespace

std::string_view rawValue(PlaybookResourceState state) { return kStates.text(state); }

std::optional<PlaybookResourceState> playbookResourceStateFromRawValue(std::string_view text) {
    // Gives no value when the text is not one of the words in kStates.
    return kStates.parse(text);
}

const std::string& PlaybookResource::name() const {
    // Every record kind has a name member, so one generic lambda serves all six alternatives. The
    // returned reference points into the payload and is valid only as long as the resource is.
    return std::visit([](const auto& record) -> const std::string& { return record.name; }, m_payload);
}

PlaybookResourceState PlaybookResource::state() const {
    // An undeclared state reads as present, the same default the applier uses, so a record that
    // leaves out state is created or updated rather than removed.
    return std::visit([](const auto& record) { return record.state.value_or(PlaybookResourceState::present); },
                      m_payload);
}

// Uses the display labels, not the words that kindFromTypeText accepts.
std::string_view PlaybookResource::typeLabel() const { return kTypeLabels.text(kind()); }

std::string_view PlaybookResource::typeText(ResourceKind kind) { return kTypeTexts.text(kind); }

// Maps a type word back to its kind. An unknown word gives no value.
std::optional<ResourceKind> PlaybookResource::kindFromTypeText(std::string_view text) { return kTypeTexts.parse(text); }

}  // namespace brevor

using brevor::playbook_hash::of;

std::size_t std::hash<brevor::PlaybookSmartGroupCriterion>::operator()(
    const brevor::PlaybookSmartGroupCriterion& v) const noexcept {
    return of(v.field, v.searchType, v.value, v.andOr, v.openingParen, v.closingParen);
}

std::size_t std::hash<brevor::PlaybookSmartGroup>::operator()(const brevor::PlaybookSmartGroup& v) const noexcept {
    return of(v.name, v.description, v.criteria, v.state);
}

std::size_t std::hash<brevor::PlaybookPolicy>::operator()(const brevor::PlaybookPolicy& v) const noexcept {
    return of(v.name, v.enabled, v.trigger, v.triggerCheckin, v.triggerEnrollmentComplete, v.triggerLogin,
              v.triggerNetworkStateChanged, v.triggerStartup, v.triggerOther, v.frequency, v.categoryName, v.state);
}

std::size_t std::hash<brevor::PlaybookScript>::operator()(const brevor::PlaybookScript& v) const noexcept {
    return of(v.name, v.info, v.notes, v.priority, v.categoryName, v.osRequirements, v.scriptContents, v.state);
}

std::size_t std::hash<brevor::PlaybookConfigurationProfile>::operator()(
    const brevor::PlaybookConfigurationProfile& v) const noexcept {
    return of(v.name, v.description, v.distributionMethod, v.userRemovable, v.level, v.categoryName, v.payloads,
              v.state);
}

std::size_t std::hash<brevor::PlaybookComputerExtensionAttribute>::operator()(
    const brevor::PlaybookComputerExtensionAttribute& v) const noexcept {
    return of(v.name, v.description, v.dataType, v.enabled, v.inventoryDisplayType, v.inputType, v.scriptContents,
              v.popupMenuChoices, v.ldapAttributeMapping, v.state);
}

std::size_t std::hash<brevor::PlaybookPackage>::operator()(const brevor::PlaybookPackage& v) const noexcept {
    return of(v.name, v.fileName, v.priority, v.categoryName, v.info, v.notes, v.osRequirements, v.fillUserTemplate,
              v.rebootRequired, v.osInstall, v.suppressUpdates, v.suppressFromDock, v.suppressEula,
              v.suppressRegistration, v.state);
}

std::size_t std::hash<brevor::PlaybookResource>::operator()(const brevor::PlaybookResource& v) const noexcept {
    // Seeding with the kind separates resources of different kinds even when their records' fields
    // would hash alike.
    std::size_t seed = of(v.kind());
    // combine folds the hash of the held record into the kind's seed.
    std::visit([&](const auto& record) { brevor::playbook_hash::combine(seed, of(record)); }, v.payload());
    return seed;
}

std::size_t std::hash<brevor::Playbook>::operator()(const brevor::Playbook& v) const noexcept {
    return of(v.name, v.description, v.schedule, v.resources);
}
