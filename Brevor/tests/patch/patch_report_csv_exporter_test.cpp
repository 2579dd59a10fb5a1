/*
 * Checks the CSV text that the patch report exporter builds: byte for byte where layout matters,
 * and through a strict reader where only content does. Records are joined by CR LF, with none
 * after the last record. Columns follow the fixed header order, and an absent value becomes an
 * empty field. Check-in times are written in UTC to the second. Text fields are quoted when needed
 * and get a leading apostrophe when they start like a spreadsheet formula.
 */
#include "brevor/patch/patch_report_csv_exporter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/scoped_time_zone.hpp"

namespace brevor {
namespace {

using Record = std::vector<std::string>;

// A strict RFC 4180 reader: records end in CR LF (not after the last), fields
// are bare or quoted with doubled quotes; anything else throws.
std::vector<Record> readCSV(std::string_view text) {
    // Starts with one open record so the first field has somewhere to go; empty text therefore
    // reads as one record holding one empty field.
    std::vector<Record> records(1);
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (true) {
                if (i >= text.size()) throw std::runtime_error("unterminated quoted field");
                if (text[i] == '"') {
                    // A doubled quote inside quotes is one literal quote, so "say ""hi""" reads as
                    // say "hi".
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    // The closing quote ends the field; the checks below then require a comma, CR
                    // LF or the end of the text.
                    ++i;
                    break;
                }
                field.push_back(text[i++]);
            }
        } else {
            // A bare field stops at a comma or CR; a CR not followed by LF then fails below as
            // junk.
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n') throw std::runtime_error("bare quote or LF in a field");
                field.push_back(text[i++]);
            }
        }
        records.back().push_back(std::move(field));
        // A trailing CR LF would open one more record holding a single empty field, so the
        // row-count assertions also catch a line end after the last record.
        if (i == text.size()) return records;
        if (text[i] == ',') {
            ++i;
        } else if (text.substr(i, 2) == "\r\n") {
            i += 2;
            records.emplace_back();
        } else {
            throw std::runtime_error("junk after a field at " + std::to_string(i));
        }
    }
}

// Index 4, Last Check-In, is the column the tests expect to be empty when no time is set.
const Record kHeaderRecord{"Computer Name", "Version",  "Username",   "Operating System",
                           "Last Check-In", "Building", "Department", "Site"};

orlim::SysTime march5At10() {
    return std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(10);
}

TEST(PatchReportCSVExporterTest, EmptyReportIsExactlyTheHeader) {
    const std::string csv = PatchReportCSVExporter::csv({});
    EXPECT_EQ(csv, "Computer Name,Version,Username,Operating System,Last Check-In,Building,Department,Site");
    // The names take 79 characters and the commas 7, making 86, so no line end or byte-order mark
    // may follow the header.
    EXPECT_EQ(csv.size(), 86u);
}

TEST(PatchReportCSVExporterTest, AbsentFieldsAreEmptyAndLinesEndInCRLF) {
    PatchReport full;
    full.computerName = "Mac-01";
    full.deviceId = "42";
    full.username = "ann";
    full.operatingSystemVersion = "14.4.1";
    full.lastCheckIn = march5At10();
    full.buildingName = "North";
    full.departmentName = "IT";
    full.siteName = "HQ";
    full.version = "128.0";
    // A default report yields a row of seven commas. deviceId is set but appears in no column, and
    // version is written second although it is set last.
    const std::string csv = PatchReportCSVExporter::csv({PatchReport{}, full});
    EXPECT_EQ(csv, std::string(PatchReportCSVExporter::kHeader) +
                       "\r\n,,,,,,,\r\nMac-01,128.0,ann,14.4.1,2024-03-05T10:00:00Z,North,IT,HQ");
    EXPECT_EQ(csv.find('\xEF'), std::string::npos);  // no byte-order mark
}

TEST(PatchReportCSVExporterTest, DatesAreUTCWhateverTheLocalZone) {
    velto::testing::ScopedTimeZone zone("Pacific/Kiritimati");
    PatchReport report;
    // The 999 ms must be dropped, not rounded up to 10:00:01, and a local zone far from UTC must
    // not shift the hour.
    report.lastCheckIn = march5At10() + std::chrono::milliseconds(999);
    const auto records = readCSV(PatchReportCSVExporter::csv({report}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][4], "2024-03-05T10:00:00Z");
}

// readBack is what the strict reader returns and written is the exact bytes. Formula-like values
// gain an apostrophe and are then always quoted, as "+1" shows, while an inner '=' or a leading
// space is left alone.
TEST(PatchReportCSVExporterTest, EveryNameReadsBackAndFormulasAreDefused) {
    const struct {
        std::string name;
        std::string readBack;
        std::string written;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "a,b", "\"a,b\""},
        {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "carriage\rreturn", "\"carriage\rreturn\""},
        {"  edge spaces  ", "  edge spaces  ", "  edge spaces  "},
        {"", "", ""},
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1", "\"'+1\""},
        {"-2+3", "'-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "'@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "'\tcmd", "\"'\tcmd\""},
        {"\rcmd", "'\rcmd", "\"'\rcmd\""},
        {"a=b-c", "a=b-c", "a=b-c"},
        {" =spaced", " =spaced", " =spaced"},
    };
    // lastCheckIn stays unset, so column 4 of each row is empty.
    for (const auto& c : cases) {
        PatchReport report;
        report.computerName = c.name;
        report.version = c.name;
        report.username = c.name;
        report.operatingSystemVersion = c.name;
        report.buildingName = c.name;
        report.departmentName = c.name;
        report.siteName = c.name;
        // Two identical rows put the first one between two CR LFs, so the find below checks every
        // byte of a whole record.
        const std::string csv = PatchReportCSVExporter::csv({report, report});
        const auto records = readCSV(csv);
        ASSERT_EQ(records.size(), 3u) << c.name;
        EXPECT_EQ(records[0], kHeaderRecord);
        const Record expected{c.readBack, c.readBack, c.readBack, c.readBack, "", c.readBack, c.readBack, c.readBack};
        EXPECT_EQ(records[1], expected) << c.name;
        EXPECT_EQ(records[2], expected) << c.name;
        const std::string w = c.written;
        // The ",," is the empty check-in column between the fourth and sixth fields.
        EXPECT_NE(csv.find("\r\n" + w + "," + w + "," + w + "," + w + ",," + w + "," + w + "," + w + "\r\n"),
                  std::string::npos)
            << c.name;
    }
}

}  // namespace
}  // namespace brevor
