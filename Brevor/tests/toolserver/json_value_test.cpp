/*
 * Checks JSONValue, which decodes JSON into kinds, compares values, keeps integers exact and
 * encodes compact sorted text. Also checks JSONRPCRequest::decode, which reads jsonrpc, id, method
 * and params. Decoding or encoding failures raise orlim::JsonError. A number id keeps the text it
 * arrived with, even beyond a double's range, while other fields must fit.
 */
#include <brevor/toolserver/json_rpc_request.hpp>
#include <brevor/toolserver/json_value.hpp>

#include <limits>

#include <gtest/gtest.h>

#include <orlim/json.hpp>

namespace brevor {
namespace {

TEST(JSONValueTest, DecodesEachKind) {
    EXPECT_EQ(JSONValue::decode("null").kind(), JSONValue::Kind::null);
    EXPECT_EQ(JSONValue::decode("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(JSONValue::decode("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(JSONValue::decode("\"1\"").kind(), JSONValue::Kind::string);
    EXPECT_EQ(JSONValue::decode("[]").kind(), JSONValue::Kind::array);
    EXPECT_EQ(JSONValue::decode("{}").kind(), JSONValue::Kind::object);
    EXPECT_THROW(JSONValue::decode("{"), orlim::JsonError);
}

TEST(JSONValueTest, EqualityTable) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Numbers compare by value, so 1 equals 1.0 and -0.0 equals 0, yet integers past 2^53 compare
    // exactly and uint64 max does not equal -1. Kinds do not cross: true is not 1, and "1" is not
    // 1. Arrays compare in order; objects compare by key set, regardless of order.
    const Case cases[] = {
        {"1", "1.0", true},
        {"true", "1", false},
        {"\"1\"", "1", false},
        {"9007199254740993", "9007199254740992", false},  // exact beyond 2^53
        {"9007199254740992", "9007199254740992.0", true},
        {"18446744073709551615", "18446744073709551615", true},
        {"18446744073709551615", "-1", false},
        {"[1,null]", "[1.0,null]", true},
        {"[1,2]", "[2,1]", false},
        {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":1})", false},
        {"null", "null", true},
        {"-0.0", "0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue::decode(c.a) == JSONValue::decode(c.b), c.equal) << c.a << " vs " << c.b;
    }
    // NaN is unequal to itself, as with plain double comparison.
    EXPECT_FALSE(JSONValue::number(std::nan("")) == JSONValue::number(std::nan("")));
}

TEST(JSONValueTest, IntegersStayExact) {
    // Integer text survives decoding and encoding, including int64 min and uint64 max.
    for (const char* text : {"7", "-7", "9007199254740993", "-9223372036854775808", "18446744073709551615", "0"}) {
        EXPECT_EQ(JSONValue::decode(text).encode(), text);
    }
    EXPECT_EQ(JSONValue::decode("9007199254740993").exactIntegerValue(), 9007199254740993LL);
    // 7.0 is written as 7 but is not an exact integer, so exactness follows how the number was
    // read, not its value.
    EXPECT_EQ(JSONValue::decode("7.0").encode(), "7");
    EXPECT_FALSE(JSONValue::decode("7.0").isExactInteger());
    EXPECT_EQ(JSONValue::decode("2.5").encode(), "2.5");
}

TEST(JSONValueTest, EncodesCompactSortedWithEscapedSlashes) {
    // Whitespace is dropped, keys are sorted, "/" is escaped, and non-ASCII text is left
    // unescaped.
    EXPECT_EQ(JSONValue::decode(R"({ "b" : "a/b", "a" : [ 1, false, null, "é" ] })").encode(),
              R"({"a":[1,false,null,"é"],"b":"a\/b"})");
    // Infinity and text that is not valid UTF-8 cannot be written, so encoding them throws.
    EXPECT_THROW(JSONValue::number(INFINITY).encode(), orlim::JsonError);
    EXPECT_THROW(JSONValue::text("\xff").encode(), orlim::JsonError);
}

TEST(JSONValueTest, MemberAndAccessors) {
    const JSONValue value = JSONValue::decode(R"({"name":"x","inner":{"list":[null,false]}})");
    ASSERT_NE(value.member("name"), nullptr);
    EXPECT_EQ(*value.member("name")->stringValue(), "x");
    EXPECT_EQ(value.member("missing"), nullptr);
    const JSONValue& list = *value.member("inner")->member("list");
    ASSERT_NE(list.arrayValue(), nullptr);
    EXPECT_TRUE(list.arrayValue()->at(0).isNull());
    EXPECT_EQ(list.arrayValue()->at(1).boolValue(), false);
    // member looks only into objects, so an array gives null even for "0". stringValue of a number
    // also gives null.
    EXPECT_EQ(JSONValue::decode("[1]").member("0"), nullptr);
    EXPECT_EQ(JSONValue::decode("1").stringValue(), nullptr);
}

TEST(JSONRPCRequestTest, DecodesFields) {
    // The jsonrpc text is kept but not required to be "2.0". Unknown fields are ignored, and array
    // params stay an array.
    auto request = JSONRPCRequest::decode(R"({"jsonrpc":"1.0","id":7,"method":"m","params":[1],"extra":true})");
    EXPECT_EQ(request.jsonrpc, "1.0");
    ASSERT_TRUE(request.id);
    EXPECT_EQ(request.id->encode(), "7");
    EXPECT_EQ(request.method, "m");
    ASSERT_TRUE(request.params);
    EXPECT_EQ(request.params->member("0"), nullptr);

    // A null id or null params reads as absent.
    auto nullID = JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":null,"method":"m","params":null})");
    EXPECT_FALSE(nullID.id);
    EXPECT_FALSE(nullID.params);
    // An id of any kind is accepted; here it is an object.
    auto objectID = JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":{"a":[1]},"method":"m"})");
    EXPECT_EQ(objectID.id->encode(), R"({"a":[1]})");
}

TEST(JSONRPCRequestTest, NumberIdsKeepTheirText) {
    for (const char* id : {"-9223372036854775809", "123456789012345678901234567890", "1.50", "1E3", "-0.0", "7", "-0",
                           "0", "1e400", "-1e400", "1.5E+308", "-0.00000012e999999999999999999999", "1e-400"}) {
        // Each number id encodes back to its exact sent text, including -0, 1.50, exponent forms
        // and values beyond a double's range.
        const auto request = JSONRPCRequest::decode(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"m"})");
        ASSERT_TRUE(request.id);
        EXPECT_EQ(request.id->encode(), id);
        EXPECT_EQ(request.id->kind(), JSONValue::Kind::number);
    }
    // The last "id" counts, however its key is written.
    const auto escaped = JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":"x","\u0069d":-0,"method":"m"})");
    EXPECT_EQ(escaped.id->encode(), "-0");
    // Though kept as -0 in its text, the id still equals integer 0.
    EXPECT_EQ(*escaped.id, JSONValue::integer(0));
    EXPECT_EQ(JSONRPCRequest::decode("\xEF\xBB\xBF {\"jsonrpc\":\"2.0\",\"id\":-0,\"method\":\"m\"}").id->encode(), "-0");
    // Beyond a double's range: read as infinite, written back as sent.
    const auto huge = JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":-1e400,"method":"m"})");
    EXPECT_EQ(huge.id->doubleValue(), -std::numeric_limits<double>::infinity());
    // With duplicate ids the later one wins, so an earlier 1e400 is dropped. When 1e400 comes
    // last, it keeps its text without the spaces around it.
    EXPECT_EQ(JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":1e400,"id":2,"method":"m"})").id->encode(), "2");
    EXPECT_EQ(JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":2,"id" : 1e400 ,"method":"m"})").id->encode(), "1e400");
    // The text aside, it is the number it reads as.
    const auto request = JSONRPCRequest::decode(R"({"jsonrpc":"2.0","id":1.50,"method":"m"})");
    // Equality ignores the trailing zero in the text.
    EXPECT_EQ(*request.id, JSONValue::number(1.5));
    EXPECT_FALSE(*request.id == JSONValue::integer(1));
    EXPECT_EQ(request.id->doubleValue(), 1.5);
}

