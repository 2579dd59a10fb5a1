/*
 * Converts four patch record types to and from JSON. Each decode reads required keys with the
 * reader's plain string, int64 and boolean calls. Optional keys are read with the optional
 * variants or with the recordjson date and list helpers. Each encode places the required members
 * in the initial object literal and leaves optional ones to put, putDate and putList. Nested
 * package lists reuse the PatchSoftwareTitlePackage coding in both directions.
 */
#include "brevor/patch/patch_json.hpp"

#include "services/record_json.hpp"

namespace brevor {

using recordjson::optionalDate;
using recordjson::optionalList;
using recordjson::put;
using recordjson::putDate;
using recordjson::putList;

// packageId and version are required; displayName may be missing.
PatchSoftwareTitlePackage JsonCoding<PatchSoftwareTitlePackage>::decode(const orlim::JsonReader& reader) {
    PatchSoftwareTitlePackage package;
    package.packageId = reader.string("packageId");
    package.version = reader.string("version");
    package.displayName = reader.optionalString("displayName");
    return package;
}

orlim::Json JsonCoding<PatchSoftwareTitlePackage>::encode(const PatchSoftwareTitlePackage& package) {
    // The two required keys are always written; displayName is left to put.
    orlim::Json json{{"packageId", package.packageId}, {"version", package.version}};
    put(json, "displayName", package.displayName);
    return json;
}

PatchSoftwareTitleConfiguration JsonCoding<PatchSoftwareTitleConfiguration>::decode(
    const orlim::JsonReader& reader) {
    PatchSoftwareTitleConfiguration c;
    c.id = reader.string("id");
    c.displayName = reader.string("displayName");
    c.categoryId = reader.optionalString("categoryId");
    c.siteId = reader.optionalString("siteId");
    c.uiNotifications = reader.optionalBoolean("uiNotifications");
    c.emailNotifications = reader.optionalBoolean("emailNotifications");
    c.softwareTitleId = reader.string("softwareTitleId");
    c.jamfOfficial = reader.optionalBoolean("jamfOfficial");
    c.softwareTitleName = reader.optionalString("softwareTitleName");
    c.softwareTitleNameId = reader.optionalString("softwareTitleNameId");
    c.softwareTitlePublisher = reader.optionalString("softwareTitlePublisher");
    c.patchSourceName = reader.optionalString("patchSourceName");
    c.patchSourceEnabled = reader.optionalBoolean("patchSourceEnabled");
    // The packages list is optional, and each element decodes with the package coding above.
    c.packages = optionalList<PatchSoftwareTitlePackage>(reader, "packages",
                                                         JsonCoding<PatchSoftwareTitlePackage>::decode);
    return c;
}

orlim::Json JsonCoding<PatchSoftwareTitleConfiguration>::encode(const PatchSoftwareTitleConfiguration& c) {
    // id, displayName and softwareTitleId are the required keys, so only they go in the literal.
    orlim::Json json{{"id", c.id}, {"displayName", c.displayName}, {"softwareTitleId", c.softwareTitleId}};
    put(json, "categoryId", c.categoryId);
    put(json, "siteId", c.siteId);
    put(json, "uiNotifications", c.uiNotifications);
    put(json, "emailNotifications", c.emailNotifications);
    put(json, "jamfOfficial", c.jamfOfficial);
    put(json, "softwareTitleName", c.softwareTitleName);
    put(json, "softwareTitleNameId", c.softwareTitleNameId);
    put(json, "softwareTitlePublisher", c.softwareTitlePublisher);
    put(json, "patchSourceName", c.patchSourceName);
    put(json, "patchSourceEnabled", c.patchSourceEnabled);
    // The list goes through putList with the package encoder, mirroring optionalList on decode.
    putList(json, "packages", c.packages, JsonCoding<PatchSoftwareTitlePackage>::encode);
    return json;
}

PatchSummary JsonCoding<PatchSummary>::decode(const orlim::JsonReader& reader) {
    PatchSummary summary;
    summary.softwareTitleId = reader.string("softwareTitleId");
    summary.title = reader.string("title");
    summary.latestVersion = reader.string("latestVersion");
    // releaseDate is the only optional field of a summary and is read as a date.
    summary.releaseDate = optionalDate(reader, "releaseDate");
    // The up-to-date and out-of-date counts are required integers.
    summary.upToDate = reader.int64("upToDate");
    summary.outOfDate = reader.int64("outOfDate");
    summary.onDashboard = reader.boolean("onDashboard");
    summary.softwareTitleConfigurationId = reader.string("softwareTitleConfigurationId");
    return summary;
}

orlim::Json JsonCoding<PatchSummary>::encode(const PatchSummary& summary) {
    orlim::Json json{{"softwareTitleId", summary.softwareTitleId},
                     {"title", summary.title},
                     {"latestVersion", summary.latestVersion},
                     {"upToDate", summary.upToDate},
                     {"outOfDate", summary.outOfDate},
                     {"onDashboard", summary.onDashboard},
                     {"softwareTitleConfigurationId", summary.softwareTitleConfigurationId}};
    // releaseDate is added after the literal, since it is optional and goes through putDate.
    putDate(json, "releaseDate", summary.releaseDate);
    return json;
}

// Every report field is read as optional.
PatchReport JsonCoding<PatchReport>::decode(const orlim::JsonReader& reader) {
    PatchReport report;
    report.computerName = reader.optionalString("computerName");
    report.deviceId = reader.optionalString("deviceId");
    report.username = reader.optionalString("username");
    report.operatingSystemVersion = reader.optionalString("operatingSystemVersion");
    report.lastCheckIn = optionalDate(reader, "lastCheckIn");
    report.buildingName = reader.optionalString("buildingName");
    report.departmentName = reader.optionalString("departmentName");
    report.siteName = reader.optionalString("siteName");
    report.version = reader.optionalString("version");
    return report;
}

orlim::Json JsonCoding<PatchReport>::encode(const PatchReport& report) {
    // Starts from an explicit empty object because no member is required, so the result is an
    // object even with nothing set.
    orlim::Json json = orlim::Json::object();
    put(json, "computerName", report.computerName);
    put(json, "deviceId", report.deviceId);
    put(json, "username", report.username);
    put(json, "operatingSystemVersion", report.operatingSystemVersion);
    putDate(json, "lastCheckIn", report.lastCheckIn);
    put(json, "buildingName", report.buildingName);
    put(json, "departmentName", report.departmentName);
    put(json, "siteName", report.siteName);
    put(json, "version", report.version);
    return json;
}

}  // namespace brevor
