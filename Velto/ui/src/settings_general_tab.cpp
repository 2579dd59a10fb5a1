/*
 * Builds the General settings tab as a scrolling page of groups: the backup folder and location,
 * an explore-only notice, the minimum interval, reports and retention. Each make* method creates
 * its controls and keeps the pointers that refresh later fills. Every user change goes through
 * write, which calls writeSetting with the change to m_settings and then refresh. refresh reads
 * every value and locked state back from m_settings. Controls connect to user-only signals
 * (activated, clicked, stepped), so refresh setting their values does not write the setting again.
 */
#include "settings_general_tab.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <dormik/managed_setting_badge.hpp>
#include <dormik/shell_style.hpp>
#include <dormik/symbol_label.hpp>

#include "kit/file_dialog.hpp"
#include "kit/plain_text.hpp"
#include "settings_group.hpp"
#include "settings_path_label.hpp"
#include "settings_stepper_box.hpp"
#include "settings_write.hpp"

namespace velto::ui {

// refresh runs last because it uses the pointers that every make* method and the explore-only
// group set.
SettingsGeneralTab::SettingsGeneralTab(GeneralSettings settings, FileOpener* opener,
                                       std::optional<BackupLocation::System> system, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)), m_opener(opener), m_system(std::move(system)) {
    auto* page = new SettingsPage;
    page->addGroup(makeBackupsGroup());

    auto* exploreOnly = new SettingsGroup(QString());
    exploreOnly->setObjectName("exploreOnlyGroup");
    // The explore-only group holds only this notice; refresh shows it when the settings report
    // explore-only.
    exploreOnly->addWidget(new dormik::SymbolLabel(dormik::Symbol::eye, palette().color(QPalette::WindowText),
                                                   GeneralSettings::kExploreOnlyNotice));
    m_exploreOnly = exploreOnly;
    page->addGroup(exploreOnly);

    page->addGroup(makeFrequencyGroup());
    page->addGroup(makeReportsGroup());
    page->addGroup(makeRetentionGroup());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->scrolling());
    refresh();
}

QWidget* SettingsGeneralTab::makeBackupsGroup() {
    auto* group = new SettingsGroup("Backups");
    auto* folder = new QWidget;
    auto* folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    m_path = new SettingsPathLabel;
    m_path->setObjectName("backupFolderPath");
    m_choose = new QPushButton(QString::fromUtf8("Choose\u2026"));
    m_choose->setObjectName("chooseFolderButton");
    auto* show = new QPushButton("Show");
    show->setObjectName("showFolderButton");
    folderRow->addWidget(m_path, 1);
    folderRow->addWidget(m_choose);
    folderRow->addWidget(show);
    connect(m_choose, &QPushButton::clicked, this, &SettingsGeneralTab::chooseFolder);
    // The folder is revealed through the FileOpener when one was given, and otherwise opened as a
    // local-file URL by the desktop services.
    connect(show, &QPushButton::clicked, this, [this] {
        const std::filesystem::path root = m_settings.backupRoot();
        if (m_opener) {
            m_opener->showItems({root});
        } else {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(root.string())));
        }
    });
    // The badge wraps the whole folder row; refresh sets its locked state together with the Choose
    // button's enabled state.
    m_folderBadge = new dormik::ManagedSettingBadge(folder);
    m_folderBadge->setObjectName("backupFolderBadge");
    group->addRow("Folder", m_folderBadge, true);

    m_location = plainLabel();
    m_location->setObjectName("backupLocation");
    group->addRow("Location", m_location);
    group->addNote(GeneralSettings::kFolderNote);
    return group;
}

QWidget* SettingsGeneralTab::makeFrequencyGroup() {
    auto* group = new SettingsGroup("Frequency");
    m_interval = new QComboBox;
    m_interval->setObjectName("minimumIntervalPicker");
    // activated fires only for the user's picks, and reads the hour count stored as that item's
    // data.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        const std::int64_t hours = m_interval->itemData(index).toLongLong();
        write([&] { m_settings.setMinimumHours(hours); });
    });
    m_intervalBadge = new dormik::ManagedSettingBadge(m_interval);
    m_intervalBadge->setObjectName("minimumIntervalBadge");
    group->addRow("Minimum time between backups", m_intervalBadge);
    m_frequencyNote = group->addNote(QString());
    m_frequencyNote->setObjectName("frequencyNote");
    return group;
}

QWidget* SettingsGeneralTab::makeReportsGroup() {
    auto* group = new SettingsGroup("Reports");
    m_reports = new QCheckBox(GeneralSettings::kReportsSwitch);
    m_reports->setObjectName("createReportsSwitch");
    // clicked fires for user toggles only, not for the setChecked in refresh.
    connect(m_reports, &QCheckBox::clicked, this, [this](bool on) { write([&] { m_settings.setCreateReports(on); }); });
    m_reportsBadge = new dormik::ManagedSettingBadge(m_reports);
    m_reportsBadge->setObjectName("createReportsBadge");
    group->addWidget(m_reportsBadge);
    group->addNote(GeneralSettings::kReportsNote);
    return group;
}

