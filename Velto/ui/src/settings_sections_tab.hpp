// The Sections tab of the settings window: package files, Classic device
// records and one switch per backup section in the catalogue's groups.
// refresh() draws it again after any change. Main thread only.
#pragma once

#include <map>
#include <string>

#include <QWidget>

#include <veltomodel/settings_sections.hpp>

class QCheckBox;

namespace dormik {
class ManagedSettingBadge;
}

namespace velto::ui {

class SettingsSectionsTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionsTab(SectionSettings settings, QWidget* parent = nullptr);

    void refresh();

private:
    SectionSettings m_settings;
    QCheckBox* m_downloadFiles = nullptr;
    dormik::ManagedSettingBadge* m_downloadFilesBadge = nullptr;
    QCheckBox* m_classicRecords = nullptr;
    dormik::ManagedSettingBadge* m_classicRecordsBadge = nullptr;
    std::map<std::string, QCheckBox*> m_sections;  // by section id
    std::vector<dormik::ManagedSettingBadge*> m_groupBadges;
};

}  // namespace velto::ui
