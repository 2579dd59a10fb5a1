/*
 * Builds two switches at the top, then one titled group for each catalogue group, with one switch
 * per section. All of a group's rows sit inside a single lock badge. Every click writes that one
 * setting through writeSetting and then calls refresh(), which sets every switch and badge from
 * m_settings again. m_sections maps each section id to its switch so refresh() can find it. One
 * lock state, sectionsLocked(), applies to the section switches of every group.
 */
#include "settings_sections_tab.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <dormik/managed_setting_badge.hpp>
#include <dormik/shell_style.hpp>

#include "settings_group.hpp"
#include "settings_write.hpp"

namespace velto::ui {

namespace {

// A section's switch with the privilege it needs under its title.
QWidget* makeSectionRow(const SectionSettings::Row& row, QCheckBox*& toggle) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The switch is handed back through `toggle` so the caller can connect it and record it by id.
    // The function itself returns the whole row widget.
    toggle = new QCheckBox(QString::fromStdString(row.title));
    toggle->setObjectName(QString::fromStdString("section_" + row.id));
    layout->addWidget(toggle);
    QLabel* privilege = dormik::makeCaption(QString::fromStdString(row.privilege));
    // The caption is indented by the indicator width plus the label spacing, which lines it up
    // under the switch's title text and not under the box.
    const int indent = toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       toggle->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    privilege->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(privilege);
    return widget;
}

}  // namespace

SettingsSectionsTab::SettingsSectionsTab(SectionSettings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {
    auto* page = new SettingsPage;
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    m_downloadFiles = new QCheckBox(SectionSettings::kDownloadFilesSwitch);
    m_downloadFiles->setObjectName("downloadFilesSwitch");
    // clicked fires for user clicks but not for setChecked in refresh(), so redrawing never writes
    // the setting again.
    connect(m_downloadFiles, &QCheckBox::clicked, this, [this](bool on) {
        writeSetting([&] { m_settings.setDownloadFiles(on); });
        refresh();
    });
    m_downloadFilesBadge = new dormik::ManagedSettingBadge(m_downloadFiles);
    topLayout->addWidget(m_downloadFilesBadge);
    m_classicRecords = new QCheckBox(SectionSettings::kClassicRecordsSwitch);
    m_classicRecords->setObjectName("classicRecordsSwitch");
    connect(m_classicRecords, &QCheckBox::clicked, this, [this](bool on) {
        writeSetting([&] { m_settings.setIncludeClassicDeviceRecords(on); });
        refresh();
    });
    m_classicRecordsBadge = new dormik::ManagedSettingBadge(m_classicRecords);
    topLayout->addWidget(m_classicRecordsBadge);
    page->addGroup(top);

    for (const SectionSettings::Group& group : m_settings.groups()) {
        auto* box = new SettingsGroup(QString::fromStdString(group.title));
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(6);
        for (const SectionSettings::Row& row : group.rows) {
            QCheckBox* toggle = nullptr;
            rowsLayout->addWidget(makeSectionRow(row, toggle));
            // The id is captured by value, so each handler writes the setting for its own section
            // after the loop has moved on.
            connect(toggle, &QCheckBox::clicked, this, [this, id = row.id](bool on) {
                writeSetting([&] { m_settings.setSection(id, on); });
                refresh();
            });
            // refresh() finds each switch here by the row's id.
            m_sections[row.id] = toggle;
        }
        // One badge wraps all of a group's rows, so one lock state covers the whole group.
        auto* badge = new dormik::ManagedSettingBadge(rows);
        badge->setObjectName(QString::fromStdString("sectionsBadge_" + group.title));
        m_groupBadges.push_back(badge);
        box->addWidget(badge);
        page->addGroup(box);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->scrolling());
    refresh();
}

void SettingsSectionsTab::refresh() {
    const auto download = m_settings.downloadFiles();
    m_downloadFiles->setChecked(download.value);
    m_downloadFilesBadge->setLocked(download.isLocked());
    const auto classic = m_settings.includeClassicDeviceRecords();
    m_classicRecords->setChecked(classic.value);
    m_classicRecordsBadge->setLocked(classic.isLocked());

    for (const SectionSettings::Group& group : m_settings.groups()) {
        for (const SectionSettings::Row& row : group.rows) {
            // Each switch is set from the row's enabled flag as the settings give it now.
            m_sections.at(row.id)->setChecked(row.enabled);
        }
    }
    // One value is read once and applied to every group badge.
    const bool locked = m_settings.sectionsLocked();
    for (dormik::ManagedSettingBadge* badge : m_groupBadges) {
        badge->setLocked(locked);
    }
}

}  // namespace velto::ui
