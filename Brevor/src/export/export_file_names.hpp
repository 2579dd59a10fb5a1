// The file names of one category folder of an export: each object's cleaned
// name, and "<name> (<id>)" for an object whose name is already taken, so no
// object of the run is written over another. Every name fits the 255 bytes a
// file system takes. Not thread-safe: one per category run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brevor {

class ExportFileNames {
public:
    // The longest file or folder name, in bytes, that common file systems take.
    static constexpr std::size_t kMaxNameBytes = 255;

    // `text` with each of / \ : * ? " < > | and NUL replaced by one "-";
    // nothing else changes. For the organisation's folder and object files.
    static std::string sanitized(std::string_view text);

    // "<organisation>-backup-<timestamp>", the cleaned organisation name cut
    // at a character boundary where the whole would pass kMaxNameBytes.
    static std::string folderName(std::string_view orgName, std::string_view timestamp);

    // The file name ("….json") for an object, now taken. Names are compared
    // without regard to letter case or Unicode composition, so that folders
    // on file systems that ignore either keep every object too. A name too
    // long to fit is cut at a character boundary and gets " (<id>)" as a
    // taken one does, so two cut names never meet.
    std::string claim(std::string_view name, std::string_view id);

private:
    bool tryClaim(const std::string& stem);

    std::unordered_set<std::string> m_taken;  // folded stems
};

}  // namespace brevor
