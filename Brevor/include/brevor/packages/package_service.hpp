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
#include <stop_token>
#include <string>
#include <string_view>

#include "brevor/packages/package.hpp"
#include "brevor/services/typed_collection_service.hpp"

namespace brevor {

class APIClient;

extern template class TypedCollectionService<Package>;

// `search` matches on packageName.
class PackageService : public TypedCollectionService<Package> {
public:
    static constexpr std::string_view kPath = "api/v1/packages";

    explicit PackageService(std::shared_ptr<const APIClient> client);

    // Progress of an upload: the fraction of the body sent, 0 to 1, called on
    // the uploading thread.
    using UploadProgress = std::function<void(double fraction)>;

    // Uploads `file` as the file of package `id` (a multipart "file" part
    // streamed from a temporary copy); the reply's id. A file that cannot be
    // read throws std::filesystem::filesystem_error before anything is sent.
    std::string upload(std::string_view id, const std::filesystem::path& file,
                       const UploadProgress& onProgress = nullptr, std::stop_token stop = {}) const;
    // Creates the record, then uploads its file; the new id. The file is
    // checked first, so a missing one creates nothing. Whatever ends the
    // upload after the create (an APIError, a file error, a stop request),
    // PartiallyAppliedError names the created package, the failure as its cause;
    // after a stop it says that Jamf Pro may already hold the file (the body
    // may have arrived before the stop).
    std::string createAndUpload(const Package& record, const std::filesystem::path& file,
                                const UploadProgress& onProgress = nullptr, std::stop_token stop = {}) const;
};

}  // namespace brevor
