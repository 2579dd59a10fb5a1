/*
 * Brings one playbook resource on the server into its declared state and reports whether it was
 * left unchanged, created, updated or deleted. apply dispatches on the record's kind. Policies and
 * configuration profiles are fetched by name and run through applyClassic; scripts, extension
 * attributes and packages are searched and run through applySearched; smart groups take their own
 * path. Each path compares the declared fields with the server's record, and a dry run returns the
 * outcome without writing. An update sends the declared fields together with the server's current
 * values of what the playbook does not model.
 */
#include "brevor/playbooks/playbook_resource_applier.hpp"

#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "brevor/categories/category_service.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "brevor/scripts/script_service.hpp"
#include "brevor/services/rsql_filter.hpp"
#include "brevor/transport/api_error.hpp"

namespace brevor {

namespace {

using Outcome = PlaybookRunResult::ResourceOutcome;
using State = PlaybookResourceState;

// The Classic API's category id of "no category".
constexpr std::int64_t kNoCategoryId = -1;
// The Jamf Pro API's category id of "no category".
constexpr std::string_view kNoCategory = "-1";

// Texts where the server does not tell an empty text from none.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // A missing text and an empty one both become an empty view, so none and "" compare equal.
    const std::string_view left = a ? std::string_view(*a) : std::string_view();
    const std::string_view right = b ? std::string_view(*b) : std::string_view();
    return left == right;
}

// A declared setting matches when undeclared or equal to the current one.
template <class T>
bool declaredMatches(const std::optional<T>& declared, const std::optional<T>& current) {
    // For example, an undeclared level matches any server level, while a declared one fails when
    // the server reports none.
    return !declared || (current && *current == *declared);
}

bool categoryMatches(const std::optional<std::string>& declared, const std::optional<ClassicReference>& current) {
    // A reference with the no-category id fails a declared category whatever its name. Names are
    // compared with RSQLFilter::sameName rather than plain equality.
    return !declared ||
           (current && current->id != kNoCategoryId && RSQLFilter::sameName(current->name, *declared));
}

// Parentheses the server left out are no parentheses.
std::vector<SmartGroupCriterion> normalised(std::vector<SmartGroupCriterion> criteria) {
    for (auto& criterion : criteria) {
        // This is applied to both sides before comparing, so a criterion returned without
        // parentheses equals one that declares them false.
        criterion.openingParen = criterion.openingParen.value_or(false);
        criterion.closingParen = criterion.closingParen.value_or(false);
    }
    return criteria;
}

// The steps of the Classic API kinds, which are fetched by name.
struct ClassicSteps {
    // matches, remove and update read the fetched record, so applyClassic calls them only when a
    // record was found.
    std::function<bool()> matches;
    std::function<void()> remove;
    std::function<void()> ensureCategory;  // does nothing without a declared category
    std::function<void()> update;
    std::function<void()> create;
};

// The order of steps matters. Deletion needs an existing record, and a found record that matches
// is left alone. Otherwise the category is ensured before the write, because the write names it.
Outcome applyClassic(bool found, State state, bool dryRun, const ClassicSteps& steps) {
    if (state == State::absent) {
        if (!found) return Outcome::unchanged();
        // A dry run returns the outcome a real run would give, with no call made.
        if (dryRun) return Outcome::deleted();
        steps.remove();
        return Outcome::deleted();
    }
    if (found) {
        if (steps.matches()) return Outcome::unchanged();
        if (dryRun) return Outcome::updated();
        try {
            steps.ensureCategory();
            steps.update();
            return Outcome::updated();
        } catch (const APIError& error) {
            // Gone since the fetch: made anew below.
            if (!error.isNotFound()) throw;
        }
    }
    // Reached when nothing was found, or when the update hit not-found. A dry run reports created
    // without ensuring the category.
    if (dryRun) return Outcome::created();
    steps.ensureCategory();
    steps.create();
    return Outcome::created();
}

template <class Detail, class Fetch>
std::optional<Detail> fetchByName(Fetch fetch) {
    try {
        // Not found is the expected answer for a name the server lacks and becomes an empty
        // optional. Every other error propagates.
        return fetch();
    } catch (const APIError& error) {
        if (error.isNotFound()) return std::nullopt;
        throw;
    }
}

// The steps of the kinds found by a search.
template <class Record>
struct SearchedSteps {
    std::function<bool(const Record&)> matches;
    std::function<void(const Record&)> remove;
    std::function<void(const Record&)> update;
    std::function<void()> create;
};

template <class Record>
Outcome applySearched(const std::vector<Record>& found, State state, bool dryRun, const SearchedSteps<Record>& steps) {
    // Only the first search hit is considered; further hits with the same name are neither
    // compared nor changed.
    if (state == State::absent) {
        if (found.empty()) return Outcome::unchanged();
        if (dryRun) return Outcome::deleted();
        steps.remove(found.front());
        return Outcome::deleted();
    }
    if (found.empty()) {
        if (dryRun) return Outcome::created();
        steps.create();
        return Outcome::created();
    }
    if (steps.matches(found.front())) return Outcome::unchanged();
    if (dryRun) return Outcome::updated();
    steps.update(found.front());
    return Outcome::updated();
}

}  // namespace

