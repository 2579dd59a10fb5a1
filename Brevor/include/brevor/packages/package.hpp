// A Jamf Pro API package record and one page of the package list. Plain
// values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brevor/services/list_page.hpp"
#include "brevor/services/unmodelled_fields.hpp"

namespace brevor {

struct Package {
    std::string id;  // empty for a package not yet created
    std::string packageName;
    std::string fileName;
    std::string categoryId;
    std::optional<std::string> info;
    std::optional<std::string> notes;
    std::int64_t priority = 0;
    std::optional<std::string> osRequirements;
    bool fillUserTemplate = false;
    std::optional<bool> fillExistingUsers;
    std::optional<bool> swu;
    bool rebootRequired = false;
    std::optional<bool> selfHealNotify;
    std::optional<std::string> selfHealingAction;
    bool osInstall = false;
    std::optional<std::string> serialNumber;
    std::optional<std::string> parentPackageId;
    std::optional<std::string> basePath;
    bool suppressUpdates = false;
    std::optional<bool> ignoreConflicts;
    bool suppressFromDock = false;
    bool suppressEula = false;
    bool suppressRegistration = false;
    std::optional<std::string> installLanguage;
    std::optional<std::string> md5;
    std::optional<std::string> sha256;
    std::optional<std::string> sha3512;
    std::optional<std::string> hashType;
    std::optional<std::string> hashValue;
    // Text; a server that sends a JSON number gets its decimal digits.
    std::optional<std::string> size;
    std::optional<std::string> osInstallerVersion;
    std::optional<std::string> manifest;
    std::optional<std::string> manifestFileName;
    std::optional<std::string> format;
    std::optional<std::string> cloudTransferStatus;
    // What the server sent beyond these fields, sent back on update.
    UnmodelledFields unmodelled;

    bool operator==(const Package&) const = default;
};

using PackagesSearchResults = ListPage<Package>;

}  // namespace brevor
