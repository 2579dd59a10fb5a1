/*
 * Table-driven check that RequestOutcome::classify and describeFailure agree on every error kind:
 * cancellation, each APIError variant, DownloadError, each HTTP transport kind, arbitrary
 * exceptions, non-exception values and a null pointer. cases() builds one Case list that both
 * tests walk, pairing each exception_ptr with the expected outcome, audit status and audit outcome
 * word. A sweep over statuses 300 to 599 pins the status rules. Two further tests check
 * errorDescription's text, including its replacement of invalid UTF-8.
 */
#include "veltocore/requests/request_outcome.hpp"

#include <gtest/gtest.h>

#include <brevor/transport/api_error.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/http/http_transport_error.hpp>

#include "requests/failure_description.hpp"
#include "veltocore/audit/audit_entry.hpp"
#include "veltocore/requests/download_error.hpp"

namespace velto {
namespace {

using brevor::APIError;
using TransportKind = orlim::HttpTransportError::Kind;

// One expectation, with name used as the failure label. auditStatus is empty for errors that carry
// no HTTP status, such as transport or decoding failures.
struct Case {
    std::string name;
    std::exception_ptr error;
    RequestOutcome outcome;
    std::optional<std::int64_t> auditStatus;
    std::string auditOutcome;
};

std::vector<Case> cases() {
    // Wraps any thrown value, even a plain int like 42, into an exception_ptr.
    auto ptr = [](auto e) { return std::make_exception_ptr(e); };
    const auto retry = RequestOutcome::retryable();
    // Authentication failures retry only on 5xx. Other statuses, including 499, are fatal. A rate
    // limit keeps its Retry-After value and audits as 429 even though no status is passed in.
    // Download errors keep their status but stay fatal.
    std::vector<Case> list{
        {"Cancelled", ptr(orlim::Cancelled()), RequestOutcome::cancelled(), std::nullopt, "cancelled"},
        {"AuthFailed500", ptr(APIError::authenticationFailed(500, "x")), retry, 500, "retry"},
        {"AuthFailed503", ptr(APIError::authenticationFailed(503, std::nullopt)), retry, 503, "retry"},
        {"AuthFailed401", ptr(APIError::authenticationFailed(401, "bad secret")), RequestOutcome::fatal(), 401,
         "failed"},
        {"AuthFailed499", ptr(APIError::authenticationFailed(499, std::nullopt)), RequestOutcome::fatal(), 499,
         "failed"},
        {"Request403", ptr(APIError::requestFailed(403, "Forbidden")), RequestOutcome::notPermitted(), 403,
         "notPermitted"},
        {"Request404", ptr(APIError::requestFailed(404, std::nullopt)), RequestOutcome::notFound(), 404, "notFound"},
        {"Transport", ptr(APIError::transport("connection reset")), retry, std::nullopt, "retry"},
        {"RateLimitedAfter", ptr(APIError::rateLimited(30.0)), RequestOutcome::retryable(30.0), 429, "retry"},
        {"RateLimitedNoAfter", ptr(APIError::rateLimited(std::nullopt)), retry, 429, "retry"},
        {"DecodingFailed", ptr(APIError::decodingFailed("bad JSON")), RequestOutcome::fatal(), std::nullopt,
         "failed"},
        {"InvalidBaseURL", ptr(APIError::invalidBaseURL()), RequestOutcome::fatal(), std::nullopt, "failed"},
        {"NotAuthenticated", ptr(APIError::notAuthenticated()), RequestOutcome::fatal(), std::nullopt, "failed"},
        // Downloads are never classified as not found or not permitted.
        {"DownloadHttp503", ptr(DownloadError::http(503)), RequestOutcome::fatal(), 503, "failed"},
        {"DownloadHttp403", ptr(DownloadError::http(403)), RequestOutcome::fatal(), 403, "failed"},
        {"DownloadNotFound", ptr(DownloadError::notFound()), RequestOutcome::fatal(), 404, "failed"},
        {"DownloadIncomplete", ptr(DownloadError::incomplete(10, 4)), RequestOutcome::fatal(), std::nullopt,
         "failed"},
        {"DownloadNoSource", ptr(DownloadError::noSource("empty list element")), RequestOutcome::fatal(),
         std::nullopt, "failed"},
        {"OtherError", ptr(std::runtime_error("disk full")), RequestOutcome::fatal(), std::nullopt, "failed"},
        {"NotAnException", ptr(42), RequestOutcome::fatal(), std::nullopt, "failed"},
        {"NoError", nullptr, RequestOutcome::fatal(), std::nullopt, "failed"},
    };
    // Every transport kind, including badURL and tooManyRedirects, is expected to be retryable and
    // to carry no audit status. Each case is named by the kind's integer value.
    for (TransportKind kind : {TransportKind::timedOut, TransportKind::cannotResolveHost, TransportKind::cannotConnect, TransportKind::tlsFailure,
                      TransportKind::connectionLost, TransportKind::badServerResponse, TransportKind::tooManyRedirects, TransportKind::badURL,
                      TransportKind::bodySource, TransportKind::other}) {
        list.push_back({"HttpTransport" + std::to_string(static_cast<int>(kind)),
                        ptr(orlim::HttpTransportError(kind, "failed")), retry, std::nullopt, "retry"});
    }
    // Every status a request can fail with.
    for (int status = 300; status <= 599; ++status) {
        // Fatal and "failed" by default, so any 3xx and any other 4xx, such as 451, stays fatal.
        // 403 and 404 get their own outcomes. 408, 425, 429 and every 5xx (503, for example) are
        // retryable. The comma operator sets the outcome and the word together.
        RequestOutcome outcome = RequestOutcome::fatal();
        std::string word = "failed";
        if (status == 403) outcome = RequestOutcome::notPermitted(), word = "notPermitted";
        if (status == 404) outcome = RequestOutcome::notFound(), word = "notFound";
        if (status == 408 || status == 425 || status == 429 || status >= 500) outcome = retry, word = "retry";
        list.push_back({"Request" + std::to_string(status), ptr(APIError::requestFailed(status, std::nullopt)),
                        outcome, status, word});
    }
    return list;
}

TEST(RequestOutcomeTest, ClassifiesEveryErrorKindAndStatus) {
    for (const auto& c : cases()) {
        // classify takes the exception_ptr itself, including the null and non-exception cases.
        EXPECT_EQ(RequestOutcome::classify(c.error), c.outcome) << c.name;
    }
}

TEST(RequestOutcomeTest, DescribeGivesAuditStatusAndOutcome) {
    for (const auto& c : cases()) {
        // describeFailure gives the audit record's status and outcome word from the same
        // exception_ptr.
        auto description = describeFailure(c.error);
        EXPECT_EQ(description.status, c.auditStatus) << c.name;
        EXPECT_EQ(description.outcome, c.auditOutcome) << c.name;
    }
}

TEST(RequestOutcomeTest, ErrorDescriptionIsTheMessage) {
    // An APIError is described by its own errorDescription, a std::exception by what(), and
    // anything else by the fixed "unknown error".
    EXPECT_EQ(errorDescription(std::make_exception_ptr(APIError::requestFailed(500, "boom"))),
              APIError::requestFailed(500, "boom").errorDescription());
    EXPECT_EQ(errorDescription(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
    EXPECT_EQ(errorDescription(std::make_exception_ptr(7)), "unknown error");
}

TEST(RequestOutcomeTest, ErrorDescriptionIsValidUtf8WhateverTheErrorCarries) {
    // A lone byte 0xE9 is not valid UTF-8, so it must come out as U+FFFD rather than pass through
    // raw.
    EXPECT_EQ(errorDescription(std::make_exception_ptr(std::runtime_error("no file Caf\xE9.pkg"))),
              "no file Caf\uFFFD.pkg");
}

}  // namespace
}  // namespace velto