// Each apply call builds its services from this one shared client.
PlaybookResourceApplier::PlaybookResourceApplier(std::shared_ptr<const APIClient> client)
    : m_client(std::move(client)) {}

Outcome PlaybookResourceApplier::apply(const PlaybookResource& resource, bool dryRun, std::stop_token stop) const {
    // Any alternative not named in the branches below reaches applyPackage, so a new record kind
    // needs its own branch here.
    return std::visit(
        [&](const auto& record) -> Outcome {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, PlaybookSmartGroup>) {
                return applySmartGroup(record, dryRun, stop);
            } else if constexpr (std::is_same_v<Record, PlaybookPolicy>) {
                return applyPolicy(record, dryRun, stop);
            } else if constexpr (std::is_same_v<Record, PlaybookScript>) {
                return applyScript(record, dryRun, stop);
            } else if constexpr (std::is_same_v<Record, PlaybookConfigurationProfile>) {
                return applyConfigurationProfile(record, dryRun, stop);
            } else if constexpr (std::is_same_v<Record, PlaybookComputerExtensionAttribute>) {
                return applyComputerExtensionAttribute(record, dryRun, stop);
            } else {
                return applyPackage(record, dryRun, stop);
            }
        },
        resource.payload());
}

Outcome PlaybookResourceApplier::applySmartGroup(const PlaybookSmartGroup& group, bool dryRun,
                                                 std::stop_token stop) const {
    // One service for the whole resource: what its list learns of the
    // server's API version serves the write.
    const SmartGroupService service(m_client);
    // The group is searched by name first. The detail with its criteria and site is fetched only
    // when a record exists and the state is present.
    const auto found = service.search(group.name, stop);
    const State state = group.state.value_or(State::present);
    if (state == State::absent) {
        if (found.empty()) return Outcome::unchanged();
        // A dry run reports deleted without calling remove.
        if (!dryRun) service.remove(found.front().id, stop);
        return Outcome::deleted();
    }
    if (found.empty()) {
        if (dryRun) return Outcome::created();
        // Nothing to keep on a new group: undeclared criteria are none.
        service.create(group.name, group.description, std::nullopt, group.resolvedCriteria(), stop);
        return Outcome::created();
    }
    // As in applySearched, only the first hit is used.
    const std::string& id = found.front().id;
    const SmartGroupDetail current = service.get(id, stop);
    const bool criteriaMatch =
        !group.criteria || normalised(group.resolvedCriteria()) == normalised(current.criteria);
    // The description is always compared, so an undeclared description matches only a server
    // description that is empty or missing.
    if (sameText(group.description, current.description) && criteriaMatch) return Outcome::unchanged();
    if (dryRun) return Outcome::updated();
    // A full replace: the site and undeclared criteria are sent back as they are.
    service.update(id, group.name, group.description, current.siteId,
                   group.criteria ? group.resolvedCriteria() : current.criteria, stop);
    return Outcome::updated();
}

Outcome PlaybookResourceApplier::applyPolicy(const PlaybookPolicy& policy, bool dryRun, std::stop_token stop) const {
    const PolicyService service(m_client);
    // A policy missing on the server gives an empty current, which applyClassic turns into a
    // create.
    const auto current = fetchByName<PolicyDetail>([&] { return service.get(std::string_view(policy.name), stop); });
    // The same write serves the comparison and the update, so matching checks what would be sent.
    const PolicyGeneralWrite write = policy.toWrite();
    ClassicSteps steps;
    steps.matches = [&] {
        const PolicyGeneral& general = current->general;
        // enabled and the trigger flags are always compared, because toWrite fills them with false
        // when they are undeclared. Frequency and category are compared only when declared.
        return write.enabled == general.enabled && write.triggerCheckin == general.triggerCheckin &&
               write.triggerEnrollmentComplete == general.triggerEnrollmentComplete &&
               write.triggerLogin == general.triggerLogin &&
               write.triggerNetworkStateChanged == general.triggerNetworkStateChanged &&
               write.triggerStartup == general.triggerStartup && sameText(write.triggerOther, general.triggerOther) &&
               (!policy.frequency || *policy.frequency == general.frequency) &&
               categoryMatches(policy.categoryName, general.category);
    };
    steps.remove = [&] { service.remove(current->general.id, stop); };
    steps.ensureCategory = [&] {
        if (policy.categoryName) CategoryService(m_client).ensureCategory(*policy.categoryName, stop);
    };
    steps.update = [&] { service.updateGeneral(current->general.id, write, std::nullopt, stop); };
    steps.create = [&] { service.create(write, std::nullopt, stop); };
    return applyClassic(current.has_value(), policy.state.value_or(State::present), dryRun, steps);
}

