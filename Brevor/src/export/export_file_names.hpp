// The file names of one category folder of an export: each object's cleaned
// name, and "<name> (<id>)" for an object whose name is already taken, so no
// object of the run is written over another. Not thread-safe: one per
// category run.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace brevor {

class ExportFileNames {
public:
    // `text` with each of / \ : * ? " < > | and NUL replaced by one "-";
    // nothing else changes. For the organisation's folder and object files.
    static std::string sanitized(std::string_view text);

    // The file name ("….json") for an object, now taken. Names are compared
    // without regard to letter case or Unicode composition, so that folders
    // on file systems that ignore either keep every object too.
    std::string claim(std::string_view name, std::string_view id);

private:
    bool tryClaim(const std::string& stem);

    std::unordered_set<std::string> m_taken;  // folded stems
};

}  // namespace brevor
