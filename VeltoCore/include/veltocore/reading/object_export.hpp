// One file that can be taken out of a backup for an object: its title, the
// file name to suggest and where its bytes come from. A plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace velto {

struct ObjectExport {
    // Bytes in memory, written as a new file; executable scripts get the
    // execute permission.
    struct Data {
        std::string bytes;
        bool executable = false;
        friend bool operator==(const Data&, const Data&) = default;
    };
    // A package file the instance's store holds.
    struct StoredFile {
        std::filesystem::path location;
        friend bool operator==(const StoredFile&, const StoredFile&) = default;
    };
    // A package file the backup knows of but does not hold; cannot be written.
    struct NotInBackup {
        std::string fileName;
        std::optional<std::int64_t> size;
        friend bool operator==(const NotInBackup&, const NotInBackup&) = default;
    };
    using Content = std::variant<Data, StoredFile, NotInBackup>;

    std::string title;
    std::string fileName;
    Content content;

    std::string id() const { return title + fileName; }

    friend bool operator==(const ObjectExport&, const ObjectExport&) = default;
};

}  // namespace velto
