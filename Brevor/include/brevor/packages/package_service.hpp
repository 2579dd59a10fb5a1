// The package records of one Jamf Pro server and their files: pages, an exact
// search by name, reads, creates, full replaces, deletes and file uploads. A value holding the client; any number of threads may use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/packages/package.hpp"
#include "brevor/services/page_query.hpp"

namespace brevor {

class APIClient;

class PackageService {
public:
    static constexpr std::string_view kPath = "api/v1/packages";

    explicit PackageService(std::shared_ptr<const APIClient> client);

    // "filter" and "sort" are sent when given, also when empty.
    PackagesSearchResults list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter = std::nullopt,
              const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    Package get(std::string_view id, std::stop_token stop = {}) const;
    // Of the first 100 the server matches, those whose packageName is
    // exactly `name` (canonically equal, letter case counting), in server order.
    std::vector<Package> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    // The new object's id.
    std::string create(const Package& record, std::stop_token stop = {}) const;
    // A full replace, members the record does not model included; answered
    // with the object as stored. A record with an empty id takes `id`; one
    // with another id throws std::invalid_argument and nothing is sent.
    Package update(std::string_view id, const Package& record, std::stop_token stop = {}) const;

    // Progress of an upload: the fraction of the body sent, 0 to 1, called on
    // the uploading thread.
    using UploadProgress = std::function<void(double fraction)>;

    // Uploads `file` as the file of package `id` (a multipart "file" part
    // streamed from a temporary copy); the reply's id. A file that cannot be
    // read throws std::filesystem::filesystem_error before anything is sent.
    std::string upload(std::string_view id, const std::filesystem::path& file,
                       const UploadProgress& onProgress = nullptr, std::stop_token stop = {}) const;
    // Creates the record, then uploads its file; the new id. The file is
    // checked first, so a missing one creates nothing. When the upload fails
    // after the create, PartiallyAppliedError names the created package.
    std::string createAndUpload(const Package& record, const std::filesystem::path& file,
                                const UploadProgress& onProgress = nullptr, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
