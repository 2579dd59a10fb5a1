// Checks that every object and package file one backup references is present
// and undamaged: objects one at a time from loose files and packs, package
// files hashed as a stream, so memory stays flat whatever the folder's size.
// Reads only; safe to run while a backup writes into the same folder.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"

namespace velto {

class BackupVerifier final {
public:
    BackupVerifier() = delete;

    struct Problem {
        // packRefused: a pack that holds one of the backup's objects, or a
        // pack index, is not a regular file reached without a link; named
        // once, at the first object it leaves unread, in place of a missing
        // object for each of them. While an index is refused, any object not
        // found may be in its pack and counts against the index alone.
        enum class Kind { indexMissing, objectMissing, objectCorrupt, fileMissing, fileCorrupt, packRefused };
        Kind kind = Kind::indexMissing;
        std::string section;
        std::string item;      // empty for indexMissing
        std::string object;    // object problems, and the first object of a refused pack
        std::string fileName;  // file problems; the pack's or index's file name for packRefused
        std::string sha256;    // file problems
        std::string reason;    // packRefused: why, e.g. "not a regular file"

        friend bool operator==(const Problem&, const Problem&) = default;
    };

    struct Result {
        // References examined: each object of each item, and each package
        // file with a SHA-256; an object named by several items counts once
        // per item.
        std::int64_t examined = 0;
        std::int64_t problems = 0;

        friend bool operator==(const Result&, const Result&) = default;
    };

    using ProblemSink = std::function<void(const Problem&)>;

    // Package files are read this many bytes at a time.
    static constexpr std::size_t kFileChunkSize = 8 * 1024 * 1024;

    // Walks the manifest's sections in order and their index items in index
    // order, one item in memory at a time; `onProblem` is called on this
    // thread as each problem is found. An index that cannot be read (or
    // breaks off) is a problem when the section's summary names one.
    // Sealed objects are opened with the folder's unlocked cipher; without
    // one they count as corrupt, so unlock the folder first. Throws
    // orlim::Cancelled once `stop` is requested, what `onProblem` throws, and
    // std::invalid_argument for a backup ID that is no folder name.
    static Result verify(const BackupRepository& repository, const BackupManifest& manifest,
                         const ProblemSink& onProblem, std::stop_token stop = {});

    // The lower-case hexadecimal SHA-256 of a file, read `chunkSize` bytes at
    // a time. Throws std::filesystem::filesystem_error when it cannot be
    // opened or read.
    static std::string fileSHA256(const std::filesystem::path& file, std::size_t chunkSize = kFileChunkSize);
};

}  // namespace velto
