// A tool server host for tests and benchmarks (never shipped: no program
// starts the tool server): an organisation registry over a private in-memory
// store whose secrets sit in memory, the request handler over a catalogue,
// and the loopback server that carries it, with a client that posts one
// JSON-RPC request the way an assistant does. Construct and destroy on one
// thread; `call` and `post` may run on several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/http/curl_http_session.hpp>
#include <orlim/json.hpp>
#include <orlim/serial_executor.hpp>

#include <testsupport/raw_http_client.hpp>
#include <testsupport/temp_dir.hpp>

#include "brevor/database/model_context.hpp"
#include "brevor/database/persistence_controller.hpp"
#include "brevor/organizations/org_manager.hpp"
#include "brevor/toolserver/jamf_tool_catalog.hpp"
#include "brevor/toolserver/mcp_http_endpoint.hpp"
#include "brevor/toolserver/minimal_http_server.hpp"
#include "organizations/memory_stores.hpp"

namespace brevor::testhost {

using brevor::testing::MemoryDefaults;
using brevor::testing::MemorySecretStore;

// One HTTP reply as the host's client read it.
struct HostReply {
    int status = 0;
    std::string head;
    std::string body;
};

// The read-only tools, and with `withWriteTools` the write tools after them:
// what the host by hand serves.
inline std::vector<JamfTool> hostCatalogue(bool withWriteTools) {
    std::vector<JamfTool> tools = JamfToolCatalog::readOnlyTools();
    if (withWriteTools) {
        for (auto& tool : JamfToolCatalog::writeTools()) tools.push_back(std::move(tool));
    }
    return tools;
}

class ToolServerHost {
public:
    explicit ToolServerHost(std::vector<JamfTool> tools = JamfToolCatalog::readOnlyTools()) {
        MinimalHTTPServer::Options options;
        options.tokenFile = m_temp / "token";
        options.bindRetryDelay = std::chrono::milliseconds(0);
        auto endpoint = std::make_shared<MCPHTTPEndpoint>(MCPRequestHandler(std::move(tools), m_registry));
        m_server = std::make_unique<MinimalHTTPServer>(
            [endpoint](const HTTPRequest& request, std::stop_token stop) { return endpoint->respond(request, stop); },
            options);
        m_server->start(0);
        m_token = velto::testing::TempDir::read(options.tokenFile);
        while (!m_token.empty() && (m_token.back() == '\n' || m_token.back() == '\r')) m_token.pop_back();
    }
    ~ToolServerHost() { m_server->stop(); }
    // What SIGTERM does to the host by hand: stops the server, calls in flight included.
    void stopServer() { m_server->stop(); }
    ToolServerHost(const ToolServerHost&) = delete;
    ToolServerHost& operator=(const ToolServerHost&) = delete;

    OrgManager& registry() { return *m_registry; }
    std::uint16_t port() const { return m_server->port(); }
    const std::filesystem::path& tokenFile() const { return m_server->tokenFile(); }
    const std::string& token() const { return m_token; }

    void addOrganization(const std::string& name, const std::string& baseURL, const std::string& clientID,
                         const std::string& clientSecret) {
        m_registry->addOrganization(name, baseURL, clientID, clientSecret, std::nullopt);
    }

    // POSTs `body` to /mcp with the token and this port's Host, on a
    // connection of its own, and reads the reply until the server closes.
    HostReply post(std::string_view body) const {
        const std::string request = velto::testing::rawHttpRequest(
            "POST", MCPHTTPEndpoint::kDefaultPath,
            {{"Host", "127.0.0.1:" + std::to_string(port())},
             {"Authorization", "Bearer " + m_token},
             {"Content-Type", "application/json"}},
            body);
        velto::testing::RawHttpConnection connection(port());
        connection.send(request);
        const std::string bytes = connection.readUntilClosed().value_or("");
        HostReply reply;
        const auto end = bytes.find("\r\n\r\n");
        if (bytes.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
        reply.status = std::stoi(bytes.substr(9, 3));
        reply.head = bytes.substr(0, end + 4);
        reply.body = bytes.substr(end + 4);
        return reply;
    }

    // A "tools/call" over HTTP; the reply's JSON-RPC envelope, parsed.
    orlim::Json call(std::string_view tool, const orlim::Json& arguments, std::int64_t id = 1) const {
        const orlim::Json request{{"jsonrpc", "2.0"},
                                  {"id", id},
                                  {"method", "tools/call"},
                                  {"params", {{"name", tool}, {"arguments", arguments}}}};
        const HostReply reply = post(orlim::writeJson(request, orlim::JsonLayout::Compact));
        if (reply.status != 200) throw std::runtime_error("HTTP status " + std::to_string(reply.status));
        return orlim::parseJson(reply.body);
    }

private:
    velto::testing::TempDir m_temp;
    // Declared before what it serves, so it is destroyed last.
    orlim::SerialExecutor m_executor;
    ModelContainer m_container = PersistenceController::makePreviewContainer();
    ModelContext m_context{m_container};
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
    MemoryDefaults m_defaults;
    std::shared_ptr<orlim::CurlHttpSession> m_session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<OrgManager> m_registry =
        std::make_shared<OrgManager>(m_executor, m_context, m_secrets, m_session, m_defaults);
    std::unique_ptr<MinimalHTTPServer> m_server;
    std::string m_token;
};

}  // namespace brevor::testhost
