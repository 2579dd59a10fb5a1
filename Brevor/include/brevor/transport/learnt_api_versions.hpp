// What services learnt of one server's Jamf Pro API versions: for each family
// of endpoints (named by its collection path without the version, such as
// "computer-groups/smart-groups"), the version found to serve it. The client
// of a server holds one, so services made per call share what earlier ones
// learnt. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brevor {

class LearntAPIVersions {
public:
    // The family's slot: 0 until a service stores what it learnt; the values
    // are the service's own. The same slot for every call with one family.
    std::shared_ptr<std::atomic<int>> slot(std::string_view family);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::atomic<int>>, std::less<>> m_slots;
};

}  // namespace brevor
