#include "brevor/packages/package_service.hpp"

#include "brevor/packages/package_json.hpp"
#include "brevor/services/json_collection.hpp"
#include <fstream>
#include "brevor/services/partially_applied_error.hpp"

namespace brevor {

namespace {

JsonCollection<Package> collection(const std::shared_ptr<const APIClient>& client) {
    return JsonCollection<Package>(client, std::string(PackageService::kPath));
}

}  // namespace

PackageService::PackageService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

PackagesSearchResults PackageService::list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter,
                   const std::optional<std::string>& sort, std::stop_token stop) const {
    PageQuery query;
    query.page = page;
    query.pageSize = pageSize;
    query.filter = filter;
    query.sort = sort;
    return collection(m_client).list(query, stop);
}

Package PackageService::get(std::string_view id, std::stop_token stop) const {
    return collection(m_client).get(id, {}, stop);
}

std::vector<Package> PackageService::search(std::string_view name, std::stop_token stop) const {
    return collection(m_client).findByName("packageName", name, [](const Package& r) { return r.packageName; }, stop);
}

void PackageService::remove(std::string_view id, std::stop_token stop) const {
    collection(m_client).remove(id, stop);
}

std::string PackageService::create(const Package& record, std::stop_token stop) const {
    return collection(m_client).create(record, stop);
}

Package PackageService::update(std::string_view id, const Package& record, std::stop_token stop) const {
    return collection(m_client).update(id, record, stop);
}

std::string PackageService::upload(std::string_view id, const std::filesystem::path& file,
                                   const UploadProgress& onProgress, std::stop_token stop) const {
    const std::string path = std::string(kPath) + "/" + Endpoint::pathSegment(id) + "/upload";
    return m_client->uploadFile<HrefResponse>(path, "file", file, onProgress, stop).id;
}

std::string PackageService::createAndUpload(const Package& record, const std::filesystem::path& file,
                                            const UploadProgress& onProgress, std::stop_token stop) const {
    if (!std::ifstream(file, std::ios::binary) || std::filesystem::is_directory(file)) {
        throw std::filesystem::filesystem_error("Cannot read the package file", file,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const std::string id = create(record, stop);
    try {
        upload(id, file, onProgress, stop);
    } catch (const APIError& error) {
        throw PartiallyAppliedError(id, "Package " + id + " was created, but uploading its file failed: " + error.what(),
                                    std::current_exception());
    }
    return id;
}

}  // namespace brevor
