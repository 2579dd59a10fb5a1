// A fake of a public code host for the community playbook repository, on
// 127.0.0.1 with an ephemeral port: the REST API's contents listing of a
// repository's top folder at a reference, and raw files by path, each with a
// programmable reply. Records every request exactly as it arrived. All
// members are safe to call from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

class FakePlaybookListingServer {
public:
    FakePlaybookListingServer();
    ~FakePlaybookListingServer();
    FakePlaybookListingServer(const FakePlaybookListingServer&) = delete;
    FakePlaybookListingServer& operator=(const FakePlaybookListingServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string baseUrl() const;

    // Answers GET "/repos/<owner>/<repo>/contents/?ref=<ref>" with `reply`
    // when the owner and repository, each one percent-decoded path segment,
    // and the decoded "ref" query value equal the texts given; any other
    // listing gets 404.
    void setListing(std::string owner, std::string repo, std::string ref, FakeResponse reply);
    // Answers GET on exactly `path` (raw, with its leading "/"); a later reply
    // for the same path wins. A generated reply is sent chunked, without a
    // Content-Length, so a client learns its size only by reading it.
    void serve(std::string path, FakeResponse reply);

    std::vector<RecordedRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velto::testing
