/*
 * Builds the security report as a PDF from a backup manifest, the run's audit log and the backup
 * folder. securityReport splits the audit entries by kind into requests, downloads and actions on
 * this Mac. From the request methods and the request count it decides whether read-only access is
 * confirmed, then writes every section through one PDFDocumentWriter in a fixed order, ending with
 * the action log. The Split lists point into audit.entries, so those entries must stay unchanged
 * until the report is finished. endpointTemplate turns request targets into templates so the
 * Endpoints table groups requests by path shape rather than by object.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orlim/unicode_scalars.hpp>
#include <orlim/uuid.hpp>

#include "report_text.hpp"
#include "veltocore/reports/backup_location.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace velto {

namespace {

using Tone = PDFDocumentWriter::Tone;
using AuditKind = AuditEntry::Kind;
using report_text::join;

using report_text::count;

// Explanations keyed by section id; only sections named here can appear under sensitive content.
// The table is built once, on the first call, and std::less<> lets find compare the key without
// building a std::string first.
const std::map<std::string, std::string, std::less<>>& sensitiveSections() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"scripts", "Script bodies are stored verbatim; scripts sometimes contain passwords or API keys."},
        {"computerExtensionAttributes", "EA scripts are stored verbatim and may contain credentials."},
        {"policies", "Policies can contain run-commands and script parameters with credentials."},
        {"accounts", "Jamf Pro user accounts and their privileges."},
        {"apiIntegrations", "API client names and roles (Jamf Pro never returns client secrets)."},
        {"ldapServers", "Directory server hostnames and bind accounts."},
        {"distributionPoints", "File share hostnames, accounts and password hashes as returned by the Classic API."},
        {"smtpServer", "SMTP server and account."},
        {"webhooks", "Webhook targets, possibly with authentication details."},
        {"directoryBindings", "Directory binding accounts."},
        {"computers", "Device inventory: serial numbers, users, e-mail addresses, IP addresses (personal data)."},
        {"mobileDevices", "Device inventory: serial numbers, users, e-mail addresses (personal data)."},
        {"users", "User names, e-mail addresses and phone numbers (personal data)."},
        {"localAdminPasswordSettings", "LAPS settings (no passwords are read)."},
        {"computerConfigurationProfiles", "Profile payloads, which can contain certificates, Wi-Fi or VPN secrets."},
        {"mobileConfigurationProfiles", "Profile payloads, which can contain certificates, Wi-Fi or VPN secrets."},
        {"cloudIdentityProviders", "Identity provider configuration."},
        {"ssoSettings", "Single sign-on configuration."},
    };
    return table;
}

// Turns an outcome word into the label shown under Requests by outcome; a word not in the table is
// shown as it stands, and counted under that word.
std::string outcomeLabel(const std::string& outcome) {
    static const std::map<std::string, std::string, std::less<>> labels{
        {"ok", "Answered (200)"},
        {"notPermitted", "Refused \u2013 no privilege (403)"},
        {"notFound", "Not found (404)"},
        {"retry", "Temporary failure, retried (429/5xx/network)"},
        {"failed", "Failed"},
        {"cancelled", "Cancelled"},
    };
    const auto found = labels.find(outcome);
    return found == labels.end() ? outcome : found->second;
}

// Colour of the Status cell: ok is good, not found and cancelled are muted, refusals and retries
// are warnings, and failed or any unlisted word is bad.
Tone statusTone(const std::string& outcome) {
    if (outcome == "ok") return Tone::good;
    if (outcome == "notFound" || outcome == "cancelled") return Tone::muted;
    if (outcome == "notPermitted" || outcome == "retry") return Tone::warning;
    return Tone::bad;
}

// Audit entries by kind, as pointers into the vector given to split; they stay valid only while
// that vector is neither changed nor destroyed.
struct Split {
    std::vector<const AuditEntry*> requests, downloads, local;
};

// Keeps the log's order within each of the three lists.
Split split(const std::vector<AuditEntry>& entries) {
    Split result;
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case AuditKind::request: result.requests.push_back(&entry); break;
            case AuditKind::download: result.downloads.push_back(&entry); break;
            case AuditKind::local: result.local.push_back(&entry); break;
        }
    }
    return result;
}

// Time of day only, in the context's locale and zone, for the Time columns of the tables.
std::string time(const AuditEntry& entry, const ReportContext& context) {
    return report_text::date(entry.time, orlim::DateStyle::Omitted, orlim::TimeStyle::Standard, context);
}

// One action log row: the detail goes in parentheses after the target, the Status cell shows the
// HTTP status when the entry has one and otherwise the outcome word, and Size stays empty without
// a byte count. The pair {3, tone} colours the fourth column, Status, by outcome.
PDFDocumentWriter::Row logRow(const AuditEntry& entry, const ReportContext& context) {
    std::string target = entry.target;
    if (entry.detail) target += " (" + *entry.detail + ")";
    return {{time(entry, context), entry.method, std::move(target),
             entry.status ? count(*entry.status) : entry.outcome,
             entry.bytes ? report_text::fileSize(*entry.bytes, context) : ""},
            {{3, statusTone(entry.outcome)}}};
}

// Lists up to 3000 entries in full; past that, only downloads, local actions and requests not
// answered ok are kept. Example: 5000 entries of which 4600 are ok requests leave 400 listed. The
// rows are then cut to BackupReports::kActionLogLimit, keeping the earliest, and a closing line
// counts the rest.
void actionLog(PDFDocumentWriter& writer, const std::vector<AuditEntry>& entries, const ReportContext& context) {
    constexpr std::size_t kAll = 3000;
    writer.heading("Action log");
    std::vector<const AuditEntry*> listed;
    for (const auto& entry : entries) {
        // With 3000 entries or fewer every entry passes; otherwise an entry is left out only when
        // it is a request with outcome ok.
        if (entries.size() <= kAll || entry.kind != AuditKind::request || entry.outcome != "ok") listed.push_back(&entry);
    }
    if (entries.size() <= kAll) {
        writer.paragraph("Every action of the run in order (" + count(entries.size()) + ").", Tone::muted, true);
    } else {
        writer.paragraph(count(entries.size()) +
                             " actions in total; listed here are all downloads, local actions and requests that did "
                             "not answer 200 (" + count(listed.size()) +
                             "). The complete log is audit.jsonl in the backup folder.",
                         Tone::muted, true);
    }
    std::vector<PDFDocumentWriter::Row> rows;
    rows.reserve(listed.size());
    // In the audit log's own order: a retry stays after the attempt it
    // repeats, whatever their texts.
    for (const auto* entry : listed) rows.push_back(logRow(*entry, context));
    // Rows over the limit are counted and dropped from the end; with the limit plus 25 rows, more
    // is 25.
    const std::size_t more = rows.size() > BackupReports::kActionLogLimit ? rows.size() - BackupReports::kActionLogLimit : 0;
    rows.resize(rows.size() - more);
    writer.table({{"Time", 1.1}, {"Method", 0.8}, {"Target", 5.0}, {"Status", 0.8}, {"Size", 0.9, true}}, rows, 3);
    if (more > 0) {
        writer.paragraph("\u2026 and " + count(more) + " more in audit.jsonl in the backup folder.", Tone::muted, true);
    }
}

// Sums requests per endpoint template: their count, those not answered ok, bytes and milliseconds,
// with a missing byte count or time taken as zero. Every sum holds at least one request because
// the map entry is created right before the increment, so the average never divides by zero. Every
// row is printed with GET, whatever the method was.
void endpoints(PDFDocumentWriter& writer, const std::vector<const AuditEntry*>& requests, const ReportContext& context) {
    struct Sum {
        std::int64_t requests = 0, notOK = 0, bytes = 0, milliseconds = 0;
    };
    std::map<std::string, Sum> sums;
    for (const auto* entry : requests) {
        auto& sum = sums[BackupReports::endpointTemplate(entry->target)];
        ++sum.requests;
        if (entry->outcome != "ok") ++sum.notOK;
        sum.bytes += entry->bytes.value_or(0);
        sum.milliseconds += entry->milliseconds.value_or(0);
    }
    // The map orders by template; the stable sort by request count, highest first, keeps that
    // alphabetical order among equal counts.
    std::vector<std::pair<std::string, Sum>> ordered(sums.begin(), sums.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second.requests > b.second.requests; });
    std::vector<PDFDocumentWriter::Row> rows;
    for (const auto& [path, sum] : ordered) {
        // Not OK stays empty at zero and is coloured as a warning through {2, warning}; the
        // average is integer division, so 7 requests taking 100 ms in all show 14.
        rows.push_back({{"GET " + path, count(sum.requests), sum.notOK == 0 ? "" : count(sum.notOK),
                         report_text::fileSize(sum.bytes, context), count(sum.milliseconds / sum.requests)},
                        {{2, Tone::warning}}});
    }
    writer.heading("Endpoints");
    writer.table({{"Endpoint", 4.2}, {"Requests", 0.9, true}, {"Not OK", 0.8, true}, {"Data", 0.9, true},
                  {"Avg ms", 0.8, true}},
                 rows, 12);
}

// Counts requests by label rather than by outcome word, then lists them most frequent first, equal
// counts in label order.
void outcomes(PDFDocumentWriter& writer, const std::vector<const AuditEntry*>& requests) {
    std::map<std::string, std::int64_t> counts;
    for (const auto* entry : requests) ++counts[outcomeLabel(entry->outcome)];
    std::vector<std::pair<std::string, std::int64_t>> ordered(counts.begin(), counts.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [label, number] : ordered) rows.emplace_back(label, count(number));
    writer.heading("Requests by outcome");
    writer.keyValues(rows);
}

// Writes nothing, heading included, when the run had no local actions.
void localActions(PDFDocumentWriter& writer, const std::vector<const AuditEntry*>& local, const ReportContext& context) {
    if (local.empty()) return;
    std::vector<PDFDocumentWriter::Row> rows;
    for (const auto* entry : local) {
        rows.push_back({{time(*entry, context), entry->method, entry->target, entry->detail.value_or("")}, {}});
    }
    writer.heading("Actions on this Mac");
    writer.table({{"Time", 1.3}, {"Action", 0.9}, {"Target", 2.2}, {"Detail", 3.0}}, rows, 12);
}

// In a simulation the folder is not inspected and its rows show a dash or not written. Otherwise
// the permissions read from the folder are shown, unknown when none could be read, and that row
// turns to a warning when other users of this Mac can read the folder. The tone list is keyed by
// the row's label.
void whoWhatWhere(PDFDocumentWriter& writer, const BackupManifest& manifest, const std::filesystem::path& folder,
                  const ReportContext& context, bool simulation) {
    using report_text::date;
    std::string permissionsText = "\u2014";
    bool exposed = false;
    if (!simulation) {
        const auto permissions = BackupLocation::permissions(folder);
        permissionsText = permissions ? permissions->text : "unknown";
        if (permissions && permissions->othersCanRead) {
            permissionsText += " \u2014 readable by other users of this Mac";
            exposed = true;
        }
    }
    writer.heading("Who, what, where");
    writer.keyValues(
        {{"Run", simulation ? "Simulation (nothing written to the backup folder)" : "Backup " + manifest.backupID},
         {"Period", date(manifest.startedAt, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Standard, context) +
                        " \u2013 " +
                        date(manifest.finishedAt, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Standard, context)},
         {"Run by", context.user},
         {"Mac", context.host},
         {"Velto", context.veltoVersion},
         {"Jamf Pro", report_text::jamfPro(manifest)},
         {"API client ID", context.clientID},
         {"Client secret from", context.credentialSource},
         {"Backup folder", simulation ? "\u2014 (not written)" : folder.string()},
         {"Folder location", simulation ? "\u2014" : BackupLocation::describe(folder)},
         {"Folder permissions", permissionsText}},
        {{"Folder permissions", exposed ? Tone::warning : Tone::normal}});
}

// Three cases: the manifest's scheme and key IDs when it has encryption, a muted note in a
// simulation, and a warning otherwise; encryption in the manifest is reported even in a
// simulation.
void encryption(PDFDocumentWriter& writer, const BackupManifest& manifest, bool simulation) {
    writer.heading("Encryption");
    if (manifest.encryption) {
        writer.paragraph("Encrypted (" + manifest.encryption->scheme +
                             ": AES-256-GCM) with the instance's data key, wrapped for the organisation key " +
                             join(manifest.encryption->keyIDs, ", ") +
                             ". Objects, section indexes (names), the progress journal and these reports are sealed; "
                             "package binaries, the manifest summary and this audit log are not.",
                         Tone::good);
    } else if (simulation) {
        writer.paragraph("Simulations write nothing to the backup folder.", Tone::muted);
    } else {
        writer.paragraph("Not encrypted. Anyone who can read the backup folder can read its content. Encryption can be "
                         "switched on with the EncryptBackups key in a managed policy file in /etc/velto/policies/managed/.",
                         Tone::warning);
    }
}

// Counts only downloads with outcome ok but names the host of every download, finished or not; the
// set sorts hosts and drops duplicates.
std::string downloadsLine(const std::vector<const AuditEntry*>& downloads) {
    if (downloads.empty()) return "File downloads: none.";
    std::set<std::string> hosts;
    std::int64_t completed = 0;
    for (const auto* entry : downloads) {
        if (entry->outcome == "ok") ++completed;
        std::string_view target = entry->target;
        std::string_view host;
        // The host is the first non-empty slash-separated segment: for /dp/pkgs/a.pkg the leading
        // empty segment is skipped and dp is taken. A target without any non-empty segment is kept
        // whole.
        while (!target.empty() && host.empty()) {
            const auto slash = target.find('/');
            host = target.substr(0, slash);
            target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
        }
        hosts.insert(host.empty() ? entry->target : std::string(host));
    }
    return "File downloads: " + count(completed) + " completed from " +
           join(std::vector<std::string>(hosts.begin(), hosts.end()), ", ") + ".";
}

// A privilege counts as changing unless its lower-cased name starts with read, so Read Computers
// passes and Update Scripts is listed. A missing or empty privilege list gives a warning instead.
// Sections refused with 403 are listed afterwards in either case.
void privileges(PDFDocumentWriter& writer, const BackupManifest& manifest) {
    writer.heading("Privileges of the API client");
    if (manifest.privileges && !manifest.privileges->empty()) {
        const auto& all = *manifest.privileges;
        std::vector<std::string> changing;
        for (const auto& privilege : all) {
            std::string lower = privilege;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!lower.starts_with("read")) changing.push_back(privilege);
        }
        if (changing.empty()) {
            writer.paragraph("All " + count(all.size()) +
                                 " privileges are read privileges. Good: the client cannot change Jamf Pro.",
                             Tone::good);
        } else {
            writer.paragraph(count(changing.size()) + " of " + count(all.size()) +
                                 " privileges allow changes. Velto never uses them; remove them from the API role "
                                 "(see JAMF-API-ROLE.md).",
                             Tone::bad);
            writer.bullets(changing, Tone::bad, 200);
        }
        writer.paragraph("All privileges (" + count(all.size()) + "):", Tone::muted, true);
        writer.paragraph(join(all, " \u00B7 "), Tone::muted, true);
    } else {
        writer.paragraph("Jamf Pro did not report the client's privileges (api/v1/auth). Check the API role in Jamf "
                         "Pro: it should contain read privileges only.",
                         Tone::warning);
    }
    std::vector<std::string> refused;
    for (const auto& section : manifest.sections) {
        if (section.status == SectionSummary::Status::notPermitted) refused.push_back(section.title);
    }
    if (!refused.empty()) {
        writer.paragraph("Access was refused (HTTP 403) for " + count(refused.size()) + " section(s): " +
                             join(refused, ", ") +
                             ". That is safe; add the read privilege only if the section is needed.",
                         Tone::muted, true);
    }
}

// Lists a section only when it was read completely or in part, holds at least one object and has
// an entry in sensitiveSections; with no such section the whole part, heading included, is left
// out. A folder whose location kind is not local adds a warning naming where it is.
void sensitiveContent(PDFDocumentWriter& writer, const BackupManifest& manifest, const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    for (const auto& section : manifest.sections) {
        const bool read = section.status == SectionSummary::Status::complete ||
                          section.status == SectionSummary::Status::partial;
        const auto text = sensitiveSections().find(section.id);
        if (read && section.counts.total > 0 && text != sensitiveSections().end()) {
            lines.push_back(section.title + " (" + count(section.counts.total) + "): " + text->second);
        }
    }
    if (lines.empty()) return;
    writer.heading("Sensitive content in this backup");
    writer.paragraph("Treat the backup folder like the Jamf Pro server itself. It contains:", Tone::normal, true);
    writer.bullets(lines, Tone::normal, 40);
    if (BackupLocation::kind(folder) != BackupLocation::Kind::local) {
        writer.paragraph("The folder is on " + BackupLocation::describe(folder) +
                             ". Limit sharing to the people who run backups, and check the provider's retention and "
                             "access logs.",
                         Tone::warning, true);
    }
}

}  // namespace

// Splits the target at every slash, keeping empty segments so leading, doubled and trailing
// slashes survive the join. A segment made only of numeric scalars becomes {id}, the segment after
// files in a target containing jcds/files becomes {file}, and a segment that parses as a UUID
// becomes {id}, checked in that order. Example: api/v1/computers/42/detail gives
// api/v1/computers/{id}/detail.
std::string BackupReports::endpointTemplate(std::string_view target) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = target.find('/', start);
        parts.emplace_back(target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Checked over the whole target, so in such a target any segment following one named files
    // gets {file}.
    const bool jcds = target.find("jcds/files") != std::string_view::npos;
    std::string previous;
    for (auto& part : parts) {
        std::string original = part;
        const auto scalars = orlim::decodeUtf8(part);
        // The numeric check comes first, so in jcds/files/123 the last segment becomes {id}, not
        // {file}.
        if (!part.empty() && std::all_of(scalars.begin(), scalars.end(), orlim::isNumeric)) {
            part = "{id}";
        } else if (previous == "files" && jcds) {
            part = "{file}";
        } else if (orlim::Uuid::parse(part)) {
            part = "{id}";
        }
        // The original text, not its replacement, decides the next segment's files rule.
        previous = std::move(original);
    }
    return join(parts, "/");
}

std::string BackupReports::securityReport(const BackupManifest& manifest, const AuditLog::Contents& audit,
                                          const std::filesystem::path& folder, const ReportContext& context,
                                          bool simulation) {
    const auto parts = split(audit.entries);
    std::set<std::string> methodSet;
    for (const auto* entry : parts.requests) methodSet.insert(entry->method);
    const std::vector<std::string> methods(methodSet.begin(), methodSet.end());
    // Read-only when no request was logged or GET is the only method seen; one other method makes
    // it false.
    const bool readOnly = methods.empty() || methods == std::vector<std::string>{"GET"};
    const auto requestCount = static_cast<std::int64_t>(parts.requests.size());
    // The log is whole when it was found, has no unreadable lines and holds at least as many
    // requests as the manifest counted: with 120 counted and 118 logged, read-only access is
    // reported as unconfirmed.
    const bool whole = audit.found && audit.unreadableLines == 0 && requestCount >= manifest.totals.requests;
    const std::string unconfirmed =
        "The audit log is missing or incomplete, so the run's read-only access cannot be confirmed from it.";

    PDFDocumentWriter writer("Velto security report \u2013 " + manifest.instance.name, context.user,
                             report_text::footer(context, manifest.instance), PDFDocumentWriter::kA4,
                             context.fonts);
    // Unexpected methods take precedence over an incomplete log; only a whole, GET-only log earns
    // the read-only sentence.
    std::string note = !readOnly ? "Unexpected request methods: " + join(methods, ", ")
                       : whole   ? "Read-only: every one of the " + count(requestCount) + " API requests was a GET."
                                 : unconfirmed;
    writer.cover("Security report", report_text::subtitle(manifest), note);
    whoWhatWhere(writer, manifest, folder, context, simulation);
    encryption(writer, manifest, simulation);

    writer.heading("Read-only verification");
    if (!whole) writer.paragraph(unconfirmed, Tone::bad);
    // The bullets turn bad unless the log is both whole and read-only.
    writer.bullets(
        {"API requests: " + count(requestCount) + ", methods used: " + (methods.empty() ? "none" : join(methods, ", ")) +
             ".",
         "Authentication: OAuth client credentials (POST api/oauth/token) \u2014 the only non-GET call; it returns a "
         "short-lived bearer token that is kept in memory only.",
         "Client secrets, bearer tokens and presigned download URLs are never written to the backup, the logs or this "
         "report.",
         downloadsLine(parts.downloads)},
        readOnly && whole ? Tone::normal : Tone::bad, 60);

    privileges(writer, manifest);
    // Sensitive content is about the stored folder, which a simulation does not write.
    if (!simulation) sensitiveContent(writer, manifest, folder);
    outcomes(writer, parts.requests);
    endpoints(writer, parts.requests, context);
    localActions(writer, parts.local, context);
    // Given all entries rather than the split lists, so actions of every kind stay in log order.
    actionLog(writer, audit.entries, context);
    return writer.finish();
}

}  // namespace velto
