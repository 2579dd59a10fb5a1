// Who made a backup and where, handed to every report, and how the reports
// write them: the locale, the time zone, the clock that stamps each document
// (so a report's text can be reproduced) and the font families. A plain record copied
// by value; the clock must outlive it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/reports/pdf_document_writer.hpp"

namespace velto {

struct ReportContext {
    std::string user = defaultUser();
    std::string host = defaultHost();
    std::string veltoVersion;
    std::string clientID;
    std::string credentialSource;
    std::vector<std::string> notes;
    std::optional<BackupRepository::CleanupResult> retention;

    // Empty: the user's.
    std::string locale;
    std::string timeZone;
    const orlim::Clock* clock = &orlim::SystemClock::instance();
    PDFDocumentWriter::Fonts fonts;

    // The account's full name (GECOS up to the first comma) with the login in
    // parentheses, or the login alone when there is no full name.
    static std::string defaultUser();
    static std::string userText(std::string_view gecos, std::string_view login);
    // PRETTY_HOSTNAME of machine-info, else the host name.
    static std::string defaultHost(const std::filesystem::path& machineInfo = "/etc/machine-info");
    // The PRETTY_HOSTNAME of a machine-info file's text (shell-style
    // assignments, quotes allowed); nothing when absent or empty.
    static std::optional<std::string> prettyHostName(std::string_view machineInfo);
};

}  // namespace velto
