// The tool server as an MCP client meets it over real sockets: what it
// answers (ping, ids, error texts), and how a call in flight ends when the
// client cancels it or the server stops.
#include <brevor/toolserver/jamf_tool_catalog.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <orlim/json.hpp>
#include <testsupport/fake_classic_collections.hpp>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_groups.hpp>
#include <testsupport/fake_jamf_server.hpp>

#include "toolserver/tool_outcome.hpp"
#include "toolserver/tool_server_host.hpp"

namespace brevor {
namespace {

using namespace std::string_literals;
using orlim::Json;
using testhost::HostReply;
using testhost::ToolServerHost;
using velto::testing::Fault;
using velto::testing::FakeClassicCollections;
using velto::testing::FakeJamfCollections;
using velto::testing::FakeJamfGroups;
using velto::testing::FakeJamfServer;

std::string toolsCall(const Json& id, std::string_view tool, const Json& arguments) {
    const Json request{{"jsonrpc", "2.0"},
                       {"id", id},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}};
    return orlim::writeJson(request, orlim::JsonLayout::Compact);
}

class ToolServerProtocolTest : public ::testing::Test {
protected:
    ToolServerProtocolTest() {
        host.addOrganization("Beta", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        host.addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        scriptId = collections.add(FakeJamfCollections::Kind::scripts, {{"name", "Clean up"}, {"scriptContents", "x"}});
        policyId = classic.add(FakeClassicCollections::Kind::policies, {{"general", {{"name", "Updates"}}}});
    }
    // A call that was not stopped would wait for its held answer for ever;
    // the released answer reads the fakes below, which go before the server.
    ~ToolServerProtocolTest() override {
        fake.releaseHeld();
        fake.waitIdle();
    }

    FakeJamfServer fake;
    FakeJamfCollections collections{fake};
    FakeJamfGroups groups{fake};
    FakeClassicCollections classic{fake, &groups};
    std::string scriptId;
    std::int64_t policyId = 0;
    // Last, so it stops before the fake does.
    ToolServerHost host;
};

TEST_F(ToolServerProtocolTest, PingGetsAnEmptyResult) {
    for (const char* ping : {R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                             R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})"}) {
        const HostReply reply = host.post(ping);
        EXPECT_EQ(reply.status, 200) << ping;
        EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1,"result":{}})") << ping;
    }
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","method":"ping"})").status, 202);  // a notification
}

TEST_F(ToolServerProtocolTest, NumberIdsComeBackAsWritten) {
    for (const char* id : {"7", "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
                           "123456789012345678901234567890", "1.50", "1e3", "-0.0", "2.5E-3", "0.1", "1e400", "-1e400"}) {
        const HostReply reply = host.post(R"({"jsonrpc":"2.0","id":)"s + id + R"(,"method":"ping"})");
        EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":)"s + id + R"(,"result":{}})");
    }
    // Of two ids the last counts, as for every other member.
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","id":1.5,"id":2.50,"method":"ping"})").body,
              R"({"jsonrpc":"2.0","id":2.50,"result":{}})");
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","id":1.5,"id":"a","method":"ping"})").body,
              R"({"jsonrpc":"2.0","id":"a","result":{}})");
    // Also in an error.
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","id":1e2,"method":"tools/call","params":{"name":"nope"}})").body,
              R"({"jsonrpc":"2.0","id":1e2,"error":{"code":-32602,"message":"Unknown tool: nope"}})");
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","id":-1e400,"method":"nope"})").body,
              R"({"jsonrpc":"2.0","id":-1e400,"error":{"code":-32601,"message":"Method not found: nope"}})");
}

// An id beyond a double has the request read a second time, from a buffer
// the reader owns; a long string in it that a later duplicate key replaces
// must not take that buffer away while the rest of it is read.
TEST_F(ToolServerProtocolTest, AHugeIdBesideAReplacedLongStringIsAnswered) {
    const std::string text(6u << 20, 'x');
    for (const std::string& body : {R"({"jsonrpc":"2.0","id":1e400,"params":")" + text + R"(","params":{},"method":"ping"})",
                                    R"({"jsonrpc":"2.0","id":1e400,"method":"ping","params":{"o":{"s":")" + text +
                                        R"("},"o":0,"t":[1,2,3]}})"}) {
        const HostReply reply = host.post(body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1e400,"result":{}})");
    }
    EXPECT_EQ(host.post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})").body, R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST_F(ToolServerProtocolTest, ErrorTextsKeepEveryByte) {
    const Json reply = host.call("get_script", {{"orgName", "Ac\0me"s}, {"id", scriptId}});
    const auto outcome = brevor::testing::toolOutcomeOf(reply);
    EXPECT_TRUE(outcome.isError);
    EXPECT_EQ(outcome.text, "No organization named \"Ac\0me\". Configured organizations: Acme, Beta."s);
}

