// A backup for the detail pane's QtTests and screenshots, written by the real
// engine through the app model from the fake Jamf Pro server: scripts with
// their contents, a configuration profile with payload XML, a policy whose
// computer scope holds 620 entries, computers, and packages whose files were
// not downloaded. Call on a fresh UiEnvironment.
#pragma once

#include <memory>
#include <string>

#include <orlim/json.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/catalog/section_catalog.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "ui_environment.hpp"

namespace velto::testing {

// Holds the instance backed up and a reader on the latest backup it made; rows and raw JSON come
// from that reader.
struct DetailBackup {
    std::shared_ptr<const BackupReader> reader;
    InstanceConfig instance;

    // The section is the part of the id before the first '/', so "policies/1" looks in "policies";
    // an id without '/' uses the whole id as the section, and a miss returns a default Entry.
    BackupReader::Entry row(const std::string& id) const {
        const std::string section = id.substr(0, id.find('/'));
        for (const BackupReader::Entry& entry : reader->entries(section)) {
            if (entry.id() == id) return entry;
        }
        return {};
    }

    // The same text is served by the fake scripts route and compared in the tests, including its
    // final line end.
    static std::string script() {
        return "#!/bin/bash\n# Installs the support tools and records the result.\nset -euo pipefail\n"
               "/usr/local/bin/jamf policy -event install-tools\necho \"tools installed\"\n";
    }

    static DetailBackup make(UiEnvironment& environment) {
        // A comma-separated list of every catalog section not in kept, so the backup covers only
        // those seven sections.
        std::string disabled;
        const std::set<std::string> kept{"computers", "computerConfigurationProfiles", "scripts", "policies",
                                         "packages", "distributionPoints", "packageFiles"};
        for (const SectionDefinition& section : SectionCatalog::all()) {
            if (!kept.contains(section.id)) disabled += (disabled.empty() ? "" : ",") + section.id;
        }
        environment.setUser("DisabledSections", disabled);
        // Files are not downloaded, so package rows offer only "Package file (not in this
        // backup)".
        environment.setUser("DownloadFiles", false);
        environment.addManagedInstance();
        FakeJamfServer& server = environment.server();
        server.route("GET", "/api/v1/scripts", [](const RecordedRequest& request) {
            orlim::Json results = orlim::Json::array();
            // Only page 0, or a request with no page, gets the script; later pages return no
            // results with totalCount 1, so paging ends.
            if (request.queryValue("page").value_or("0") == "0") {
                results.push_back({{"id", "1"}, {"name", "Install support tools"}, {"priority", "AFTER"},
                                   {"categoryName", "Maintenance"}, {"scriptContents", script()}});
            }
            return FakeResponse::json(
                orlim::writeJson(orlim::Json{{"totalCount", 1}, {"results", results}}, orlim::JsonLayout::Compact));
        });
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "  <key>PayloadContent</key>\n  <array>\n    <dict>\n"
            "      <key>PayloadDisplayName</key><string>Office Wi-Fi</string>\n"
            "      <key>PayloadType</key><string>com.apple.wifi.managed</string>\n"
            "    </dict>\n  </array>\n  <key>PayloadType</key><string>Configuration</string>\n</dict>\n</plist>\n";
        const orlim::Json profile = {
            {"os_x_configuration_profile",
             {{"general", {{"id", 1}, {"name", "Office Wi-Fi"}, {"description", "Joins the office network"},
                           {"level", "System"}, {"payloads", xml}}},
              {"scope", {{"all_computers", true}}}}}};
        // Profile 1 is scoped to all computers, and its payloads are the plist XML above.
        server.route("GET", "/JSSResource/osxconfigurationprofiles/id/1",
                     FakeResponse::json(orlim::writeJson(profile, orlim::JsonLayout::Compact)));
        const orlim::Json computers = computerScope();
        server.route("GET", "/JSSResource/policies/id/1",
                     FakeResponse::json(orlim::writeJson(policy(computers, true, "Apps"), orlim::JsonLayout::Compact)));

        // at(0) is the instance added just above, which holds only on a fresh environment.
        DetailBackup backup;
        backup.instance = environment.model().instanceService().instances->at(0);
        backup.backUp(environment);
        return backup;
    }

    // Another backup against the last one, in which policy 1 is disabled,
    // moved to another category and scoped to 2 computers fewer.
    void backUpWithAChangedPolicy(UiEnvironment& environment) {
        // Dropping the first two of the 620 computers leaves 618 in the scope.
        orlim::Json computers = computerScope();
        computers.erase(computers.begin(), computers.begin() + 2);
        environment.server().route(
            "GET", "/JSSResource/policies/id/1",
            FakeResponse::json(orlim::writeJson(policy(computers, false, "Security"), orlim::JsonLayout::Compact)));
        backUp(environment);
    }

private:
    // Ids 1 to 620 with names Mac-1001 to Mac-1620, so the policy row gets a list longer than the
    // pane shows.
    static orlim::Json computerScope() {
        orlim::Json computers = orlim::Json::array();
        for (int i = 1; i <= 620; ++i) computers.push_back({{"id", i}, {"name", "Mac-" + std::to_string(1000 + i)}});
        return computers;
    }
    static orlim::Json policy(const orlim::Json& computers, bool enabled, const std::string& category) {
        return {{"policy",
                 {{"general", {{"id", 1}, {"name", "policies 1"}, {"enabled", enabled}, {"category", {{"name", category}}}}},
                  {"scope", {{"computers", computers}}}}}};
    }
    // reader is replaced only when the run exists and has a manifest; otherwise it keeps its
    // previous value.
    void backUp(UiEnvironment& environment) {
        const auto run = environment.backUp(instance);
        const BackupRepository repository(environment.backupRoot() / instance.descriptor().slug);
        if (run && run->status->manifest) {
            reader = std::make_shared<const BackupReader>(
                *BackupReader::open(repository, run->status->manifest->backupID, "en_US"));
        }
    }
};

}  // namespace velto::testing
