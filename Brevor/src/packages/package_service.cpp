/*
 * Adds package file upload on top of the typed collection service for Package, whose records are
 * named by packageName. createAndUpload first checks that the file can be opened, then creates the
 * record, then uploads to that record. Once the record exists, any upload failure is rethrown as a
 * PartiallyAppliedError carrying the new id and the original exception.
 */
#include "brevor/packages/package_service.hpp"

#include <fstream>

#include <orlim/cancellation.hpp>

#include "brevor/packages/package_json.hpp"
#include "brevor/services/partially_applied_error.hpp"
#include "services/typed_collection_service_impl.hpp"

namespace brevor {

// Explicitly instantiates the collection service template for Package in this file.
template class TypedCollectionService<Package>;

PackageService::PackageService(std::shared_ptr<const APIClient> client)
    : TypedCollectionService(std::move(client), kPath, "packageName", &Package::packageName) {}

std::string PackageService::upload(std::string_view id, const std::filesystem::path& file,
                                   const UploadProgress& onProgress, std::stop_token stop) const {
    // The id is escaped as one path segment, giving kPath/<id>/upload.
    const std::string path = std::string(kPath) + "/" + Endpoint::pathSegment(id) + "/upload";
    return client()->uploadFile<HrefResponse>(path, "file", file, onProgress, stop).id;
}

std::string PackageService::createAndUpload(const Package& record, const std::filesystem::path& file,
                                            const UploadProgress& onProgress, std::stop_token stop) const {
    // This check runs before create, so an unreadable file or a directory fails with nothing
    // created on the server.
    if (!std::ifstream(file, std::ios::binary) || std::filesystem::is_directory(file)) {
        throw std::filesystem::filesystem_error("Cannot read the package file", file,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const std::string id = create(record, stop);
    // From here on the record exists: whatever stops the upload, the caller
    // must learn its id rather than be left with a record it cannot name.
    try {
        upload(id, file, onProgress, stop);
    } catch (const orlim::Cancelled&) {
        throw PartiallyAppliedError(id, "Package " + id +
                                        " was created, but uploading its file was cancelled; "
                                        "Jamf Pro may already hold the file",
                                    std::current_exception());
    } catch (const std::exception& error) {
        throw PartiallyAppliedError(id, "Package " + id + " was created, but uploading its file failed: " + error.what(),
                                    std::current_exception());
    }
    return id;
}

}  // namespace brevor