TEST(JSONRPCRequestTest, RefusesMalformedRequests) {
    // Refused cases: a missing or non-string method or jsonrpc, a non-object top level, and empty
    // or truncated text. Also refused are out-of-range numbers anywhere but a top-level id, an id
    // with no method, and ids written as inf, with a plus, with a leading zero, with a bare point
    // or followed by junk. A trailing comma is refused too.
    for (const char* text : {R"({"jsonrpc":"2.0","id":1})", R"({"id":1,"method":"m"})",
                             R"({"jsonrpc":2,"method":"m"})", R"({"jsonrpc":"2.0","method":5})", "[1]", "",
                             "{\"jsonrpc\":\"2.0\",\"method\":\"m\"",
                             // Only a number id beyond a double is taken as sent.
                             R"({"jsonrpc":"2.0","id":1,"method":"m","params":1e400})",
                             R"({"jsonrpc":"2.0","id":1e400,"method":"m","params":1e400})",
                             R"({"jsonrpc":"2.0","id":1e400,"method":"m",})", R"({"jsonrpc":"2.0","id":01e400,"method":"m"})",
                             R"({"jsonrpc":"2.0","id":1e400})", R"({"jsonrpc":"2.0","id":inf,"method":"m"})",
                             R"({"jsonrpc":"2.0","id":+1e400,"method":"m"})", R"({"jsonrpc":"2.0","id":1.e400,"method":"m"})",
                             R"({"jsonrpc":"2.0","id":1e400 1,"method":"m"})", R"({"jsonrpc":"2.0","params":{"id":1e400},"method":"m"})"}) {
        EXPECT_THROW(JSONRPCRequest::decode(text), orlim::JsonError) << text;
    }
}

}  // namespace
}  // namespace brevor
