// What the smart and static group services share: pages, an exact search by
// name, reads, deletes and members, each Jamf Pro API request going to
// "api/v3" with "api/v2" as the older version. A value holding the client,
// which keeps what services learnt of the server's versions; any number of
// threads may use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/groups/group_member_device.hpp"
#include "brevor/services/list_page.hpp"

namespace brevor {

class APIClient;
class GroupAPIVersions;

// Defined in src/ and instantiated once per group family, next to its service.
template <class Summary, class Detail>
class VersionedGroupService {
public:
    // "filter" and "sort" are sent when given, also when empty.
    ListPage<Summary> list(std::int64_t page, std::int64_t pageSize,
                           const std::optional<std::string>& filter = std::nullopt,
                           const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    Detail get(std::string_view id, std::stop_token stop = {}) const;
    // The Classic group record's computers; no Jamf Pro API request.
    std::vector<GroupMemberDevice> members(std::string_view id, std::stop_token stop = {}) const;
    // Those the server matches whose name is exactly `name` (canonically
    // equal, letter case counting), in server order, from the first page of
    // 100 matches that holds one (ExactNameSearch: throws
    // NameSearchLimitError past its bound).
    std::vector<Summary> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;

protected:
    // `collection` (without the version) must outlive the service; the
    // services pass their constant.
    VersionedGroupService(std::shared_ptr<const APIClient> client, std::string_view collection);

    const APIClient& client() const { return *m_client; }
    GroupAPIVersions versions() const;
    // The collection's path for object `id`, without the version.
    std::string onePath(std::string_view id) const;
    std::string collection() const { return std::string(m_collection); }

private:
    std::shared_ptr<const APIClient> m_client;
    std::string_view m_collection;
    // The API version learnt to serve this family, kept by the client.
    std::shared_ptr<std::atomic<int>> m_version;
};

}  // namespace brevor
