/*
 * Supplies the default user and host text for reports from the local system. defaultUser reads the
 * password entry of the current user and formats it through userText, falling back to the numeric
 * uid when the lookup fails. defaultHost prefers a PRETTY_HOSTNAME value from the given
 * machine-info file, parsed by prettyHostName, and otherwise asks gethostname.
 */
#include "veltocore/reports/report_context.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <vector>

#include <orlim/file_io.hpp>

namespace velto {

// The full name is the GECOS text up to the first comma: "Full Name,Room 4" with login "user"
// gives "Full Name (user)"; an empty full name gives the login alone.
std::string ReportContext::userText(std::string_view gecos, std::string_view login) {
    const std::string_view fullName = gecos.substr(0, gecos.find(','));
    if (fullName.empty()) return std::string(login);
    return std::string(fullName) + " (" + std::string(login) + ")";
}

std::string ReportContext::defaultUser() {
    // getpwuid_r stores the entry's strings in this buffer, so the buffer must stay alive while
    // found is used.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A nonzero return is an error, and a null result means the uid has no entry; both fall back
    // to the number.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::to_string(getuid());
    }
    return userText(found->pw_gecos ? found->pw_gecos : "", found->pw_name ? found->pw_name : "");
}

std::optional<std::string> ReportContext::prettyHostName(std::string_view machineInfo) {
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    std::optional<std::string> result;
    // Every line is scanned, so when the key appears more than once the last one wins, even an
    // empty value that clears an earlier match.
    while (!machineInfo.empty()) {
        const auto end = machineInfo.find('\n');
        std::string_view line = machineInfo.substr(0, end);
        machineInfo = end == std::string_view::npos ? std::string_view{} : machineInfo.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        // Shell-style: quoted runs keep their blanks, a backslash escapes the next character.
        std::string value;
        char quote = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
                value += line[++i];
            } else if (quote == 0 && (c == ' ' || c == '\t' || c == '\r')) {
                break;
            } else {
                value += c;
            }
        }
        result = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return result;
}

std::string ReportContext::defaultHost(const std::filesystem::path& machineInfo) {
    if (const auto text = orlim::fileio::readFile(machineInfo)) {
        if (auto pretty = prettyHostName(*text)) return *pretty;
    }
    std::array<char, 256> name{};
    // One byte is held back so that the zero-filled array stays terminated even if the name is cut
    // off at the buffer size.
    if (gethostname(name.data(), name.size() - 1) != 0) return "";
    return name.data();
}

}  // namespace velto
