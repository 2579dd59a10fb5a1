/*
 * Provides create and update for static groups on top of VersionedGroupService, whose template
 * bodies it instantiates for the static record pair. Both encode a StaticGroupWrite and send it
 * through the versioned writer.
 */
#include "brevor/groups/static_group_service.hpp"

#include "brevor/groups/static_group_json.hpp"
#include "brevor/services/create_reply.hpp"
#include "brevor/services/href_response_json.hpp"
#include "groups/versioned_group_service_impl.hpp"

namespace brevor {

template class VersionedGroupService<StaticGroupSummary, StaticGroupDetail>;

StaticGroupService::StaticGroupService(std::shared_ptr<const APIClient> client)
    : VersionedGroupService(std::move(client), kCollection) {}

StaticGroupCreateResult StaticGroupService::create(const StaticGroupWrite& write, std::stop_token stop) const {
    // Encoding happens before any request, so a write without assignments throws here and nothing
    // is sent.
    std::string body = client().encodeJson(JsonCoding<StaticGroupWrite>::encode(write));
    return decodeCreateReply<StaticGroupCreateResult>(
        versions().writeData(Endpoint::Method::post, collection(), std::move(body), stop), "The new static group");
}

StaticGroupDetail StaticGroupService::update(std::string_view id, const StaticGroupWrite& write,
                                             std::stop_token stop) const {
    const std::string path = onePath(id);
    std::string body = client().encodeJson(JsonCoding<StaticGroupWrite>::encode(write));
    // The reply to the PUT is decoded as a full StaticGroupDetail.
    return versions().write<StaticGroupDetail>(Endpoint::Method::put, path, std::move(body), stop);
}

}  // namespace brevor
