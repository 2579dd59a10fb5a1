/*
 * Checks how JamfTool reads tool arguments from a decoded JSON object, how it encodes records for
 * output, and how WireTool turns a tool's parameters into an input schema. Required readers throw
 * JamfToolError with a fixed message where optional readers return nothing. Both strings and JSON
 * numbers are read as integers, and both strings and JSON booleans as booleans, but only exact
 * forms count.
 */
#include <brevor/toolserver/jamf_tool.hpp>
#include <brevor/toolserver/jamf_tool_json.hpp>
#include <brevor/toolserver/wire_tool.hpp>

#include <gtest/gtest.h>

#include <orlim/json.hpp>

namespace brevor {
namespace {

// The JSON must be an object, since the result of objectValue is dereferenced.
ToolArguments argumentsWith(const char* json) { return *JSONValue::decode(json).objectValue(); }

// Returns the message of a JamfToolError, or "no error" if the call returns. Other exceptions
// propagate.
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const JamfToolError& error) {
        return error.what();
    }
    return "no error";
}

TEST(JamfToolTest, StringArguments) {
    // Surrounding spaces are kept as sent.
    EXPECT_EQ(JamfTool::stringArgument(argumentsWith(R"({"orgName":" Acme "})"), "orgName"), " Acme ");
    // Missing, empty, non-string, null and array values all read as not given.
    for (const char* json : {R"({})", R"({"orgName":""})", R"({"orgName":5})", R"({"orgName":null})",
                             R"({"orgName":["a"]})"}) {
        EXPECT_EQ(errorOf([&] { JamfTool::stringArgument(argumentsWith(json), "orgName"); }),
                  "Missing required argument \"orgName\".")
            << json;
        EXPECT_FALSE(JamfTool::optionalStringArgument(argumentsWith(json), "orgName")) << json;
    }
}

