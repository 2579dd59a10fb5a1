// Answers about one Jamf Pro server that no single endpoint gives: the
// policies and profiles scoped to a computer group, what a policy installs and
// runs, who is in a group, whether scope groups are smart or static, which
// extension attributes a smart group's criteria use, and how computers spread
// over an extension attribute's values. Only reads; detail requests run at
// most eight at a time on worker threads of the call. A value holding the
// client and caching nothing; any number of threads may use it at once.
//
// Every operation throws the first APIError met (after stopping and joining
// the requests still running) and returns nothing partial; a stop request
// ends it with orlim::Cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/extension_attributes/computer_extension_attribute.hpp"
#include "brevor/groups/group_member_device.hpp"
#include "brevor/groups/smart_group.hpp"
#include "brevor/policies/policy.hpp"
#include "brevor/profiles/configuration_profile.hpp"

namespace brevor {

class APIClient;

class DeviceRelationshipResolver {
public:
    static constexpr std::size_t kMaxConcurrent = 8;
    static constexpr std::size_t kMaxGroupDevices = 100;
    static constexpr std::int64_t kInventoryPageSize = 200;
    static constexpr std::int64_t kMaxDevicesScanned = 2000;

    struct PolicyProfileResult {
        std::vector<PolicySummary> policies;  // in list order
        std::vector<ConfigurationProfileSummary> profiles;
        // Those whose scope held a group entry that could not be read, and
        // whose readable entries do not name the group: they may be scoped to it.
        std::vector<PolicySummary> policiesReadInPart;
        std::vector<ConfigurationProfileSummary> profilesReadInPart;
    };
    struct PackageScriptResult {
        std::vector<PolicyPackageReference> packages;
        std::vector<PolicyScriptReference> scripts;
        // The policy held an entry of the list that could not be read: the
        // list above is only part of it.
        bool packagesReadInPart = false;
        bool scriptsReadInPart = false;
    };
    struct GroupDevicesResult {
        std::vector<GroupMemberDevice> devices;  // the first 100, server order
        std::int64_t totalCount = 0;             // every member the server listed
    };
    struct ClassifiedGroup {
        std::string id;  // decimal
        std::string name;
        bool isSmart = false;
    };
    struct ExtensionAttributeValueGroup {
        std::string value;
        std::vector<GroupMemberDevice> devices;  // scan order
    };
    struct ExtensionAttributeValuesResult {
        std::vector<ExtensionAttributeValueGroup> groups;  // by value, Finder order
        std::int64_t devicesScanned = 0;
        std::int64_t totalDevices = 0;
    };

    explicit DeviceRelationshipResolver(std::shared_ptr<const APIClient> client);

    // Policies, then profiles, whose scope lists the group among its computer
    // groups (2 + P + Q requests, details eight at a time, the two stages one
    // after the other). An id that is not a decimal integer gives two empty
    // lists without a request.
    PolicyProfileResult policiesAndProfiles(std::string_view scopedToGroupId, std::stop_token stop = {}) const;
    PackageScriptResult packagesAndScripts(std::int64_t forPolicyId, std::stop_token stop = {}) const;
    // The first page of 100 definitions, those named (canonically equal, case
    // counting) by a criterion, in server order; no request for no criteria.
    std::vector<ComputerExtensionAttribute> extensionAttributes(const std::vector<SmartGroupCriterion>& criteria,
                                                                std::stop_token stop = {}) const;
    GroupDevicesResult devicesInSmartGroup(std::string_view groupId, std::stop_token stop = {}) const;
    GroupDevicesResult devicesInStaticGroup(std::string_view groupId, std::stop_token stop = {}) const;
    // In input order. A group is static only when the smart-group lookup is
    // answered not found on both API versions; any other failure of a lookup
    // (rate limit, server error, time-out, privilege, an undecodable reply)
    // fails the call with that error.
    std::vector<ClassifiedGroup> classify(const std::vector<PolicyScopeTarget>& scopeGroups,
                                          std::stop_token stop = {}) const;
    // Pages of 200 computers (GENERAL and EXTENSION_ATTRIBUTES) until a short
    // page or 2,000 scanned.
    ExtensionAttributeValuesResult distinctValues(std::string_view forExtensionAttributeName,
                                                  std::stop_token stop = {}) const;

private:
    GroupDevicesResult devicesInGroup(std::string_view groupId, std::stop_token stop) const;

    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
