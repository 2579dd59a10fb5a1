/*
 * Compares archive::tryFastCanonicalJSON against the general path. The fast path may decline a
 * text, but when it takes one it must write exactly the bytes that the general parser and pretty
 * writer give. Fixed lists hold texts it must take and texts it must decline. A seeded generator
 * then makes 20000 documents, a third of them damaged, for a wider comparison. Every case also
 * checks that canonicalJSON returns exactly what the general path returns.
 */
#include "archive/canonical_json.hpp"

#include <random>

#include <gtest/gtest.h>

#include <orlim/json.hpp>

#include "archive/object_naming.hpp"

namespace velto {
namespace {

// The definition of the canonical form: parsed by the general reader, written
// in the archive's pretty layout.
std::optional<std::string> general(const std::string& text) {
    // A parse failure may come back either as nullopt or as an exception; both mean the text has
    // no canonical form.
    try {
        std::optional<orlim::Json> value = orlim::tryParseJson(text);
        if (!value) {
            return std::nullopt;
        }
        return orlim::writeJson(*value, orlim::JsonLayout::Pretty);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Either the fast path declines, or it gives exactly the general bytes; and it
// never accepts what the general path rejects.
void expectSameAsGeneral(const std::string& text) {
    std::string fast;
    // The fast output is checked only when the fast path takes the text, but the canonicalJSON
    // comparison below runs in every case.
    const bool taken = archive::tryFastCanonicalJSON(text, fast);
    const std::optional<std::string> expected = general(text);
    if (taken) {
        ASSERT_TRUE(expected) << "accepted what is not JSON: " << text;
        ASSERT_EQ(fast, *expected) << text;
    }
    EXPECT_EQ(canonicalJSON(text), expected) << text;
}

TEST(FastCanonicalJSONTest, TakesTheCommonDocumentsAndMatchesTheGeneralPath) {
    const char* accepted[] = {
        R"({"b":1,"a":{"z":[1,2,{"y":null}],"x":true},"c":false,"d":"text","e":[],"f":{}})",
        R"(  {"url" : "https:\/\/a\/b" , "name":"caf\u00e9 \ud83d\ude00", "tab":"a\tb\u0001"}  )",
        R"("just a string")",
        "42",
        "-17",
        "0",
        "[]",
        "{\"é\":1,\"e\":2,\"E\":3,\"\":4}",
        "{\"nested\":[[[[{\"k\":[\"v\"]}]]]]}",
        "{\"a\":\"\\\"quoted\\\" \\\\ back\\\\slash\"}",
        "{\"big\":123456789012345678,\"neg\":-123456789012345678}",
    };
    for (const char* text : accepted) {
        std::string fast;
        EXPECT_TRUE(archive::tryFastCanonicalJSON(text, fast)) << text;
        expectSameAsGeneral(text);
    }
}

TEST(FastCanonicalJSONTest, DeclinesWhatItCannotReproduceExactly) {
    // Writes `levels` opening brackets followed by as many closing ones, so nested(2) is "[[]]".
    auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
    };
    // Integers stop at 18 digits: 123456789012345678 is taken above, but the 19-digit
    // 1234567890123456789 here is declined. Fractions, exponents, -0 and repeated keys are
    // declined too.
    const std::string declined[] = {
        "1.5", "1e3", "1E3", "2.0", "-0", "1234567890123456789", "{\"a\":1,\"a\":2}", "\xEF\xBB\xBF{}",
        // Deep: the general path's (up to its limit), or no form at all.
        nested(300), nested(orlim::kMaxJsonDepth), nested(orlim::kMaxJsonDepth + 1), nested(100000),
        // Not JSON at all.
        "", "   ", "{", "{\"a\":}", "[1,]", "01", "+1", "tru", "\"unterminated", "\"bad \\x escape\"",
        "\"lone \\ud800 surrogate\"", "\"lone \\udc00 surrogate\"", "\"raw \x01 control\"", "\"bad utf8 \xC3\x28\"",
        "{\"a\":1} trailing", "[1 2]", "{'a':1}", "nul", "\"\\u12\"",
    };
    for (const std::string& text : declined) {
        std::string fast;
        EXPECT_FALSE(archive::tryFastCanonicalJSON(text, fast)) << text;
        expectSameAsGeneral(text);
    }
}

// Random documents and random damage to them: the fast path agrees with the
// general one whenever it answers.
class RandomJSON {
public:
    explicit RandomJSON(unsigned seed) : m_random(seed) {}

    std::string document() { return value(0); }

    // Applies one of three kinds of damage: a cut at a random position, which always drops at
    // least the last character; an overwritten character; or one inserted random byte.
    std::string damaged(std::string text) {
        if (text.empty()) {
            return text;
        }
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        switch (pick(3)) {
            case 0: text.resize(at(m_random)); break;
            // pick(15) can pick any of the literal's 14 characters or its closing NUL, so the
            // overwrite is sometimes a zero byte.
            case 1: text[at(m_random)] = "{}[],:\"\\ 0-.eu"[pick(15)]; break;
            default: text.insert(at(m_random), 1, static_cast<char>(pick(256))); break;
        }
        return text;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string space() {
        // Three of the seven choices add no whitespace at all.
        static const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        return spaces[pick(7)];
    }

    // Mixes forms the fast path takes with forms it declines. Case 2 stays within 18 digits, while
    // case 5 gives 1 followed by 0 to 24 zeros and so crosses the 19-digit limit. Cases 3, 4 and 6
    // give fractions, exponents and -0.
    std::string number() {
        switch (pick(8)) {
            case 0: return std::to_string(pick(10));
            case 1: return "-" + std::to_string(1 + pick(1000000));
            case 2: return std::to_string(std::uniform_int_distribution<long long>(0, 999999999999999999LL)(m_random));
            case 3: return std::to_string(pick(100)) + "." + std::to_string(pick(100));
            case 4: return std::to_string(pick(100)) + "e" + std::to_string(pick(5));
            case 5: return "1" + std::string(static_cast<std::size_t>(pick(25)), '0');
            case 6: return "-0";
            default: return std::to_string(pick(1 << 20));
        }
    }

    std::string stringText() {
        static const char* pieces[] = {"a", "Z", "name", "/", "\\/", "\\\"", "\\\\", "\\n", "\\t", "\\b", "\\f",
                                       "\\r", "\\u0041", "\\u00e9", "\\u0000", "\\u001f", "\\ud83d\\ude00", "é",
                                       "日本", "😀", " ", "{", "}", "\\u2028", "\x7f"};
        std::string text = "\"";
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
            text += pieces[pick(25)];
        }
        return text + "\"";
    }

    std::string value(int depth) {
        // Past depth 4 only kinds 2 to 5 are drawn, which are the scalars, so containers nest at
        // most five deep and generation always ends.
        const int kind = depth > 4 ? 2 + pick(4) : pick(6);
        switch (kind) {
            case 0: {
                std::string text = "{" + space();
                const int n = pick(5);
                for (int i = 0; i < n; ++i) {
                    if (i > 0) text += "," + space();
                    // Short keys from a small set, so duplicates turn up too.
                    text += (pick(4) == 0 ? stringText() : "\"k" + std::to_string(pick(6)) + "\"") + space() + ":" +
                            space() + value(depth + 1);
                }
                return text + space() + "}";
            }
            case 1: {
                std::string text = "[" + space();
                const int n = pick(5);
                for (int i = 0; i < n; ++i) {
                    if (i > 0) text += "," + space();
                    text += value(depth + 1) + space();
                }
                return text + "]";
            }
            case 2: return stringText();
            case 3: return number();
            case 4: return pick(2) == 0 ? "true" : "false";
            default: return "null";
        }
    }

    std::mt19937 m_random;
};

TEST(FastCanonicalJSONTest, AgreesWithTheGeneralPathOnRandomDocumentsAndDamage) {
    // A fixed seed makes every run produce the same documents, so any failure can be reproduced.
    RandomJSON random(20260101);
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        // Every third document (i = 0, 3, 6, …) is damaged before the comparison.
        const std::string text = i % 3 == 0 ? random.damaged(random.document()) : random.document();
        std::string fast;
        taken += archive::tryFastCanonicalJSON(text, fast) ? 1 : 0;
        expectSameAsGeneral(text);
        // Stops at the first disagreement so that it is not repeated through thousands of reports.
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(taken, 5000) << "the fast path should take most documents";
}

}  // namespace
}  // namespace velto