Outcome PlaybookResourceApplier::applyConfigurationProfile(const PlaybookConfigurationProfile& profile, bool dryRun,
                                                           std::stop_token stop) const {
    const ConfigurationProfileService service(m_client);
    const auto current = fetchByName<ConfigurationProfileDetail>(
        [&] { return service.get(std::string_view(profile.name), stop); });
    // The write is built before current is checked. It is sent only when the match fails or
    // nothing was found.
    const ConfigurationProfileGeneralWrite write{profile.name,  profile.description,  profile.distributionMethod,
                                                profile.userRemovable, profile.level, profile.categoryName,
                                                profile.payloads};
    ClassicSteps steps;
    steps.matches = [&] {
        const ConfigurationProfileGeneral& general = current->general;
        // Every setting here, including payloads and description, is compared only when declared.
        // Policies are different: their enabled flag and triggers are always compared.
        return declaredMatches(profile.description, general.description) &&
               declaredMatches(profile.distributionMethod, general.distributionMethod) &&
               declaredMatches(profile.userRemovable, general.userRemovable) &&
               declaredMatches(profile.level, general.level) &&
               categoryMatches(profile.categoryName, general.category) &&
               declaredMatches(profile.payloads, general.payloads);
    };
    steps.remove = [&] { service.remove(current->general.id, stop); };
    steps.ensureCategory = [&] {
        if (profile.categoryName) CategoryService(m_client).ensureCategory(*profile.categoryName, stop);
    };
    steps.update = [&] { service.updateGeneral(current->general.id, write, std::nullopt, stop); };
    steps.create = [&] { service.create(write, std::nullopt, stop); };
    return applyClassic(current.has_value(), profile.state.value_or(State::present), dryRun, steps);
}

Outcome PlaybookResourceApplier::applyScript(const PlaybookScript& script, bool dryRun, std::stop_token stop) const {
    const ScriptService service(m_client);
    // The search results already carry the fields that matches compares, so no second fetch is
    // made.
    const auto found = service.search(script.name, stop);
    const auto ensureCategory = [&] {
        if (script.categoryName) CategoryService(m_client).ensureCategory(*script.categoryName, stop);
    };
    SearchedSteps<Script> steps;
    steps.matches = [&](const Script& current) {
        // A missing category name or the text NONE counts as no category. In that case the script
        // matches only when the playbook declares no category either.
        const bool noCategory = !current.categoryName || *current.categoryName == "NONE";
        const bool categoryMatch = noCategory ? !script.categoryName
                                              : script.categoryName &&
                                                    RSQLFilter::sameName(*current.categoryName, *script.categoryName);
        return sameText(script.info, current.info) && sameText(script.notes, current.notes) &&
               sameText(script.osRequirements, current.osRequirements) &&
               sameText(script.scriptContents, current.scriptContents) && script.priority == current.priority &&
               categoryMatch;
    };
    steps.remove = [&](const Script& current) { service.remove(current.id, stop); };
    // The category is ensured first. The current record's parameters 4 to 11 and its unmodelled
    // data are then copied over the declared script.
    steps.update = [&](const Script& current) {
        ensureCategory();
        Script write = script.toScript();
        // Parameters and unmodelled members are not the playbook's to clear.
        write.parameter4 = current.parameter4;
        write.parameter5 = current.parameter5;
        write.parameter6 = current.parameter6;
        write.parameter7 = current.parameter7;
        write.parameter8 = current.parameter8;
        write.parameter9 = current.parameter9;
        write.parameter10 = current.parameter10;
        write.parameter11 = current.parameter11;
        write.unmodelled = current.unmodelled;
        service.update(current.id, write, stop);
    };
    steps.create = [&] {
        ensureCategory();
        service.create(script.toScript(), stop);
    };
    return applySearched(found, script.state.value_or(State::present), dryRun, steps);
}

