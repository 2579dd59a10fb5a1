// The options one backup runs with, stored whole in every manifest.json and
// in the resume state of a partial backup. A plain value; copies are
// independent.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <orlim/json.hpp>

namespace velto {

struct BackupOptions {
    std::set<std::string> disabledSections;
    bool downloadFiles = false;
    bool includeClassicDeviceRecords = false;
    bool forceFullDeviceRefresh = false;
    // Any 64-bit number a setting may hold; the run bounds what it uses.
    std::int64_t maxConcurrentRequests = 0;
    double maxRequestsPerSecond = 0;
    std::int64_t maxConcurrentDownloads = 0;
    std::optional<std::string> fileShareMountPath;

    // True unless the section is switched off.
    bool isEnabled(std::string_view sectionID) const;

    // Keys equal to the field names; "fileShareMountPath" only when present.
    orlim::Json toJson() const;
    // Every key but "fileShareMountPath" is required; unknown keys are ignored.
    // Throws orlim::JsonError naming the offending key.
    static BackupOptions fromJson(const orlim::JsonReader& json);

    friend bool operator==(const BackupOptions&, const BackupOptions&) = default;
};

}  // namespace velto
