// The fake server's own table of what a Jamf Pro server serves for each backup
// section: paths, list keys and the shape of each reply. Written from the
// server's side on purpose, apart from the engine's catalogue, so that a
// wrong path or key in either shows up as a failed test. Immutable.
#pragma once

#include <string>
#include <vector>

namespace velto::testing {

struct FakeEndpoint {
    enum class Shape {
        classicList,    // JSSResource list under a key, each object at <detail>/id/<n>
        classicSingle,  // one JSSResource settings object
        accounts,       // JSSResource/accounts: users and groups
        paged,          // Jamf Pro API {"totalCount", "results"} honouring page and page-size
        pagedNoTotal,   // the same without "totalCount"
        array,          // Jamf Pro API reply that is a bare JSON array
        single,         // Jamf Pro API settings object
        computers,      // the computer inventory
        mobileDevices,  // the mobile-device inventory
    };

    std::string section;  // the backup section id
    Shape shape;
    std::string path;     // list or object path, without a leading "/"
    std::string key;      // classic list key
    std::string record;   // top-level key of a classic object
    bool wrapped = false; // classic list whose key holds {"size", "<record>": [...]}
    std::string detail;   // Jamf Pro API detail prefix ("api/blueprints/"); empty: none

    bool isList() const { return shape != Shape::classicSingle && shape != Shape::single; }
    bool isDevices() const { return shape == Shape::computers || shape == Shape::mobileDevices; }
};

// Every section with endpoints of its own (all but the package binaries), in
// no particular order.
const std::vector<FakeEndpoint>& fakeEndpoints();
// Nullptr for an unknown section.
const FakeEndpoint* fakeEndpoint(const std::string& section);

}  // namespace velto::testing
