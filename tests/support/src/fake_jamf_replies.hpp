// The Jamf Pro API replies and page arguments the fake collections and group
// routes share, so that their errors and paging are decided once. Pure
// functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <orlim/json.hpp>

#include "fake_rsql.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

// {"httpStatus", "errors": [{"code"}]} with that status.
FakeResponse fakeJamfError(int status, const std::string& code);
FakeResponse fakeJsonReply(const orlim::Json& value, int status = 200);
// The whole text as a decimal integer, or nothing.
std::optional<std::int64_t> fakeParseInteger(const std::string& text);
// page * pageSize, or the largest value when that does not fit.
std::uint64_t fakeSaturatingOffset(std::int64_t page, std::int64_t pageSize);

struct FakePageArguments {
    std::int64_t page = 0;
    std::int64_t pageSize = 100;
    // Nothing when no filter or an empty one was sent.
    std::optional<std::vector<FakeRsqlTerm>> terms;
};

// "page", "page-size" and "filter" of a list request, or the 400 a bad one
// is answered with.
std::variant<FakePageArguments, FakeResponse> fakePageArguments(const RecordedRequest& request);

}  // namespace velto::testing