Outcome PlaybookResourceApplier::applyComputerExtensionAttribute(const PlaybookComputerExtensionAttribute& attribute,
                                                                 bool dryRun, std::stop_token stop) const {
    using EA = ComputerExtensionAttribute;
    const ComputerExtensionAttributeService service(m_client);
    const auto found = service.search(attribute.name, stop);
    // toAttribute fills the defaults first. So an undeclared data type, enabled flag, display type
    // or input type is compared against the server as string, true, general and text.
    const EA declared = attribute.toAttribute();
    SearchedSteps<EA> steps;
    steps.matches = [&](const EA& current) {
        return sameText(declared.description, current.description) &&
               sameText(declared.scriptContents, current.scriptContents) &&
               sameText(declared.ldapAttributeMapping, current.ldapAttributeMapping) &&
               declared.dataType == current.dataType && declared.enabled == current.enabled &&
               declared.inventoryDisplayType == current.inventoryDisplayType &&
               declared.inputType == current.inputType &&
               declared.popupMenuChoices.value_or(std::vector<std::string>()) ==
                   current.popupMenuChoices.value_or(std::vector<std::string>());
    };
    steps.remove = [&](const EA& current) { service.remove(current.id, stop); };
    steps.update = [&](const EA& current) {
        // The LDAP permission, the existing-data setting and the unmodelled data come from the
        // server record, so an update keeps them.
        EA write = declared;
        write.ldapExtensionAttributeAllowed = current.ldapExtensionAttributeAllowed;
        write.manageExistingData = current.manageExistingData;
        write.unmodelled = current.unmodelled;
        service.update(current.id, write, stop);
    };
    steps.create = [&] { service.create(declared, stop); };
    return applySearched(found, attribute.state.value_or(State::present), dryRun, steps);
}

Outcome PlaybookResourceApplier::applyPackage(const PlaybookPackage& package, bool dryRun, std::stop_token stop) const {
    const State state = package.state.value_or(State::present);
    // Nothing when a dry run finds no such category: a real run would create
    // it, so no package on the server can have its id yet.
    std::optional<std::string> categoryId = std::string(kNoCategory);
    if (package.categoryName && state == State::present) {
        const CategoryService categories(m_client);
        if (dryRun) {
            // A dry run only looks the category up and creates nothing. When the category is
            // missing, categoryId becomes empty, matches fails, and an existing package is
            // reported as updated.
            const auto found = categories.search(*package.categoryName, stop);
            categoryId = found.empty() ? std::nullopt : std::optional<std::string>(found.front().id);
        } else {
            // A real run creates the category when it is missing and uses the id it returns.
            categoryId = categories.ensureCategory(*package.categoryName, stop).id;
        }
    }
    const PackageService service(m_client);
    const auto found = service.search(package.name, stop);
    SearchedSteps<Package> steps;
    steps.matches = [&](const Package& current) {
        // An empty categoryId fails the match before any dereference. update and create do
        // dereference it, but only a real run reaches them, and there it is always set.
        return categoryId && *categoryId == current.categoryId && sameText(package.info, current.info) &&
               sameText(package.notes, current.notes) && sameText(package.osRequirements, current.osRequirements) &&
               package.priority == current.priority &&
               package.fillUserTemplate.value_or(false) == current.fillUserTemplate &&
               package.rebootRequired.value_or(false) == current.rebootRequired &&
               package.osInstall.value_or(false) == current.osInstall &&
               package.suppressUpdates.value_or(false) == current.suppressUpdates &&
               package.suppressFromDock.value_or(false) == current.suppressFromDock &&
               package.suppressEula.value_or(false) == current.suppressEula &&
               package.suppressRegistration.value_or(false) == current.suppressRegistration;
    };
    steps.remove = [&](const Package& current) { service.remove(current.id, stop); };
    steps.update = [&](const Package& current) {
        // Built from the declared fields with the resolved category id, then overlaid with the
        // server's file, hash and manifest data.
        Package write = package.toPackage(*categoryId);
        // What the file and the server know of it (hashes, size, manifest,
        // self-healing) is not the playbook's to clear.
        write.fillExistingUsers = current.fillExistingUsers;
        write.swu = current.swu;
        write.selfHealNotify = current.selfHealNotify;
        write.selfHealingAction = current.selfHealingAction;
        write.serialNumber = current.serialNumber;
        write.parentPackageId = current.parentPackageId;
        write.basePath = current.basePath;
        write.ignoreConflicts = current.ignoreConflicts;
        write.installLanguage = current.installLanguage;
        write.md5 = current.md5;
        write.sha256 = current.sha256;
        write.sha3512 = current.sha3512;
        write.hashType = current.hashType;
        write.hashValue = current.hashValue;
        write.size = current.size;
        write.osInstallerVersion = current.osInstallerVersion;
        write.manifest = current.manifest;
        write.manifestFileName = current.manifestFileName;
        write.format = current.format;
        write.cloudTransferStatus = current.cloudTransferStatus;
        write.unmodelled = current.unmodelled;
        service.update(current.id, write, stop);
    };
    // Only a real run reaches this with a present state, so categoryId holds either the
    // no-category id or the id that ensureCategory returned.
    steps.create = [&] { service.create(package.toPackage(*categoryId), stop); };
    return applySearched(found, state, dryRun, steps);
}

}  // namespace brevor