TEST(JamfToolTest, IntegerArgumentsAcceptOnlyExactIntegers) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> expected;
    };
    // Strings must be a plain, optionally signed integer within int64. JSON numbers count when
    // they name one integer, so 1e3 gives 1000, while 42.5, booleans, null and 1e300 fail. A
    // double's magnitude may reach 2^53, as 9007199254740992.0 does, but not exceed it.
    const Case cases[] = {
        {"\"42\"", 42},
        {"\"+42\"", 42},
        {"\"-7\"", -7},
        {"42", 42},
        {"42.0", 42},
        {"1e3", 1000},
        {"9007199254740993", 9007199254740993LL},  // an integer as sent stays exact
        {"9007199254740992.0", 9007199254740992LL},
        {"9007199254740994.0", std::nullopt},  // a double past 2^53 no longer names one integer
        {"-9007199254740994.0", std::nullopt},
        {"1e300", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"\"9223372036854775807\"", 9223372036854775807LL},
        {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
        {"\"9223372036854775808\"", std::nullopt},
        {"\"4 2\"", std::nullopt},
        {"\"42.0\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"+\"", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"42.5", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto arguments = argumentsWith((std::string(R"({"id":)") + c.value + "}").c_str());
        EXPECT_EQ(JamfTool::optionalIntArgument(arguments, "id"), c.expected) << c.value;
        // Whenever the optional form gives a value, the required form returns the same one;
        // otherwise the required form throws the fixed message.
        if (c.expected) {
            EXPECT_EQ(JamfTool::intArgument(arguments, "id"), *c.expected) << c.value;
        } else {
            EXPECT_EQ(errorOf([&] { JamfTool::intArgument(arguments, "id"); }),
                      "Missing or invalid required integer argument \"id\".")
                << c.value;
        }
    }
    // An empty argument object gives no value.
    EXPECT_FALSE(JamfTool::optionalIntArgument({}, "id"));
}

TEST(JamfToolTest, BooleanArguments) {
    struct Case {
        const char* value;
        std::optional<bool> expected;
    };
    // Only lowercase "true" and "false" in a string, or JSON booleans, count. The number 1 and the
    // string "1" give no value.
    const Case cases[] = {{"\"true\"", true}, {"\"false\"", false}, {"\"TRUE\"", std::nullopt},
                          {"\"1\"", std::nullopt}, {"1", std::nullopt}, {"true", true}, {"false", false}};
    for (const auto& c : cases) {
        const auto arguments = argumentsWith((std::string(R"({"flag":)") + c.value + "}").c_str());
        EXPECT_EQ(JamfTool::optionalBoolArgument(arguments, "flag"), c.expected) << c.value;
    }
    EXPECT_FALSE(JamfTool::optionalBoolArgument({}, "flag"));
}

TEST(JamfToolTest, JSONArgumentsDecodeTextOnly) {
    using Ids = std::vector<std::string>;
    // The argument is JSON text inside a string, decoded into the requested type.
    EXPECT_EQ(JamfTool::decodeJSONArgument<Ids>(argumentsWith(R"({"a":"[\"12\",\"34\"]"})"), "a"), (Ids{"12", "34"}));
    // Missing, empty, or a JSON value that is not text: not given.
    for (const char* json : {R"({})", R"({"a":""})", R"({"a":["12"]})", R"({"a":null})"}) {
        EXPECT_FALSE(JamfTool::decodeJSONArgument<Ids>(argumentsWith(json), "a")) << json;
    }
    // Text that is not valid UTF-8 raises an error instead of reading as not given.
    const ToolArguments invalid{{"a", JSONValue::text("[\"\xFF\"]")}};
    EXPECT_EQ(errorOf([&] { JamfTool::decodeJSONArgument<Ids>(invalid, "a"); }),
              "Argument \"a\" isn't valid UTF-8 JSON.");
    // Valid JSON of the wrong shape, such as numbers where strings are expected, gives a message
    // that starts with a fixed prefix and is followed by detail.
    const std::string shape = errorOf([&] { JamfTool::decodeJSONArgument<Ids>(argumentsWith(R"({"a":"[1]"})"), "a"); });
    EXPECT_EQ(shape.rfind("Argument \"a\" isn't valid JSON for the expected shape: ", 0), 0u) << shape;
}

TEST(JamfToolTest, EncodesPrettySortedWithEscapedSlashes) {
    orlim::Json record = {{"path", "/usr/local/bin"}, {"date", "2025-03-01T09:30:00Z"}, {"id", 3}};
    // The output is pretty-printed with a two-space indent and " : " between key and value. Keys
    // are sorted and slashes escaped.
    EXPECT_EQ(JamfTool::encode(record),
              "{\n  \"date\" : \"2025-03-01T09:30:00Z\",\n  \"id\" : 3,\n  \"path\" : \"\\/usr\\/local\\/bin\"\n}");
}

TEST(JamfToolTest, ParameterTypeRawValues) {
    EXPECT_EQ(JamfToolParameter::typeFromRawValue("integer"), JamfToolParameter::ParameterType::integer);
    EXPECT_EQ(JamfToolParameter::typeFromRawValue("boolean"), JamfToolParameter::ParameterType::boolean);
    EXPECT_EQ(JamfToolParameter::typeFromRawValue("string"), JamfToolParameter::ParameterType::string);
    // Raw values match exactly and in lowercase only; "number" is not a parameter type.
    EXPECT_FALSE(JamfToolParameter::typeFromRawValue("String"));
    EXPECT_FALSE(JamfToolParameter::typeFromRawValue("number"));
}

TEST(WireToolTest, SchemaFromParameters) {
    using Type = JamfToolParameter::ParameterType;
    JamfTool orgOnly{"list_x", "Lists x/y.", {{"orgName", "Organization name", Type::string, true}}, {}};
    // The schema lists properties sorted by name and required names in parameter order. Slashes in
    // descriptions are escaped.
    EXPECT_EQ(WireTool(orgOnly).encode(),
              R"({"name":"list_x","description":"Lists x\/y.","inputSchema":{"properties":{"orgName":)"
              R"({"description":"Organization name","type":"string"}},"required":["orgName"],"type":"object"}})");
    JamfTool optional{"t", "d", {{"limit", "L", Type::integer, false}, {"all", "A", Type::boolean, false}}, {}};
    EXPECT_EQ(WireTool(optional).inputSchema.encode(),
              R"({"properties":{"all":{"description":"A","type":"boolean"},"limit":{"description":"L","type":"integer"}},)"
              R"("required":[],"type":"object"})");
    JamfTool none{"t", "d", {}, {}};
    EXPECT_EQ(WireTool(none).inputSchema.encode(), R"({"properties":{},"required":[],"type":"object"})");
    // When a name repeats, the later parameter replaces the earlier one in properties, yet
    // required lists the name once per parameter.
    JamfTool twice{"t", "d", {{"a", "first", Type::string, true}, {"a", "second", Type::integer, true}}, {}};
    EXPECT_EQ(WireTool(twice).inputSchema.encode(),
              R"({"properties":{"a":{"description":"second","type":"integer"}},"required":["a","a"],"type":"object"})");
}

}  // namespace
}  // namespace brevor
