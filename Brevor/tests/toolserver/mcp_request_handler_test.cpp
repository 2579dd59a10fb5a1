/*
 * Tests MCPRequestHandler by decoding JSON-RPC text with JSONRPCRequest::decode, passing it to
 * handle, and comparing the optional reply byte for byte, where an empty optional means no reply
 * is sent. The fixture's tool list bumps a shared atomic counter whenever get_device runs, so a
 * test can prove that a refused or notification request ran no tool. The cases cover
 * notifications, protocol revision negotiation, ids echoed exactly, tools/list schemas, JSON-RPC
 * error codes, tool results and failures, and fixed fallback replies for when a reply cannot be
 * encoded.
 */
#include <brevor/toolserver/mcp_request_handler.hpp>

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

namespace brevor {
namespace {

using Type = JamfToolParameter::ParameterType;

class MCPRequestHandlerTest : public ::testing::Test {
protected:
    MCPRequestHandler handlerWith(std::vector<JamfTool> tools) { return MCPRequestHandler(std::move(tools), nullptr); }

    std::vector<JamfTool> testTools() {
        return {
            {"get_device", "Gets a device.", {{"orgName", "Org", Type::string, true}, {"id", "Id", Type::string, true}},
             [this](const auto&, const ToolArguments& arguments, auto) {
                 // Only get_device counts, so a count of 0 proves that no call reached this tool.
                 ++calls;
                 return "{\n  \"id\" : \"" + JamfTool::stringArgument(arguments, "id") + "\"\n}";
             }},
            {"is_null", "Null check.", {{"x", "X", Type::string, true}},
             [](const auto&, const ToolArguments& arguments, auto) {
                 // A JSON null counts as present for the required-argument check, so the call
                 // reaches this function, and the null comes through as a null value.
                 return std::string(arguments.at("x").isNull() ? "null marker" : "value");
             }},
            {"fails", "Fails.", {},
             [](const auto&, const ToolArguments&, auto) -> std::string { throw JamfToolError("No a/b."); }},
            {"throws_int", "Fails oddly.", {},
             [](const auto&, const ToolArguments&, auto) -> std::string { throw 42; }},
            {"bad_bytes", "Gives bytes.", {},
             [](const auto&, const ToolArguments&, auto) { return std::string("\xff\xfe"); }},
            {"bad_message", "Fails badly.", {},
             [](const auto&, const ToolArguments&, auto) -> std::string { throw JamfToolError("\xff"); }},
            {"get_device", "Shadowed.", {},
             [](const auto&, const ToolArguments&, auto) { return std::string("second"); }},
        };
    }

    // Returns the handler's reply as encoded text, or nothing when the request gets no reply.
    std::optional<std::string> send(const MCPRequestHandler& handler, const char* json) {
        return handler.handle(JSONRPCRequest::decode(json));
    }

    std::atomic<int> calls{0};
};

// A request with no id or with an id of null is treated as a notification: no reply and no tool
// run, whether the method is known or not.
TEST_F(MCPRequestHandlerTest, NotificationsGetNothingAndRunNothing) {
    auto handler = handlerWith(testTools());
    EXPECT_FALSE(send(handler, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"get_device",)"
                               R"("arguments":{"orgName":"A","id":"1"}}})"));
    EXPECT_FALSE(send(handler, R"({"jsonrpc":"2.0","id":null,"method":"initialize"})"));
    EXPECT_FALSE(send(handler, R"({"jsonrpc":"2.0","method":"nonsense"})"));
    EXPECT_EQ(calls.load(), 0);
}

// A string protocolVersion from the client is echoed back. If it is missing or not a string, the
// reply falls back to 2025-06-18. A "/" in an id comes back escaped as "\/".
TEST_F(MCPRequestHandlerTest, InitializeEchoesTheRevision) {
    auto handler = handlerWith({});
    const std::string tail = R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"Quarn","version":"0.1.0"}}})";
    EXPECT_EQ(send(handler, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"),
              R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05")" + tail);
    EXPECT_EQ(send(handler, R"({"jsonrpc":"2.0","id":"a/b","method":"initialize"})"),
              R"({"jsonrpc":"2.0","id":"a\/b","result":{"protocolVersion":"2025-06-18")" + tail);
    EXPECT_EQ(send(handler, R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":7}})"),
              R"({"jsonrpc":"2.0","id":3,"result":{"protocolVersion":"2025-06-18")" + tail);
}

// Each id must come back as the same text. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, and the 64-bit extremes, the fraction, the object and the array must also survive decoding
// and encoding unchanged.
TEST_F(MCPRequestHandlerTest, IdsComeBackExactlyAsSent) {
    auto handler = handlerWith({});
    for (const char* id : {"3", "\"3\"", "9007199254740993", "-9223372036854775808", "18446744073709551615", "2.5",
                           R"({"k":[1,"x"]})", "[]"}) {
        const std::string request = std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"tools/list"})";
        EXPECT_EQ(handler.handle(JSONRPCRequest::decode(request)),
                  std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"result":{"tools":[]}})");
    }
}

