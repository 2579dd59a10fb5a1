/*
 * Converts a finished backup's manifest, with its encryption reference and totals, to and from the
 * JSON tree that BackupFormat encodes and decodes. fromJson checks both backup IDs and the status
 * against the known raw values. Optional members are written only when set and read only when
 * their key is present. decode turns any JSON error into nothing, so a damaged manifest reads as
 * absent rather than throwing. writeTo stores the encoded bytes in a backup folder through
 * writeInBackupFolder.
 */
#include "veltocore/archive/backup_manifest.hpp"

#include "veltocore/archive/backup_format.hpp"
#include "archive/instance_files.hpp"

namespace velto {

namespace {

// Fails through the reader, raising the JSON error that decode catches, when BackupFormat does not
// accept the text as a backup ID; backupID and parentBackupID are both read through it.
std::string requireBackupID(const orlim::JsonReader& node) {
    std::string id = node.string();
    if (!BackupFormat::isBackupID(id)) {
        node.fail("not a backup ID");
    }
    return id;
}

}  // namespace

orlim::Json BackupManifest::EncryptionRef::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["scheme"] = scheme;
    json["keyIDs"] = orlim::Json::array();
    for (const auto& keyID : keyIDs) {
        json["keyIDs"].push_back(keyID);
    }
    return json;
}

BackupManifest::EncryptionRef BackupManifest::EncryptionRef::fromJson(const orlim::JsonReader& json) {
    return EncryptionRef{json.string("scheme"), json.stringArray("keyIDs")};
}

orlim::Json BackupManifest::Totals::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["objects"] = objects;
    json["newOrChangedObjects"] = newOrChangedObjects;
    json["files"] = files;
    json["filesDownloaded"] = filesDownloaded;
    json["bytesDownloaded"] = bytesDownloaded;
    json["requests"] = requests;
    return json;
}

BackupManifest::Totals BackupManifest::Totals::fromJson(const orlim::JsonReader& json) {
    Totals totals;
    totals.objects = json.int64("objects");
    totals.newOrChangedObjects = json.int64("newOrChangedObjects");
    totals.files = json.int64("files");
    totals.filesDownloaded = json.int64("filesDownloaded");
    totals.bytesDownloaded = json.int64("bytesDownloaded");
    totals.requests = json.int64("requests");
    return totals;
}

// These strings are the stored form and parseStatus matches against them, so renaming one makes
// manifests already written with the old text fail to decode; a value outside the enumeration
// gives an empty string.
std::string_view BackupManifest::rawValue(Status status) {
    switch (status) {
        case Status::complete: return "complete";
        case Status::completeWithWarnings: return "completeWithWarnings";
    }
    return {};
}

// Tries each known status in turn, so the two lists must name the same values; text matching none
// of them gives nothing.
std::optional<BackupManifest::Status> BackupManifest::parseStatus(std::string_view rawValue) {
    for (Status s : {Status::complete, Status::completeWithWarnings}) {
        if (BackupManifest::rawValue(s) == rawValue) {
            return s;
        }
    }
    return std::nullopt;
}

orlim::Json BackupManifest::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["formatVersion"] = formatVersion;
    json["backupID"] = backupID;
    json["instance"] = instance.toJson();
    json["veltoVersion"] = veltoVersion;
    json["startedAt"] = BackupFormat::encodeDate(startedAt);
    json["finishedAt"] = BackupFormat::encodeDate(finishedAt);
    json["status"] = rawValue(status);
    json["options"] = options.toJson();
    json["sections"] = orlim::Json::array();
    for (const auto& section : sections) {
        json["sections"].push_back(section.toJson());
    }
    json["totals"] = totals.toJson();
    // An unset optional member leaves its key out entirely, and fromJson reads each one only when
    // its key is there, so a missing key and an unset member round-trip to each other.
    if (jamfProVersion) json["jamfProVersion"] = *jamfProVersion;
    if (parentBackupID) json["parentBackupID"] = *parentBackupID;
    // A list that is set but empty is still written, as an empty array, so it stays distinct from
    // having no list at all.
    if (privileges) {
        json["privileges"] = orlim::Json::array();
        for (const auto& privilege : *privileges) {
            json["privileges"].push_back(privilege);
        }
    }
    if (encryption) json["encryption"] = encryption->toJson();
    if (attemptsSeconds) json["attemptsSeconds"] = *attemptsSeconds;
    return json;
}

BackupManifest BackupManifest::fromJson(const orlim::JsonReader& json) {
    BackupManifest manifest;
    manifest.formatVersion = json.integer<int>("formatVersion");
    manifest.backupID = requireBackupID(json.at("backupID"));
    manifest.instance = InstanceDescriptor::fromJson(json.at("instance"));
    manifest.jamfProVersion = json.optionalString("jamfProVersion");
    manifest.veltoVersion = json.string("veltoVersion");
    manifest.startedAt = BackupFormat::decodeDate(json.at("startedAt"));
    manifest.finishedAt = BackupFormat::decodeDate(json.at("finishedAt"));
    manifest.status = json.at("status").enumeration<Status>(parseStatus);
    // Held to the same backup ID rule as backupID, so a malformed parent makes the whole manifest
    // undecodable.
    if (auto parent = json.find("parentBackupID")) {
        manifest.parentBackupID = requireBackupID(*parent);
    }
    // Checked with has() so that an absent key stays nothing rather than becoming an empty list.
    if (json.has("privileges")) {
        manifest.privileges = json.stringArray("privileges");
    }
    manifest.options = BackupOptions::fromJson(json.at("options"));
    for (const auto& section : json.at("sections").elements()) {
        manifest.sections.push_back(SectionSummary::fromJson(section));
    }
    manifest.totals = Totals::fromJson(json.at("totals"));
    if (auto encryption = json.find("encryption")) {
        manifest.encryption = EncryptionRef::fromJson(*encryption);
    }
    manifest.attemptsSeconds = json.optionalInt64("attemptsSeconds");
    return manifest;
}

// Uses the recorded attempt seconds when present, otherwise finish minus start, truncated to whole
// seconds; a negative span, such as a finish recorded 10 s before the start, is clamped to 0 s.
std::chrono::seconds BackupManifest::duration() const {
    const auto whole = attemptsSeconds ? std::chrono::seconds(*attemptsSeconds)
                                       : std::chrono::duration_cast<std::chrono::seconds>(finishedAt - startedAt);
    return std::max(whole, std::chrono::seconds(0));
}

std::string BackupManifest::encode() const {
    return BackupFormat::encode(toJson());
}

// Only JSON errors become nothing; any other exception from decoding passes to the caller.
std::optional<BackupManifest> BackupManifest::decode(std::string_view bytes) {
    try {
        orlim::Json document = BackupFormat::decode(bytes);
        return fromJson(orlim::JsonReader(document));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

void BackupManifest::writeTo(const std::filesystem::path& backupFolder) const {
    archive::writeInBackupFolder(backupFolder, BackupFormat::manifestFile, encode(), true);
}

}  // namespace velto