struct HeldCall {
    const char* tool;
    std::string method;
    std::string path;  // held on the fake
};

class ToolServerStopTest : public ToolServerProtocolTest, public ::testing::WithParamInterface<int> {
protected:
    // One read-only tool of each kind of request: the Jamf Pro API, the
    // Classic API, and a group read with its version fallback.
    HeldCall held() const {
        switch (GetParam()) {
            case 0: return {"get_script", "GET", "/api/v1/scripts/" + scriptId};
            case 1: return {"get_policy", "GET", "/JSSResource/policies/id/" + std::to_string(policyId)};
            default:
                return {"list_smart_groups", "GET", FakeJamfGroups::collectionPath(FakeJamfGroups::Family::smart, 3)};
        }
    }
    Json arguments() const {
        switch (GetParam()) {
            case 0: return {{"orgName", "Acme"}, {"id", scriptId}};
            case 1: return {{"orgName", "Acme"}, {"idOrName", std::to_string(policyId)}};
            default: return {{"orgName", "Acme"}};
        }
    }

    // Starts the call on a thread of its own and waits until the fake holds its request.
    std::thread startHeldCall(HostReply& reply, int id) {
        const HeldCall call = held();
        fake.addFault(call.method, call.path, Fault::held());
        const std::string body = toolsCall(id, call.tool, arguments());
        std::thread caller([this, &reply, body] { reply = host.post(body); });
        EXPECT_TRUE(fake.waitUntilHeld(1));
        return caller;
    }

    static void expectCancelled(const HostReply& reply) {
        ASSERT_EQ(reply.status, 200) << reply.head;
        const auto outcome = brevor::testing::toolOutcomeOf(orlim::parseJson(reply.body));
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(outcome.text, "Cancelled");
    }
};

TEST_P(ToolServerStopTest, CancelledNotificationStopsTheRunningCall) {
    HostReply reply;
    std::thread caller = startHeldCall(reply, 7);
    const auto cancel = [this](const std::string& requestId) {
        return host.post(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + requestId +
                         "}}");
    };
    // Another id, and one that is not a number, stop nothing.
    EXPECT_EQ(cancel("8").status, 202);
    EXPECT_EQ(cancel(R"("7")").status, 202);
    EXPECT_EQ(cancel("7").status, 202);
    caller.join();
    expectCancelled(reply);
    EXPECT_EQ(fake.heldCount(), 1u);  // it did not wait for the answer
}

TEST_P(ToolServerStopTest, StopEndsACallInFlight) {
    HostReply reply;
    std::thread caller = startHeldCall(reply, 1);
    auto stopped = std::async(std::launch::async, [this] { host.stopServer(); });
    // A guard against a stop that waits for the held answer, not a wait.
    const bool stoppedFirst = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!stoppedFirst) fake.releaseHeld();
    EXPECT_TRUE(stoppedFirst) << "the server's stop waited for the answer";
    stopped.wait();
    caller.join();
    expectCancelled(reply);
}

INSTANTIATE_TEST_SUITE_P(EachKindOfRequest, ToolServerStopTest, ::testing::Values(0, 1, 2));

// The host by hand serves the write tools behind its flag, after the read-only ones.
TEST(ToolServerHostCatalogueTest, WriteToolsBehindTheFlag) {
    const auto names = [](const std::vector<JamfTool>& tools) {
        std::vector<std::string> out;
        for (const auto& tool : tools) out.push_back(tool.name);
        return out;
    };
    std::vector<std::string> expected = names(JamfToolCatalog::readOnlyTools());
    EXPECT_EQ(names(testhost::hostCatalogue(false)), expected);
    for (auto& name : names(JamfToolCatalog::writeTools())) expected.push_back(name);
    ASSERT_EQ(expected.size(), 48u);

    ToolServerHost host(testhost::hostCatalogue(true));
    const Json listed = orlim::parseJson(host.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").body);
    std::vector<std::string> served;
    for (const auto& tool : listed.at("result").at("tools")) served.push_back(tool.at("name").get<std::string>());
    EXPECT_EQ(served, expected);
}

}  // namespace
}  // namespace brevor
