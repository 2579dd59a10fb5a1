/*
 * Provides the smart-group operations on top of VersionedGroupService. create and update encode a
 * SmartGroupDetail body and send it through the versioned writer. membership reads the member ids
 * from a separate membership path. Listing, reading, searching and removal come from the shared
 * template, whose bodies this file instantiates for the smart group record pair.
 */
#include "brevor/groups/smart_group_service.hpp"

#include "brevor/groups/smart_group_json.hpp"
#include "brevor/services/create_reply.hpp"
#include "brevor/services/href_response_json.hpp"
#include "groups/versioned_group_service_impl.hpp"

namespace brevor {

// Compiles the template bodies from the included impl header for SmartGroupSummary and
// SmartGroupDetail, so other sources can link against them.
template class VersionedGroupService<SmartGroupSummary, SmartGroupDetail>;

namespace {

std::string writeBody(const APIClient& client, const std::string& name, const std::optional<std::string>& description,
                      const std::optional<std::string>& siteId, const std::vector<SmartGroupCriterion>& criteria) {
    // The criteria's own coding, without an id: the path names the group.
    SmartGroupDetail body{std::nullopt, name, description, siteId, criteria};
    // The body is built through the detail coding, so create and update send the same keys that a
    // fetched detail carries, minus the id.
    return client.encodeJson(JsonCoding<SmartGroupDetail>::encode(body));
}

}  // namespace

SmartGroupService::SmartGroupService(std::shared_ptr<const APIClient> client)
    : VersionedGroupService(std::move(client), kCollection) {}

SmartGroupCreateResult SmartGroupService::create(const std::string& name, const std::optional<std::string>& description,
                                                 const std::optional<std::string>& siteId,
                                                 const std::vector<SmartGroupCriterion>& criteria,
                                                 std::stop_token stop) const {
    // After a POST to the collection, writeData returns the raw reply, which decodeCreateReply
    // decodes; the string labels the new record for decodeCreateReply.
    std::string body = writeBody(client(), name, description, siteId, criteria);
    return decodeCreateReply<SmartGroupCreateResult>(
        versions().writeData(Endpoint::Method::post, collection(), std::move(body), stop), "The new smart group");
}

SmartGroupDetail SmartGroupService::update(std::string_view id, const std::string& name,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& siteId,
                                           const std::vector<SmartGroupCriterion>& criteria,
                                           std::stop_token stop) const {
    std::string body = writeBody(client(), name, description, siteId, criteria);
    // Update sends a PUT to the group's own path and decodes the reply as a full detail.
    return versions().write<SmartGroupDetail>(Endpoint::Method::put, onePath(id), std::move(body), stop);
}

std::vector<std::int64_t> SmartGroupService::membership(std::string_view id, std::stop_token stop) const {
    // Membership uses kMembership rather than the collection path, with the id passed through
    // pathSegment. It sends no query items and returns only the members list.
    const std::string path = std::string(kMembership) + "/" + Endpoint::pathSegment(id);
    return versions().read<SmartGroupMembership>(path, {}, stop).members;
}

}  // namespace brevor