QWidget* SettingsGeneralTab::makeRetentionGroup() {
    auto* group = new SettingsGroup("Retention");
    // The stepper's value is a double and is truncated to a whole count both for its text and for
    // the stored setting.
    m_keepNewest = new SettingsStepperBox(GeneralSettings::kRetentionCountStepper, [](double value) {
        return qt(GeneralSettings::retentionCountText(static_cast<std::int64_t>(value)));
    });
    m_keepNewest->setObjectName("keepNewestStepper");
    connect(m_keepNewest, &SettingsStepperBox::stepped, this, [this](double value) {
        write([&] { m_settings.setRetentionCount(static_cast<std::int64_t>(value)); });
    });
    m_keepNewestBadge = new dormik::ManagedSettingBadge(m_keepNewest);
    group->addRow("Keep newest", m_keepNewestBadge);

    m_deleteAfter = new SettingsStepperBox(GeneralSettings::kRetentionDaysStepper, [](double value) {
        return qt(GeneralSettings::retentionDaysText(static_cast<std::int64_t>(value)));
    });
    m_deleteAfter->setObjectName("deleteAfterStepper");
    connect(m_deleteAfter, &SettingsStepperBox::stepped, this, [this](double value) {
        write([&] { m_settings.setRetentionDays(static_cast<std::int64_t>(value)); });
    });
    m_deleteAfterBadge = new dormik::ManagedSettingBadge(m_deleteAfter);
    group->addRow("Delete after", m_deleteAfterBadge);
    group->addNote(GeneralSettings::kRetentionNote);
    return group;
}

void SettingsGeneralTab::refresh() {
    // Each value and its locked flag are read back from m_settings, so every control and badge
    // matches the stored state after each write.
    m_path->setFullText(QString::fromStdString(m_settings.backupRoot().string()));
    const bool folderLocked = m_settings.folderLocked();
    m_folderBadge->setLocked(folderLocked);
    m_choose->setEnabled(!folderLocked);
    m_location->setText(qt(m_settings.location(m_system)));
    m_exploreOnly->setVisible(m_settings.exploreOnly());

    const auto hours = m_settings.minimumHours();
    {
        // Clearing and refilling the picker changes its current index, so its signals are blocked
        // meanwhile.
        const QSignalBlocker blocker(m_interval);
        m_interval->clear();
        for (const GeneralSettings::IntervalChoice& choice : m_settings.intervalChoices()) {
            m_interval->addItem(qt(choice.label), QVariant::fromValue<qlonglong>(choice.hours));
            // The choice matching the stored hours becomes current, the last match if several
            // match; with no match the first item stays current, since Qt makes the first item
            // added to an empty combo box current.
            if (choice.hours == hours.value) {
                m_interval->setCurrentIndex(m_interval->count() - 1);
            }
        }
    }
    m_intervalBadge->setLocked(hours.isLocked());
    m_frequencyNote->setText(qt(m_settings.frequencyNote()));

    const auto reports = m_settings.createReports();
    m_reports->setChecked(reports.value);
    m_reportsBadge->setLocked(reports.isLocked());

    const auto count = m_settings.retentionCount();
    m_keepNewest->setValue(static_cast<double>(count.value));
    m_keepNewestBadge->setLocked(count.isLocked());
    const auto days = m_settings.retentionDays();
    m_deleteAfter->setValue(static_cast<double>(days.value));
    m_deleteAfterBadge->setLocked(days.isLocked());
}

void SettingsGeneralTab::chooseFolder() {
    // A locked folder cannot be changed, so the dialog does not open even if this is reached with
    // Choose disabled.
    if (m_settings.folderLocked()) {
        return;
    }
    FileDialog::Request request;
    request.title = "Choose the Backup Folder";
    request.acceptLabel = "Use for Backups";
    // The dialog starts in the current backup folder's parent.
    request.directory = QString::fromStdString(m_settings.backupRoot().parent_path().string());
    request.objectName = "backupFolderDialog";
    request.qtDialog = true;
    FileDialog::chooseFolder(this, request, [self = QPointer<SettingsGeneralTab>(this)](const std::filesystem::path& folder) {
        // The QPointer becomes null if the tab is destroyed before the callback runs, and the
        // choice is then dropped.
        if (self) self->write([&] { self->m_settings.chooseFolder(folder); });
    });
}

// The change is wrapped in writeSetting, and refresh then redraws every control from m_settings,
// derived texts such as the frequency note included.
void SettingsGeneralTab::write(const std::function<void()>& change) {
    writeSetting(change);
    refresh();
}

}  // namespace velto::ui
