/*
 * Answers relationship questions about devices, groups, policies and profiles by calling the
 * individual services and combining their replies. For scope lookups it lists every policy and
 * profile, fetches each detail through mapConcurrently, and sorts each into matched, unknown or
 * neither, keeping list order. Group membership, smart-versus-static classification and distinct
 * extension attribute values each use one service, with caps on the devices returned and scanned.
 * The resolver holds only the shared API client, and each call builds the services it needs.
 */
#include "brevor/relationships/device_relationship_resolver.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include <orlim/text.hpp>

#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/groups/classic_group_members.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/inventory/device_service.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "relationships/bounded_map.hpp"

namespace brevor {

namespace {

// An optional sign and one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> decimalId(std::string_view text) {
    // The sign is skipped only to check that the rest is all digits, so an empty text, a lone sign
    // or any space gives nullopt.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // A leading plus is dropped because from_chars does not accept one, while a minus stays; "+42"
    // parses as 42 and "-7" as -7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range for values beyond 64 bits, such as "9223372036854775808",
    // and that case becomes nullopt here.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Describes a group's place in a scope: listed, certainly absent, or absent from a scope that was
// read only in part.
enum class ScopeMatch { listed, notListed, unknown };

ScopeMatch match(const std::optional<ClassicScope>& scope, std::int64_t groupId) {
    // A record with no scope counts as not listing the group.
    if (!scope) return ScopeMatch::notListed;
    for (const auto& group : scope->computerGroups) {
        if (group.id == groupId) return ScopeMatch::listed;
    }
    // When there is no match, only a completely read scope proves absence; otherwise the group may
    // be in the part that was not read.
    return scope->readCompletely ? ScopeMatch::notListed : ScopeMatch::unknown;
}

// Fetches every summary's scope with at most kMaxConcurrent requests in flight. It then appends
// the listed summaries to matched and the unknown ones to readInPart, both in summary order. A
// failed fetch or a stop throws before anything is appended.
template <class Summary, class GetScope>
void collectScoped(const std::vector<Summary>& summaries, std::int64_t groupId, const std::stop_token& stop,
                   GetScope getScope, std::vector<Summary>& matched, std::vector<Summary>& readInPart) {
    const auto matches = mapConcurrently<ScopeMatch>(
        summaries, DeviceRelationshipResolver::kMaxConcurrent, stop,
        [&](const Summary& summary, const std::stop_token& token) { return match(getScope(summary.id, token), groupId); });
    // matches lines up with summaries index by index, because mapConcurrently returns its results
    // in input order.
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        if (matches[i] == ScopeMatch::listed) matched.push_back(summaries[i]);
        if (matches[i] == ScopeMatch::unknown) readInPart.push_back(summaries[i]);
    }
}

}  // namespace

DeviceRelationshipResolver::DeviceRelationshipResolver(std::shared_ptr<const APIClient> client)
    : m_client(std::move(client)) {}

DeviceRelationshipResolver::PolicyProfileResult DeviceRelationshipResolver::policiesAndProfiles(
    std::string_view scopedToGroupId, std::stop_token stop) const {
    PolicyProfileResult result;
    // A group id that is not a plain decimal integer gives an empty result without any request.
    const auto groupId = decimalId(scopedToGroupId);
    if (!groupId) return result;

    // Policies are resolved fully before profiles start, so a failure in the policy pass throws
    // before any profile request and discards the partial result.
    const PolicyService policies(m_client);
    collectScoped(
        policies.list(stop), *groupId, stop,
        [&](std::int64_t id, const std::stop_token& token) { return policies.get(id, token).scope; },
        result.policies, result.policiesReadInPart);

    const ConfigurationProfileService profiles(m_client);
    collectScoped(
        profiles.list(stop), *groupId, stop,
        [&](std::int64_t id, const std::stop_token& token) { return profiles.get(id, token).scope; },
        result.profiles, result.profilesReadInPart);
    return result;
}

DeviceRelationshipResolver::PackageScriptResult DeviceRelationshipResolver::packagesAndScripts(
    std::int64_t forPolicyId, std::stop_token stop) const {
    // One policy detail supplies both lists; each read-in-part flag is the inverse of the detail's
    // matching completeness flag.
    PolicyDetail detail = PolicyService(m_client).get(forPolicyId, stop);
    return PackageScriptResult{std::move(detail.packages), std::move(detail.scripts), !detail.packagesReadCompletely,
                               !detail.scriptsReadCompletely};
}

std::vector<ComputerExtensionAttribute> DeviceRelationshipResolver::extensionAttributes(
    const std::vector<SmartGroupCriterion>& criteria, std::stop_token stop) const {
    // With no criteria, no attribute can be referenced, so no request is made.
    if (criteria.empty()) return {};
    // A single list call is made and no further pages are requested, so only attributes in its
    // results can ever be matched.
    auto page = ComputerExtensionAttributeService(m_client).list(0, 100, std::nullopt, std::nullopt, stop);
    std::vector<ComputerExtensionAttribute> named;
    for (auto& attribute : page.results) {
        // An attribute is kept when any criterion's name is canonically equal to its name. The
        // kept attributes follow the reply's order, and each appears once however many criteria
        // name it.
        const bool referenced = std::any_of(criteria.begin(), criteria.end(), [&](const SmartGroupCriterion& c) {
            return orlim::canonicallyEqual(c.name, attribute.name);
        });
        if (referenced) named.push_back(std::move(attribute));
    }
    return named;
}

