// One package file of a backup: its name, the SHA-256 of the stored bytes,
// where they came from, what happened to it in the run, and the hash Jamf Pro
// records for it. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

namespace velto {

struct FileRef {
    enum class Status { downloaded, reused, unavailable, failed, skipped };

    std::string fileName;
    std::optional<std::string> sha256;  // also the file's name in the store
    std::optional<std::int64_t> size;
    std::optional<std::string> source;  // "jcds", "dp:<name>" or "mount:<path>"
    Status status = Status::skipped;
    std::optional<std::string> jamfHash;  // "<type>:<lower-case value>"
    std::optional<bool> jamfHashVerified;
    std::optional<std::string> message;

    static std::string_view rawValue(Status status);
    // Exact raw values only; nothing for any other text.
    static std::optional<Status> parseStatus(std::string_view rawValue);

    // Optional fields are written only when present (a false
    // jamfHashVerified is written).
    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static FileRef fromJson(const orlim::JsonReader& json);

    friend bool operator==(const FileRef&, const FileRef&) = default;
};

}  // namespace velto
