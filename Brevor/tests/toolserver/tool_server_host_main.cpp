// The test host by hand: a fake Jamf Pro server with a few objects of each
// kind, one organisation ("Example") pointing at it, and the tool server with
// the read-only tools, and with --write-tools the write tools after them.
// Prints the port and the token file, then serves until SIGINT or SIGTERM.
// Never shipped: neither program starts a tool server.
//
//   tool-server-host [--latency-ms N] [--write-tools]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <testsupport/fake_classic_collections.hpp>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_groups.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/fake_patch_routes.hpp>

#include "toolserver/tool_server_host.hpp"

namespace {

using orlim::Json;
using namespace velto::testing;

// Seeds the fake with one object of each collection kind, a smart group and a static group, one
// classic policy, one classic configuration profile and one patch configuration, so that every
// read-only tool has something to list.
void seed(FakeJamfCollections& collections, FakeJamfGroups& groups, FakeClassicCollections& classic,
          FakePatchRoutes& patch) {
    using Kind = FakeJamfCollections::Kind;
    collections.add(Kind::computers, {{"general", {{"name", "Studio Mac"}}}, {"hardware", {{"serialNumber", "C02ABC123"}}}});
    collections.add(Kind::scripts, {{"name", "Clean up"}, {"scriptContents", "#!/bin/sh\necho hi\n"}});
    collections.add(Kind::categories, {{"name", "Security"}, {"priority", 9}});
    collections.add(Kind::extensionAttributes, {{"name", "Battery"}, {"dataType", "INTEGER"}, {"enabled", true},
                                                {"inventoryDisplayType", "HARDWARE"}, {"inputType", "TEXT"}});
    collections.add(Kind::packages, {{"packageName", "Office"}, {"fileName", "Office.pkg"}, {"categoryId", "-1"},
                                     {"priority", 10}, {"fillUserTemplate", false}, {"rebootRequired", false},
                                     {"osInstall", false}, {"suppressUpdates", false}, {"suppressFromDock", false},
                                     {"suppressEula", false}, {"suppressRegistration", false}});
    groups.addSmartGroup({{"name", "All Macs"}, {"criteria", Json::array()}}, {1});
    groups.addStaticGroup({{"name", "Lab"}, {"assignments", {"1"}}});
    // The classic policy is given as its "general" object alone, with the check-in trigger the
    // only one switched on.
    const Json general{{"id", 0},
                       {"name", "Update Office"},
                       {"enabled", true},
                       {"frequency", "Ongoing"},
                       {"trigger_checkin", true},
                       {"trigger_enrollment_complete", false},
                       {"trigger_login", false},
                       {"trigger_network_state_changed", false},
                       {"trigger_startup", false}};
    classic.add(FakeClassicCollections::Kind::policies, {{"general", general}});
    classic.add(FakeClassicCollections::Kind::osxConfigurationProfiles, {{"general", {{"id", 0}, {"name", "Wi-Fi"}}}});
    patch.addConfiguration("1", "Firefox", 3);
}

}  // namespace

int main(int argc, char** argv) {
    FakeJamfServer::Options options;
    bool writeTools = false;
    // `--latency-ms` consumes the next argument as the fake's reply delay; `std::atoi` reads a
    // non-numeric value as 0 ms.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--latency-ms") == 0 && i + 1 < argc) {
            options.replyDelay = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--write-tools") == 0) {
            writeTools = true;
        } else {
            // Any other argument, or `--latency-ms` given last with no value after it, ends the
            // program here with exit status 2 before anything starts.
            std::fprintf(stderr, "usage: tool-server-host [--latency-ms N] [--write-tools]\n");
            return 2;
        }
    }
    // Blocked before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        FakeJamfServer fake(options);
        FakeJamfCollections collections(fake);
        FakeJamfGroups groups(fake);
        // The classic collections take the groups so that they can refer to the groups seeded
        // below.
        FakeClassicCollections classic(fake, &groups);
        FakePatchRoutes patch(fake);
        seed(collections, groups, classic, patch);
        std::vector<brevor::JamfTool> tools = brevor::testhost::hostCatalogue(writeTools);
        // The count is taken before `tools` is moved into the host, because the moved-from
        // vector's size is not something to rely on.
        const std::size_t toolCount = tools.size();
        brevor::testhost::ToolServerHost host(std::move(tools));
        // The fake's own URL and client credentials, so the tool server's calls for "Example"
        // reach the fake.
        host.addOrganization("Example", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        std::printf("port %u\ntoken file %s\nfake Jamf Pro %s (organization \"Example\")\n%zu tools%s\n", host.port(),
                    host.tokenFile().c_str(), fake.baseUrl().c_str(), toolCount,
                    writeTools ? ", the write tools among them" : ", read-only");
        // Flushed because stdout to a pipe is fully buffered, and a reader waiting for the port
        // would otherwise see nothing while the program blocks below.
        std::fflush(stdout);
        int signal = 0;
        // Blocks until SIGINT or SIGTERM; leaving the scope then destroys the host first, stopping
        // the tool server, and the fakes after it, in reverse order of construction.
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& error) {
        // A failure in any setup step, the fake or the host, is reported on stderr with exit
        // status 1.
        std::fprintf(stderr, "tool-server-host: %s\n", error.what());
        return 1;
    }
    return 0;
}
