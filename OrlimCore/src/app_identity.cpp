/*
 * Works out an application's folders, version strings, code-signing requirement and hash from its
 * name, IDs and a dev-mode environment variable. Folders are recomputed from the environment on
 * every call; when the dev-mode variable holds exactly "1", per-user folders get a "-Dev" suffix
 * and the system folder becomes the user's data folder.
 */
#include "orlim/app_identity.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#ifndef VELTO_VERSION
#define VELTO_VERSION "0.0.0"
#endif

namespace orlim {
namespace fs = std::filesystem;

namespace {

// Full, locale-independent case mapping ("ß" becomes "SS").
std::string upperCased(const std::string& text) {
    std::string result;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// HOME counts only when it is an absolute path; otherwise the passwd entry of the real user ID is
// used, and "/" when that lookup fails too. sysconf may give -1 when no limit is known, and 16384
// bytes are used then.
fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid by the XDG rules), else the default under the home folder.
fs::path xdgDirectory(const char* variable, const char* defaultUnderHome) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    return homeDirectory() / defaultUnderHome;
}

}  // namespace

AppIdentity::AppIdentity(std::string name, std::string bundleID, std::string teamID,
                         std::optional<std::string> devModeVariable)
    : name(std::move(name)), bundleID(std::move(bundleID)), teamID(std::move(teamID)) {
    // Without an explicit name, the variable is the fully upper-cased app name plus "_DEV":
    // "Straße" gives "STRASSE_DEV".
    this->devModeVariable = devModeVariable ? std::move(*devModeVariable) : upperCased(this->name) + "_DEV";
}

std::string AppIdentity::codeSigningRequirement() const {
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + teamID + "\"";
}

bool AppIdentity::isDevMode() const {
    const char* value = std::getenv(devModeVariable.c_str());
    // Only the exact text "1" turns dev mode on; "true" or "01" do not.
    return value != nullptr && std::string_view(value) == "1";
}

fs::path AppIdentity::userSupportDirectory() const {
    return xdgDirectory("XDG_DATA_HOME", ".local/share") / (isDevMode() ? name + "-Dev" : name);
}

fs::path AppIdentity::systemSupportDirectory() const {
    if (isDevMode()) {
        return userSupportDirectory();
    }
    // Outside dev mode this is /var/lib/<name>, whatever the XDG variables say.
    return fs::path("/var/lib") / name;
}

fs::path AppIdentity::userConfigDirectory() const {
    return xdgDirectory("XDG_CONFIG_HOME", ".config") / (isDevMode() ? name + "-Dev" : name);
}

std::string AppIdentity::appVersion() const { return VELTO_VERSION; }

std::string AppIdentity::appBuild() const {
#ifdef VELTO_BUILD_NUMBER
    return VELTO_BUILD_NUMBER;
#else
    return "0";
#endif
}

}  // namespace orlim

std::size_t std::hash<orlim::AppIdentity>::operator()(const orlim::AppIdentity& identity) const noexcept {
    std::size_t seed = 0;
    // Mixes the four fields into the seed in this fixed order, each step depending on the seed so
    // far, so swapping two fields' values usually changes the hash.
    for (const std::string* field : {&identity.name, &identity.bundleID, &identity.teamID, &identity.devModeVariable}) {
        seed ^= std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