// Tools are listed in construction order, and a params value that is not an object is ignored
// here. A tool with no function can still be listed.
TEST_F(MCPRequestHandlerTest, ListsToolsInOrder) {
    JamfTool tool{"list_x", "Lists x.", {{"orgName", "Organization name from list_organizations", Type::string, true}}, {}};
    auto handler = handlerWith({tool, {"b", "B.", {}, {}}});
    EXPECT_EQ(send(handler, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":5})"),
              R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"list_x","description":"Lists x.","inputSchema":)"
              R"({"properties":{"orgName":{"description":"Organization name from list_organizations","type":"string"}},)"
              R"("required":["orgName"],"type":"object"}},{"name":"b","description":"B.","inputSchema":{"properties":{},)"
              R"("required":[],"type":"object"}}]}})");
}

TEST_F(MCPRequestHandlerTest, ProtocolErrors) {
    auto handler = handlerWith(testTools());
    struct Case {
        const char* request;
        const char* error;
    };
    // Method names are case-sensitive and give -32601. A params value that is not an object, or a
    // name that is missing or not a string, gives the same "name is required" error. An arguments
    // value that is not an object counts as no arguments, and missing names are listed in
    // parameter order.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"Tools/List"})",
         R"({"code":-32601,"message":"Method not found: Tools\/List"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", R"({"code":-32602,"message":"Invalid params: \"name\" is required"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})",
         R"({"code":-32602,"message":"Invalid params: \"name\" is required"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})",
         R"({"code":-32602,"message":"Invalid params: \"name\" is required"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope"}})",
         R"({"code":-32602,"message":"Unknown tool: nope"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_device","arguments":{}}})",
         R"({"code":-32602,"message":"Missing required argument(s): orgName, id"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_device","arguments":["A","1"]}})",
         R"({"code":-32602,"message":"Missing required argument(s): orgName, id"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_device","arguments":{"id":"1"}}})",
         R"({"code":-32602,"message":"Missing required argument(s): orgName"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(handler, c.request), std::string(R"({"jsonrpc":"2.0","id":1,"error":)") + c.error + "}")
            << c.request;
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(MCPRequestHandlerTest, ToolResultsAndFailures) {
    auto handler = handlerWith(testTools());
    const auto call = [&](const char* name, const char* arguments = "{}") {
        return send(handler, (std::string(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")") + name +
                              R"(","arguments":)" + arguments + "}}")
                                 .c_str());
    };
    const auto result = [](const char* text, bool isError) {
        return std::string(R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":)") + text +
               R"(}],"isError":)" + (isError ? "true" : "false") + "}}";
    };
    // A "/" in the tool's text is escaped, while the newlines and quotes the tool returned are
    // escaped inside the JSON string.
    EXPECT_EQ(call("get_device", R"({"orgName":"A","id":"x/1"})"), result(R"("{\n  \"id\" : \"x\/1\"\n}")", false));
    EXPECT_EQ(calls.load(), 1);  // the first of two tools with the name
    EXPECT_EQ(call("is_null", R"({"x":null})"), result(R"("null marker")", false));
    // A JamfToolError message becomes the text with isError true.
    EXPECT_EQ(call("fails"), result(R"("No a\/b.")", true));
    // A thrown value that is not a JamfToolError still gives an error result, with the text
    // "Unknown error".
    EXPECT_EQ(call("throws_int"), result(R"("Unknown error")", true));
    // Output that is not valid UTF-8 becomes empty text, with isError false.
    EXPECT_EQ(call("bad_bytes"), result(R"("")", false));
}

TEST_F(MCPRequestHandlerTest, FallsBackToFixedBytesWhenAReplyCannotBeEncoded) {
    auto handler = handlerWith(testTools());
    // An id built in code may hold a number JSON cannot carry.
    const JSONValue infinite = JSONValue::number(INFINITY);
    // Built directly, the request skips decoding. An infinite id cannot be encoded as JSON, so the
    // fixed bytes leave the id out and use -32603.
    EXPECT_EQ(handler.handle({"2.0", infinite, "tools/list", std::nullopt}),
              R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error encoding response"}})");
    EXPECT_EQ(handler.handle({"2.0", infinite, "other", std::nullopt}),
              R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error encoding error response"}})");
    // Here the error text cannot be encoded, so the encodable id 1 is dropped as well, with the
    // same bytes as a failed success reply.
    EXPECT_EQ(send(handler, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"bad_message"}})"),
              R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Internal error encoding response"}})");
}

}  // namespace
}  // namespace brevor
