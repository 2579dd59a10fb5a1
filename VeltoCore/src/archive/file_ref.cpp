/*
 * Maps download statuses to and from fixed strings, and converts file references to and from JSON.
 * parseStatus tries each status's string from rawValue, so those are the only spellings it
 * accepts. Optional fields are written only when set and read back as empty when absent.
 */
#include "veltocore/archive/file_ref.hpp"

namespace velto {

std::string_view FileRef::rawValue(Status status) {
    switch (status) {
        case Status::downloaded: return "downloaded";
        case Status::reused: return "reused";
        case Status::unavailable: return "unavailable";
        case Status::failed: return "failed";
        case Status::skipped: return "skipped";
    }
    // Reached only for a value outside the listed statuses; the empty string matches no status.
    return {};
}

std::optional<FileRef::Status> FileRef::parseStatus(std::string_view rawValue) {
    for (Status s : {Status::downloaded, Status::reused, Status::unavailable, Status::failed, Status::skipped}) {
        if (FileRef::rawValue(s) == rawValue) {
            return s;
        }
    }
    return std::nullopt;
}

orlim::Json FileRef::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["fileName"] = fileName;
    json["status"] = rawValue(status);
    // Unset optionals are left out of the object rather than written as null.
    if (sha256) json["sha256"] = *sha256;
    if (size) json["size"] = *size;
    if (source) json["source"] = *source;
    if (jamfHash) json["jamfHash"] = *jamfHash;
    if (jamfHashVerified) json["jamfHashVerified"] = *jamfHashVerified;
    if (message) json["message"] = *message;
    return json;
}

FileRef FileRef::fromJson(const orlim::JsonReader& json) {
    FileRef ref;
    ref.fileName = json.string("fileName");
    ref.sha256 = json.optionalString("sha256");
    ref.size = json.optionalInt64("size");
    ref.source = json.optionalString("source");
    // The status string is converted through parseStatus.
    ref.status = json.at("status").enumeration<Status>(parseStatus);
    ref.jamfHash = json.optionalString("jamfHash");
    ref.jamfHashVerified = json.optionalBoolean("jamfHashVerified");
    ref.message = json.optionalString("message");
    return ref;
}

}  // namespace velto