DeviceRelationshipResolver::GroupDevicesResult DeviceRelationshipResolver::devicesInGroup(std::string_view groupId,
                                                                                          std::stop_token stop) const {
    // totalCount is taken before truncation, so callers can tell how many members exist beyond the
    // first kMaxGroupDevices that are kept.
    std::vector<GroupMemberDevice> members = classicGroupMembers(*m_client, groupId, stop);
    GroupDevicesResult result;
    result.totalCount = static_cast<std::int64_t>(members.size());
    if (members.size() > kMaxGroupDevices) members.resize(kMaxGroupDevices);
    result.devices = std::move(members);
    return result;
}

DeviceRelationshipResolver::GroupDevicesResult DeviceRelationshipResolver::devicesInSmartGroup(
    std::string_view groupId, std::stop_token stop) const {
    // Smart and static groups are read the same way here.
    return devicesInGroup(groupId, stop);
}

DeviceRelationshipResolver::GroupDevicesResult DeviceRelationshipResolver::devicesInStaticGroup(
    std::string_view groupId, std::stop_token stop) const {
    return devicesInGroup(groupId, stop);
}

std::vector<DeviceRelationshipResolver::ClassifiedGroup> DeviceRelationshipResolver::classify(
    const std::vector<PolicyScopeTarget>& scopeGroups, std::stop_token stop) const {
    const SmartGroupService smartGroups(m_client);
    // The results come back in the order of scopeGroups, with at most kMaxConcurrent lookups in
    // flight.
    return mapConcurrently<ClassifiedGroup>(
        scopeGroups, kMaxConcurrent, stop, [&](const PolicyScopeTarget& target, const std::stop_token& token) {
            // Each target starts out as smart; any error other than not found aborts the whole
            // classification.
            ClassifiedGroup classified{std::to_string(target.id), target.name, true};
            try {
                // The fetched group is discarded, because only whether the lookup succeeds
                // matters.
                smartGroups.get(classified.id, token);
            } catch (const APIError& error) {
                // Only "no such smart group" on the older version too makes it static.
                if (!error.isNotFound()) throw;
                classified.isSmart = false;
            }
            return classified;
        });
}

DeviceRelationshipResolver::ExtensionAttributeValuesResult DeviceRelationshipResolver::distinctValues(
    std::string_view forExtensionAttributeName, std::stop_token stop) const {
    const DeviceService devices(m_client);
    ExtensionAttributeValuesResult result;
    // Canonically equal values are one value, shown as first met.
    std::map<std::string, std::size_t> groupOfValue;
    // Value groups are kept in first-seen order, and groupOfValue maps each NFC-normalized value
    // to its index here.
    std::vector<ExtensionAttributeValueGroup> groups;
    // Pages are fetched one after another from page 0 until a short page arrives or the scan cap
    // is reached.
    for (std::int64_t page = 0;; ++page) {
        PageQuery query;
        query.page = page;
        query.pageSize = kInventoryPageSize;
        query.sections = {"GENERAL", "EXTENSION_ATTRIBUTES"};
        const DevicePage reply = devices.list(query, stop);
        // The total comes from the first page's reply only.
        if (page == 0) result.totalDevices = reply.totalCount;
        for (const Device& device : reply.results) {
            ++result.devicesScanned;
            // Devices without extension attributes, without the named attribute or without its
            // values still count as scanned.
            if (!device.extensionAttributeValues) continue;
            const auto& values = *device.extensionAttributeValues;
            auto attribute = std::find_if(values.begin(), values.end(), [&](const Device::ExtensionAttributeValue& v) {
                return v.name && orlim::canonicallyEqual(*v.name, forExtensionAttributeName);
            });
            if (attribute == values.end() || !attribute->values) continue;
            for (const std::string& value : *attribute->values) {
                // Empty values are skipped entirely.
                if (value.empty()) continue;
                // The key is the NFC form, so a precomposed "é" and a decomposed "é" land in one
                // group, shown as whichever spelling came first. A device holding the same value
                // twice is listed twice in that group.
                auto [it, added] = groupOfValue.emplace(orlim::normalizedNFC(value), groups.size());
                if (added) groups.push_back(ExtensionAttributeValueGroup{value, {}});
                groups[it->second].devices.push_back(GroupMemberDevice{device.id, device.displayName()});
            }
        }
        // The cap is checked once per page, so the scan can pass it by less than a page. When the
        // device count is an exact multiple of the page size, one extra empty page is requested.
        if (static_cast<std::int64_t>(reply.results.size()) < kInventoryPageSize ||
            result.devicesScanned >= kMaxDevicesScanned) {
            break;
        }
    }
    // stable_sort keeps first-seen order among values that compare equal under the localized
    // comparison.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return orlim::localizedStandardCompare(a.value, b.value) < 0;
    });
    result.groups = std::move(groups);
    return result;
}

}  // namespace brevor
