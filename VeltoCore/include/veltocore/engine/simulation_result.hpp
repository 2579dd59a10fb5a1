// What a run produces: the manifest it wrote, where the backup is, and the
// bytes of package files a simulation found still to download. A plain value.
#pragma once

#include <cstdint>
#include <filesystem>

#include "veltocore/archive/backup_manifest.hpp"

namespace velto {

struct SimulationResult {
    BackupManifest manifest;
    // backups/<ID> after a backup; the work folder after a simulation.
    std::filesystem::path directory;
    // Simulation only; 0 after a backup.
    std::int64_t bytesToDownload = 0;
};

}  // namespace velto
