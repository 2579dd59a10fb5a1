// Fetches a package file that a backup knows of but does not hold, from
// Jamf Pro's sources as the backup recorded them (the cloud distribution
// point, anonymous-HTTP file-share distribution points, a mounted share),
// straight into a file the user chose. The file replaces the destination only
// when it is complete and matches the hash Jamf Pro records for the package.
// Never writes into the backup or its store. Safe to run several fetches at
// once, to one destination too: each has its own hidden partial file.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include <orlim/clock.hpp>

#include "veltocore/archive/file_hasher.hpp"
#include "veltocore/requests/jamf_requesting.hpp"
#include "veltocore/requests/retry_policy.hpp"
#include "veltocore/packages/file_downloader.hpp"
#include "veltocore/reading/backup_reader.hpp"

namespace velto {

class PackageDownload {
public:
    PackageDownload() = delete;

    struct Options {
        RetryPolicy policy{8, 2, 120};
        FileDownloader::MakeConfiguration makeConfiguration;
        FileDownloader::Environment environment;
        // Decides the age of partial files that killed fetches left.
        const orlim::Clock* wallClock = &orlim::SystemClock::instance();
    };

    // A partial file of a fetch to `to` that was killed, once older than
    // this, goes at the next fetch to `to`.
    static constexpr std::chrono::hours kPartialFileAge{24};

    // Tries the sources in order and returns the digests of the file now at
    // `to` (whose folder must exist), flushed to disk with its folder. Throws DownloadError::noSource with one
    // line per failed source ("<source>: <reason>"), or orlim::Cancelled once
    // `stop` is requested; the destination is untouched then.
    static FileHasher::Digests fetch(const std::string& fileName, JamfRequesting& client, const BackupReader& reader,
                                     const std::optional<std::string>& mountPath, const std::filesystem::path& to,
                                     const FileDownloader::Progress& progress, std::stop_token stop,
                                     const Options& options);
    // With the downloader's usual retries: 8 attempts, 2 s to 120 s apart.
    static FileHasher::Digests fetch(const std::string& fileName, JamfRequesting& client, const BackupReader& reader,
                                     const std::optional<std::string>& mountPath, const std::filesystem::path& to,
                                     const FileDownloader::Progress& progress, std::stop_token stop);
};

}  // namespace velto
