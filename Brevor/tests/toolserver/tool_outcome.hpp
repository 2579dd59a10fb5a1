// The outcome of one tools/call reply as the tool server tests read it: its one
// text content and whether it is an error. For tests; any thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <orlim/json.hpp>

namespace brevor::testing {

struct ToolOutcome {
    std::string text;
    bool isError = false;
};

// A reply whose result is not one text content is a test failure.
inline ToolOutcome toolOutcomeOf(const orlim::Json& reply) {
    const orlim::Json& result = reply.at("result");
    EXPECT_EQ(result.at("content").size(), 1u);
    EXPECT_EQ(result.at("content").at(0).at("type"), "text");
    return {result.at("content").at(0).at("text").get<std::string>(), result.at("isError").get<bool>()};
}

}  // namespace brevor::testing
