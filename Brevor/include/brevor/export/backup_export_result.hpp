// What one folder export did: an entry per object tried (and per failed list
// request) with its outcome, the folder it wrote, and a one-line summary. A
// plain value; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brevor {

struct BackupExportResult {
    struct Outcome {
        enum class Kind { exported, failed };

        static Outcome exported() { return {}; }
        // `message`: the failing error's description.
        static Outcome failed(std::string message) { return {Kind::failed, std::move(message)}; }

        Kind kind = Kind::exported;
        std::string message;  // empty for exported

        bool operator==(const Outcome&) const = default;
    };

    struct Entry {
        std::string typeLabel;  // "Script", "Policy", …
        std::string name;       // as the list gave it; "(list)" for a failed list request
        Outcome outcome;
        // The record's lists that the server sent in part ("scope",
        // "packages", "scripts"): its file lacks the entries that could not
        // be read and is marked so. Empty for a record read whole.
        std::vector<std::string> readInPart = {};

        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    std::filesystem::path folderURL;

    // No entry failed; also true without entries.
    bool succeeded() const;
    // "Nothing to export", "<n> exported" or "<n> exported, <m> failed".
    std::string summary() const;
};

}  // namespace brevor
