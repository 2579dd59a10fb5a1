// Who a program is (display name, bundle identifier, signing team and the
// variable that turns on development mode) and the places derived from that.
// A plain value; the derived values read the environment afresh on every call,
// so they are safe from several threads only while nobody changes the environment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orlim {

struct AppIdentity {
    // Without `devModeVariable` the variable is the upper-cased name followed
    // by "_DEV" (Velto -> VELTO_DEV).
    AppIdentity(std::string name, std::string bundleID, std::string teamID,
                std::optional<std::string> devModeVariable = std::nullopt);

    std::string logSubsystem() const { return bundleID; }
    std::string preferencesDomain() const { return bundleID; }
    std::string codeSigningRequirement() const;

    // True exactly when devModeVariable is set to "1".
    bool isDevMode() const;

    // $XDG_DATA_HOME/<name> (default ~/.local/share), "<name>-Dev" in
    // development mode. Folders are computed, never created.
    std::filesystem::path userSupportDirectory() const;
    // /var/lib/<name>; in development mode the same as userSupportDirectory.
    std::filesystem::path systemSupportDirectory() const;
    // $XDG_CONFIG_HOME/<name> (default ~/.config), "<name>-Dev" in development
    // mode: where the user's settings live.
    std::filesystem::path userConfigDirectory() const;

    // The version and build number this program was built with; "0" when the
    // build has no build number.
    std::string appVersion() const;
    std::string appBuild() const;

    bool operator==(const AppIdentity&) const = default;

    std::string name;
    std::string bundleID;
    std::string teamID;
    std::string devModeVariable;
};

}  // namespace orlim

template <>
struct std::hash<orlim::AppIdentity> {
    std::size_t operator()(const orlim::AppIdentity& identity) const noexcept;
};
