/*
 * Builds the replies and paging arguments that the fake list routes share: error bodies carrying
 * an httpStatus and one error code, compact JSON replies, strict integer parsing and a saturating
 * page offset. fakePageArguments reads page, page-size and filter from the recorded request's
 * query and keeps the struct defaults for any that are absent. It returns either those arguments
 * or the finished 400 response, which a route sends back unchanged.
 */
#include "fake_jamf_replies.hpp"

#include <charconv>

namespace velto::testing {

FakeResponse fakeJamfError(int status, const std::string& code) {
    orlim::Json body{{"httpStatus", status}, {"errors", orlim::Json::array({orlim::Json{{"code", code}}})}};
    return FakeResponse::json(body.dump(), status);
}

FakeResponse fakeJsonReply(const orlim::Json& value, int status) {
    return FakeResponse::json(orlim::writeJson(value, orlim::JsonLayout::Compact), status);
}

std::optional<std::int64_t> fakeParseInteger(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial parse fails too, so "12abc" and "" give nothing rather than 12 or 0; from_chars
    // also rejects a leading '+' or spaces.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t fakeSaturatingOffset(std::int64_t page, std::int64_t pageSize) {
    std::uint64_t offset = 0;
    // Both values are cast to unsigned first, so callers pass non-negative ones, as
    // fakePageArguments ensures with page >= 0 and pageSize >= 1.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(page), static_cast<std::uint64_t>(pageSize), &offset)) {
        return UINT64_MAX;
    }
    return offset;
}

std::variant<FakePageArguments, FakeResponse> fakePageArguments(const RecordedRequest& request) {
    FakePageArguments arguments;
    if (auto text = request.queryValue("page")) {
        auto value = fakeParseInteger(*text);
        if (!value || *value < 0) return fakeJamfError(400, "INVALID_PAGE");
        arguments.page = *value;
    }
    if (auto text = request.queryValue("page-size")) {
        auto value = fakeParseInteger(*text);
        if (!value || *value < 1) return fakeJamfError(400, "INVALID_PAGE_SIZE");
        arguments.pageSize = *value;
    }
    if (auto filter = request.queryValue("filter"); filter && !filter->empty()) {
        arguments.terms = parseFakeRsql(*filter);
        if (!arguments.terms) return fakeJamfError(400, "INVALID_RSQL_FILTER");
    }
    return arguments;
}

}  // namespace velto::testing
