// One page of a Jamf Pro API list: the server's count of every match and this
// page's records in server order. A plain value; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace brevor {

template <class T>
struct ListPage {
    std::int64_t totalCount = 0;
    std::vector<T> results;
};

}  // namespace brevor
