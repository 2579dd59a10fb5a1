// One instance folder with two backups that the real engine wrote from the
// fake Jamf Pro server, for the tests of the detail column. Besides the
// generated objects it holds what the generated set lacks: scripts with
// their contents (one of 2 MB), a configuration profile with payload XML, a
// policy whose scope lists hold 500, 501 and 1,200 entries, and a package
// whose file could not be downloaded. The second backup, made against the
// first: computer 4 changed; policy 4 new, 3 removed, 2 failing (HTTP 500),
// so the policies show every kind of row. Written once per test program.
#pragma once

#include <gtest/gtest.h>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>
#include <veltotest/fake_jamf_source.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "manual_main_thread.hpp"

namespace velto::testing {

class ObjectDetailFixture : public ::testing::Test {
protected:
    static constexpr std::size_t kBigScriptBytes = 2 * 1024 * 1024;

    static std::string script(const std::string& id) {
        if (id == "2") return "#!/bin/zsh\n" + std::string(kBigScriptBytes, '#') + "\n";
        return "#!/bin/bash\necho \"installing tools\"\n";
    }
    static std::string profileXML() {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>PayloadContent</key><array><dict><key>PayloadDisplayName</key><string>Wi-Fi</string>"
               "<key>PayloadType</key><string>com.apple.wifi.managed</string></dict></array>"
               "<key>PayloadType</key><string>Configuration</string></dict></plist>\n";
    }
    static orlim::Json namedList(const std::string& prefix, int count) {
        orlim::Json array = orlim::Json::array();
        for (int i = 1; i <= count; ++i) array.push_back({{"id", i}, {"name", prefix + " " + std::to_string(i)}});
        return array;
    }

    static void SetUpTestSuite() {
        s_temp = new TempDir;
        s_source = new FakeJamfSource(FakeJamfSource::smallData(), s_temp->path() / "client");
        FakeJamfServer& server = s_source->server;
        server.route("GET", "/api/v1/scripts", [](const RecordedRequest& request) {
            orlim::Json results = orlim::Json::array();
            if (request.queryValue("page").value_or("0") == "0") {
                for (const std::string id : {"1", "2"}) {
                    results.push_back({{"id", id}, {"name", "Install tools " + id}, {"priority", "AFTER"},
                                       {"scriptContents", script(id)}});
                }
            }
            return FakeResponse::json(orlim::writeJson(orlim::Json{{"totalCount", 2}, {"results", results}}, orlim::JsonLayout::Compact));
        });
        const orlim::Json profile = {{"os_x_configuration_profile",
                                      {{"general", {{"id", 1}, {"name", "Wi-Fi/Office"}, {"payloads", profileXML()}}},
                                       {"scope", {{"all_computers", true}}}}}};
        server.route("GET", "/JSSResource/osxconfigurationprofiles/id/1",
                     FakeResponse::json(orlim::writeJson(profile, orlim::JsonLayout::Compact)));
        const orlim::Json policy = {
            {"policy",
             {{"general", {{"id", 1}, {"name", "policies 1"}, {"enabled", true}}},
              {"scope",
               {{"computers", namedList("Mac", 1200)}, {"computer_groups", namedList("Group", 500)},
                {"buildings", namedList("Building", 501)}}}}}};
        server.route("GET", "/JSSResource/policies/id/1", FakeResponse::json(orlim::writeJson(policy, orlim::JsonLayout::Compact)));
        // Package 2's file is on no source.
        s_source->data.packageRoutes()->setCloudReply("Package-2.pkg", FakeResponse::json("{}", 404));
        const std::string dp = s_source->data.distributionPointURL();
        s_source->data.packageRoutes()->addDownloadFault(dp.substr(server.baseUrl().size()) + "/Packages/Package-2.pkg",
                                                         DownloadFault::withStatus(404, -1));

        orlim::ManualClock clock(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)));
        s_first = new BackupManifest(FakeJamfSource::backUp(job(), clock));
        s_source->data.change("computers", "4");
        s_source->data.add("policies", 1);
        s_source->data.remove("policies", "3");
        server.addFault("GET", "/JSSResource/policies/id/2", Fault::withStatus(500, 1'000'000));
        clock.advance(std::chrono::hours(24));
        s_second = new BackupManifest(FakeJamfSource::backUp(job(), clock));
    }
    static void TearDownTestSuite() {
        delete s_second;
        delete s_first;
        delete s_source;
        delete s_temp;
    }
    static BackupJob job() {
        BackupOptions options = FakeJamfSource::backupOptions();
        FakeJamfSource::keepOnly(options, {"computers", "computerConfigurationProfiles", "scripts", "policies",
                                           "packages", "distributionPoints", "packageFiles"});
        return s_source->job(options, s_temp->path() / "Backups");
    }

    static BackupRepository repository() { return BackupRepository(s_temp->path() / "Backups" / "jamf.test"); }
    // The second backup, the one compared with the first.
    static std::shared_ptr<const BackupReader> reader() {
        auto opened = BackupReader::open(repository(), s_second->backupID, "en_US");
        EXPECT_TRUE(opened);
        return std::make_shared<const BackupReader>(*opened);
    }

    // The row of a section whose id() is `id` ("policies/removed:3").
    static BackupReader::Entry row(const std::string& id) {
        const std::string sectionID = id.substr(0, id.find('/'));
        for (const BackupReader::Entry& entry : reader()->entries(sectionID)) {
            if (entry.id() == id) return entry;
        }
        ADD_FAILURE() << "no row " << id;
        return {};
    }

    ManualMainThread m_main{orlim::SysTime(std::chrono::sys_days{std::chrono::year(2026) / 3 / 15})};

    static inline TempDir* s_temp = nullptr;
    static inline FakeJamfSource* s_source = nullptr;
    static inline BackupManifest* s_first = nullptr;
    static inline BackupManifest* s_second = nullptr;
};

}  // namespace velto::testing
