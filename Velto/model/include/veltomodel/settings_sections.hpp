// What the Sections tab of the settings window shows and writes: package
// files, Classic device records and one switch per backup section, grouped as
// the catalogue groups them. Every call resolves its keys again. Main thread
// only, like the settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <kelvar/resolved_value.hpp>
#include <veltocore/catalog/section_definition.hpp>

#include "veltomodel/app_settings.hpp"

namespace velto {

class SectionSettings {
public:
    static constexpr const char* kDownloadFilesSwitch = "Download package binaries and distribution point files";
    static constexpr const char* kClassicRecordsSwitch = "Also store the Classic API record of every device";

    struct Row {
        std::string id;
        std::string title;
        std::string privilege;
        bool enabled = true;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        SectionDefinition::Group group;
        std::string title;  // "Devices & users"
        std::vector<Row> rows;  // catalogue order
    };

    explicit SectionSettings(const AppSettings& settings);

    kelvar::ResolvedValue<bool> downloadFiles() const;
    kelvar::ResolvedValue<bool> includeClassicDeviceRecords() const;
    void setDownloadFiles(bool on) const;
    void setIncludeClassicDeviceRecords(bool on) const;

    // Every catalogue group with its sections, on when not disabled.
    std::vector<Group> groups() const;
    // Any forced DisabledSections, whatever its kind, locks every section.
    bool sectionsLocked() const;
    // Throws kelvar::UserDefaultsError when it cannot be saved.
    void setSection(std::string_view id, bool enabled) const;

private:
    const AppSettings& m_settings;
};

}  // namespace velto
