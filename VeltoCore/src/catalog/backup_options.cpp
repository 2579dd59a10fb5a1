/*
 * Holds backup choices and writes them to or reads them from a JSON object with one key per field.
 * fileShareMountPath is the one key toJson may leave out, and fromJson reads it as optional.
 */
#include "veltocore/catalog/backup_options.hpp"

namespace velto {

// Every section is on unless its id is listed, so an id the catalog does not know also counts as
// enabled.
bool BackupOptions::isEnabled(std::string_view sectionID) const {
    return disabledSections.find(std::string(sectionID)) == disabledSections.end();
}

orlim::Json BackupOptions::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["disabledSections"] = disabledSections;
    json["downloadFiles"] = downloadFiles;
    json["includeClassicDeviceRecords"] = includeClassicDeviceRecords;
    json["forceFullDeviceRefresh"] = forceFullDeviceRefresh;
    json["maxConcurrentRequests"] = maxConcurrentRequests;
    json["maxRequestsPerSecond"] = maxRequestsPerSecond;
    json["maxConcurrentDownloads"] = maxConcurrentDownloads;
    if (fileShareMountPath) {
        json["fileShareMountPath"] = *fileShareMountPath;
    }
    return json;
}

BackupOptions BackupOptions::fromJson(const orlim::JsonReader& json) {
    BackupOptions options;
    for (auto& id : json.stringArray("disabledSections")) {
        options.disabledSections.insert(std::move(id));
    }
    options.downloadFiles = json.boolean("downloadFiles");
    options.includeClassicDeviceRecords = json.boolean("includeClassicDeviceRecords");
    options.forceFullDeviceRefresh = json.boolean("forceFullDeviceRefresh");
    options.maxConcurrentRequests = json.integer<std::int64_t>("maxConcurrentRequests");
    // The request rate is read as a plain number and may be fractional, while both concurrency
    // limits are read as 64-bit integers.
    options.maxRequestsPerSecond = json.number("maxRequestsPerSecond");
    options.maxConcurrentDownloads = json.integer<std::int64_t>("maxConcurrentDownloads");
    options.fileShareMountPath = json.optionalString("fileShareMountPath");
    return options;
}

}  // namespace velto
