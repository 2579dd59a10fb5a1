// A generated Jamf Pro data set served by a FakeJamfServer: the version and
// privileges endpoints, every list and object of the 77 sections a backup
// reads over the API (Classic API lists, single objects and accounts; Jamf
// Pro API pages, arrays and settings objects; blueprint details; the computer
// and mobile-device inventories in pages with their inventory markers, full
// records and Classic API records), and the package files through
// FakePackageRoutes. Objects are made on request from (seed, section, id,
// revision), so a large set costs a few bytes per object. The set can be
// changed between runs. Thread-safe; handlers run on server threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/fake_package_routes.hpp"

namespace velto::testing {

class FakeJamfDataset {
public:
    struct Options {
        std::uint64_t seed = 1;
        // Objects of each listed section by section id; a section not named
        // gets `defaultCount`. "accounts" counts the user accounts,
        // kAccountGroups the account groups.
        std::map<std::string, std::int64_t> counts;
        std::int64_t defaultCount = 3;
        // Serve every package's file: most on the cloud service, all on the
        // first distribution point (anonymous HTTP).
        bool packageFiles = true;
        std::string jamfProVersion = "11.12.1-t1734000000";
        std::vector<std::string> privileges = {"Read Computers", "Read Mobile Devices", "Read Policies",
                                               "Read Scripts"};
    };

    static constexpr std::string_view kAccountGroups = "accountGroups";
    static constexpr std::string_view kSettingsID = "settings";

    // Adds the routes to `server`, which must outlive the data set. Routes
    // added to the server later win over the data set's.
    explicit FakeJamfDataset(FakeJamfServer& server);
    FakeJamfDataset(FakeJamfServer& server, Options options);
    ~FakeJamfDataset();
    FakeJamfDataset(const FakeJamfDataset&) = delete;
    FakeJamfDataset& operator=(const FakeJamfDataset&) = delete;

    // The section ids the data set serves (every backup section but the
    // package binaries), in no particular order.
    static std::vector<std::string> sections();
    // Whether a section is one settings object rather than a list.
    static bool isSettings(std::string_view section);

    // The ids a backup records for a section's objects now, in listing order:
    // "user:<n>" and "group:<n>" for accounts, "settings" for a settings
    // object. Throws std::invalid_argument for an unknown section.
    std::vector<std::string> ids(std::string_view section) const;

    // Changes between runs. `add` returns the new ids; for accounts it adds
    // users, kAccountGroups adds groups. `change` gives an object new content
    // (a device also gets a new inventory marker, as a new inventory report
    // does); `touch` gives a device a new marker only. Throw
    // std::invalid_argument for an unknown section or id.
    std::vector<std::string> add(std::string_view section, std::int64_t count = 1);
    void change(std::string_view section, std::string_view id);
    void remove(std::string_view section, std::string_view id);
    void touch(std::string_view section, std::string_view id);

    // The inventory marker the device listing shows for a device.
    std::string marker(std::string_view section, std::string_view id) const;

    // Every request of the section (listing and objects) answers `status`
    // (403, 404, 500…); 0 restores normal service.
    void setSectionStatus(std::string_view section, int status);
    // A paged listing that ignores "page": every page is the first, without
    // "totalCount".
    void setRepeatsFirstPage(std::string_view section, bool repeats);
    // The names of a section's objects in ISO-8859-1 ("Caf\xE9 policies 1"), as
    // a server that does not send UTF-8 would: in the section's listing, in
    // the objects' own records, or both.
    void setLatin1Names(std::string_view section, bool inListing, bool inObjects);
    // Whether "api/v2/mobile-devices/detail" exists (it answers 404 when not,
    // as on servers that only have "api/v2/mobile-devices").
    void setMobileDetailListing(bool served);

    // The package file routes (nullptr without package files).
    FakePackageRoutes* packageRoutes();
    // Where the first distribution point serves its files.
    std::string distributionPointURL() const;

    // Whether a request is one a backup sends through its request pipeline:
    // a GET of the Jamf Pro or Classic API. The token request and file
    // downloads from storage or a distribution point are not.
    static bool isAPIRequest(const RecordedRequest& request);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace velto::testing
