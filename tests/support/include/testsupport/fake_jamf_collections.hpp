// Writable Jamf Pro API collections on a FakeJamfServer, apart from the
// generated backup data set: scripts, packages, categories, computer extension
// attributes and computers, with paged and filtered lists (a strict RSQL
// subset: field=="value" terms joined by ";", "\"" and "\\" the only escapes,
// "*" a wildcard, anything else 400), reads, creates, full replaces and
// deletes by id, the inventory's sections and general PATCH, computer policy
// logs and streamed multipart package uploads. Tests reach the stored objects
// directly. All members are safe to call from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orlim/json.hpp>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

class FakeJamfCollections {
public:
    enum class Kind { scripts, packages, categories, extensionAttributes, computers };

    // The collection's raw path, with its leading "/": "/api/v1/scripts".
    static std::string path(Kind kind);

    // Adds the routes to `server`, which must outlive this.
    explicit FakeJamfCollections(FakeJamfServer& server);
    ~FakeJamfCollections();
    FakeJamfCollections(const FakeJamfCollections&) = delete;
    FakeJamfCollections& operator=(const FakeJamfCollections&) = delete;

    // Stores a JSON object under the next id, written into it as a string,
    // and returns that id.
    std::string add(Kind kind, orlim::Json object);
    std::optional<orlim::Json> object(Kind kind, const std::string& id) const;
    // In id order.
    std::vector<orlim::Json> objects(Kind kind) const;
    std::size_t size(Kind kind) const;

    // Whether create replies carry "href" (they do until told otherwise).
    void setCreateRepliesIncludeHref(bool include);

    // The "policy_logs" array a computer's history answers with; a computer
    // without one answers an empty array.
    void setPolicyLogs(const std::string& computerId, orlim::Json logs);

    struct Upload {
        std::string fileName;  // of the "file" part, as sent
        std::uint64_t length = 0;
        std::string sha256;  // lower-case hex
    };
    // A successful upload also sets the package's "hashType" ("SHA_256"),
    // "hashValue" and "size", as a server reports a record that has its file.
    std::optional<Upload> upload(const std::string& packageId) const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace velto::testing
