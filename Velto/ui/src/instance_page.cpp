#include "instance_page.hpp"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltomodel/app_model.hpp>
#include <veltomodel/instance_page_alert.hpp>
#include <veltomodel/instance_page_backup_row.hpp>
#include <veltomodel/instance_page_header.hpp>
#include <veltomodel/instance_page_notes.hpp>

#include "backup_list.hpp"
#include "instance_header.hpp"
#include "instance_page_note.hpp"
#include "plain_tool_tip.hpp"
#include "run_panel.hpp"
#include "schedule_box.hpp"
#include "schedule_sheet.hpp"
#include "simulation_sheet.hpp"
#include "symbols.hpp"

namespace velto::ui {

using kelvar::ManagedConfigKeys;

namespace {

// QMessageBox reads its informative text as rich text when it looks like markup.
void setPlainInformativeText(QMessageBox* box, const QString& text) {
    box->setInformativeText(text);
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        label->setTextFormat(Qt::PlainText);
    }
}

const char* objectNameOf(InstancePageToolbar::Item::Kind kind) {
    using Kind = InstancePageToolbar::Item::Kind;
    switch (kind) {
        case Kind::pause: return "pause";
        case Kind::resume: return "resume";
        case Kind::stop: return "stop";
        case Kind::backUpNow: return "backUpNow";
        case Kind::simulate: return "simulate";
        case Kind::explore: return "explore";
        case Kind::schedule: return "schedule";
        case Kind::showInFinder: return "showInFinder";
    }
    return "";
}

}  // namespace

InstancePage::InstancePage(AppModel& model, InstanceConfig instance, bool browseOnly, Actions actions,
                           QWidget* parent)
    : QWidget(parent), m_model(model), m_instance(std::move(instance)), m_browseOnly(browseOnly),
      m_actions(std::move(actions)) {
    setObjectName("instancePage");
    m_state = std::make_unique<InstancePageState>(m_model, m_instance, m_browseOnly);
    m_hasSecret = m_model.instanceService().credentials().hasSecret(m_instance);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolbar();
    outer->addWidget(m_toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("instancePageScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    m_header = new InstanceHeader(m_actions.edit, content);
    column->addWidget(m_header);
    m_viewOnly = new InstancePageNote(content);
    m_viewOnly->setObjectName("viewOnlyNote");
    column->addWidget(m_viewOnly);
    m_browseBox = buildBrowseOnlyBox();
    column->addWidget(m_browseBox);
    m_lockNote = new InstancePageNote(content);
    m_lockNote->setObjectName("lockNote");
    column->addWidget(m_lockNote);
    for (int i = 0; i < 2; ++i) {
        m_encryption[i] = new InstancePageNote(content);
        m_encryption[i]->setObjectName(QString("encryptionNote%1").arg(i));
        column->addWidget(m_encryption[i]);
    }
    // The panel follows the instance's run and hides itself without one.
    m_runPanel = new RunPanel(m_model, m_instance, content);
    column->addWidget(m_runPanel);
    m_interrupted = new InstancePageNote(content);
    m_interrupted->setObjectName("interruptedNote");
    column->addWidget(m_interrupted);
    m_scheduleBox =
        new ScheduleBox([this](const ScheduledRun& run) { m_model.runService().removeSchedule(run); }, content);
    column->addWidget(m_scheduleBox);
    m_backupList = new BackupList(
        [this](const std::string& backupID) {
            BackupListRow::Actions row;
            row.explore = [this, backupID] { explore(backupID); };
            row.report = [this, backupID](const std::string& name) {
                m_model.reportService().openReport(name, backupID, m_instance);
            };
            row.reveal = [this, backupID] {
                m_model.reportService().showItems(
                    {BackupRepository(m_state->instanceFolder()).backupDirectory(backupID)});
            };
            row.remove = [this, backupID] {
                for (const BackupManifest& manifest : *m_state->backups) {
                    if (manifest.backupID == backupID) m_state->confirmDelete.set(manifest);
                }
            };
            return row;
        },
        content);
    column->addWidget(m_backupList);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    const auto redraw = [this](const auto&) { refresh(); };
    m_observations.watch(m_state->backups, redraw);
    m_observations.watch(m_state->interrupted, redraw);
    m_observations.watch(m_state->diskUsage, redraw);
    m_observations.watch(m_state->lock, redraw);
    m_observations.watch(m_state->locked, redraw);
    m_observations.watch(m_state->tooSoon, [this](const auto&) { showTooSoon(); });
    m_observations.watch(m_state->confirmDelete, [this](const auto&) { showDeleteConfirmation(); });
    m_observations.watch(m_state->scheduling, [this](const auto&) { showScheduleSheet(); });
    m_observations.watch(m_model.runService().schedule, redraw);
    m_observations.watch(m_model.runService().runs, [this](const auto&) { watchRun(); });
    m_observations.watch(m_model.runService().presentedSimulation, [this](const auto&) { showSimulation(); });
    m_observations.watch(m_model.instanceService().instances, [this](const auto&) {
        m_hasSecret = m_model.instanceService().credentials().hasSecret(m_instance);
        refresh();
    });
    const auto configCallback = m_model.settings().config().onChange([page = QPointer<InstancePage>(this)] {
        if (page) {
            QMetaObject::invokeMethod(page, [page] { if (page) page->refresh(); }, Qt::QueuedConnection);
        }
    });
    m_observations.add([this, configCallback] { m_model.settings().config().removeOnChange(configCallback); });
    // "Last backup … ago" and the next allowed time move on while the page stays open.
    auto* clock = new QTimer(this);
    clock->setObjectName("relativeTimes");
    clock->setInterval(kRelativeTimeRefresh);
    connect(clock, &QTimer::timeout, this, &InstancePage::refresh);
    clock->start();
    watchRun();
    showSimulation();
}

InstancePage::~InstancePage() {
    m_observations.clear();
    if (m_run) m_run->status.unobserve(m_runObserver);
}

void InstancePage::buildToolbar() {
    m_toolbar = new QToolBar("Instance", this);
    m_toolbar->setObjectName("instancePageToolbar");
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize(QSize(16, 16));
    for (const InstancePageToolbar::Item& item : InstancePageToolbar::all()) {
        QAction* action = m_toolbar->addAction(Symbols::icon(QString::fromStdString(item.symbol)),
                                               QString::fromStdString(item.title));
        action->setObjectName(objectNameOf(item.kind));
        action->setToolTip(plainToolTip(item.helpText.empty() ? item.title : item.helpText));
        connect(action, &QAction::triggered, this, [this, kind = item.kind] { trigger(kind); });
        m_items[item.kind] = action;
    }
}

QGroupBox* InstancePage::buildBrowseOnlyBox() {
    using Box = InstancePageNotes::BrowseOnlyBox;
    auto* box = new QGroupBox(this);
    box->setObjectName("browseOnlyBox");
    auto* row = new QHBoxLayout(box);
    row->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setPixmap(Symbols::pixmap(Box::kSymbol, 28, Tint::secondary, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* headline = plainLabel(box, Box::kHeadline);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    lines->addWidget(headline);
    auto* text = plainLabel(box, Box::kText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(text);
    m_setUp = new QPushButton(Box::kSetUp, box);
    m_setUp->setObjectName("setUpBackups");
    connect(m_setUp, &QPushButton::clicked, this, [this] {
        if (m_actions.setUp) m_actions.setUp();
    });
    lines->addSpacing(4);
    lines->addWidget(m_setUp, 0, Qt::AlignLeft);
    row->addLayout(lines, 1);
    box->hide();
    return box;
}

void InstancePage::trigger(ItemKind kind) {
    const std::shared_ptr<BackupRun> run = m_state->run();
    switch (kind) {
        case ItemKind::pause:
            if (run) m_model.runService().pause(*run);
            break;
        case ItemKind::resume:
            if (run) m_model.runService().resume(*run);
            break;
        case ItemKind::stop:
            if (run) m_model.runService().cancel(*run);
            break;
        case ItemKind::backUpNow: m_state->backUpNow(); break;
        case ItemKind::simulate: m_model.runService().startBackup(m_instance, false, true); break;
        case ItemKind::explore:
            if (!m_state->backups->empty()) explore(m_state->backups->front().backupID);
            break;
        case ItemKind::schedule: m_state->scheduling.set(true); break;
        case ItemKind::showInFinder: m_model.reportService().showItems({m_state->instanceFolder()}); break;
    }
}

void InstancePage::explore(const std::string& backupID) {
    if (m_actions.explore) m_actions.explore(backupID);
}

void InstancePage::watchRun() {
    std::shared_ptr<BackupRun> run = m_state->run();
    if (run != m_run) {
        if (m_run) m_run->status.unobserve(m_runObserver);
        m_run = std::move(run);
        if (m_run) m_runObserver = m_run->status.observe([this](const auto&) { refresh(); });
    }
    refresh();
}

void InstancePage::refresh() {
    const kelvar::ManagedConfig& config = m_model.settings().config();
    const bool allowBackups = config[ManagedConfigKeys::allowBackups];
    const bool encrypt = config[ManagedConfigKeys::encryptBackups];
    const std::vector<BackupManifest>& backups = *m_state->backups;

    InstancePageHeader::Facts facts;
    facts.hasSecret = m_hasSecret;
    facts.browseOnly = m_browseOnly;
    facts.diskUsage = *m_state->diskUsage;
    facts.nextAllowed = m_state->nextAllowed();
    facts.minimumHours = config[ManagedConfigKeys::minimumHoursBetweenBackups];
    facts.now = m_model.now();
    m_header->setContent(InstancePageHeader::make(m_instance, backups, facts));

    m_viewOnly->setNote(InstancePageNotes::viewOnlyNote(allowBackups));
    const auto box = InstancePageNotes::browseOnlyBox(allowBackups, m_browseOnly, bool(m_actions.setUp),
                                                      config[ManagedConfigKeys::allowUserInstances]);
    m_browseBox->setVisible(box.has_value());
    m_setUp->setVisible(box && box->offersSetUp);
    m_lockNote->setNote(*m_state->lock ? std::optional(InstancePageNotes::lockNote(**m_state->lock)) : std::nullopt);
    const auto encryption = InstancePageNotes::encryptionNotes(backups, encrypt, *m_state->locked);
    for (std::size_t i = 0; i < 2; ++i) {
        m_encryption[i]->setNote(i < encryption.size() ? std::optional(encryption[i]) : std::nullopt);
    }
    m_interrupted->setNote(InstancePageNotes::interruptedNote(*m_state->interrupted, m_state->runActive()));
    m_scheduleBox->setRuns(m_model.runService().scheduledRuns(m_instance.id));

    std::vector<InstancePageBackupRow> rows;
    for (const BackupManifest& manifest : backups) {
        rows.push_back(InstancePageBackupRow::make(manifest, encrypt, allowBackups && !m_browseOnly));
    }
    m_backupList->setRows(rows);

    const std::optional<BackupRun::Status::Kind> status =
        m_run ? std::optional(m_run->status->kind) : std::nullopt;
    const auto items = InstancePageToolbar::items(status, allowBackups, m_browseOnly, !backups.empty());
    for (const auto& [kind, action] : m_items) {
        const auto shown = std::find_if(items.begin(), items.end(), [kind](const auto& item) { return item.kind == kind; });
        action->setVisible(shown != items.end());
        action->setEnabled(shown != items.end() && shown->enabled);
    }
}

void InstancePage::showTooSoon() {
    const std::optional<std::string>& text = *m_state->tooSoon;
    if (!text) {
        if (m_tooSoonAlert) m_tooSoonAlert->close();
        return;
    }
    if (m_tooSoonAlert) {
        return;
    }
    const bool forced =
        m_model.settings().config().resolve(ManagedConfigKeys::minimumHoursBetweenBackups).isLocked();
    const InstancePageAlert alert = InstancePageAlert::tooSoon(*text, forced);
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(alert.title), {},
                                QMessageBox::NoButton, this);
    box->setObjectName("tooSoonAlert");
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.title));
    setPlainInformativeText(box, QString::fromStdString(alert.message));
    QPushButton* accept = nullptr;
    if (!alert.accept.empty()) {
        accept = box->addButton(QString::fromStdString(alert.accept), QMessageBox::AcceptRole);
    }
    QPushButton* cancel = box->addButton(QString::fromStdString(alert.cancel), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(accept ? accept : cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, accept] {
        m_state->answerTooSoon(accept && box->clickedButton() == accept);
    });
    m_tooSoonAlert = box;
    box->open();
}

void InstancePage::showDeleteConfirmation() {
    const std::optional<BackupManifest>& manifest = *m_state->confirmDelete;
    if (!manifest) {
        if (m_deleteConfirmation) m_deleteConfirmation->close();
        return;
    }
    if (m_deleteConfirmation) {
        return;
    }
    const InstancePageAlert alert = InstancePageAlert::deleteBackup(*manifest);
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(alert.title), {}, QMessageBox::NoButton,
                                this);
    box->setObjectName("deleteConfirmation");
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.title));
    setPlainInformativeText(box, QString::fromStdString(alert.message));
    QPushButton* remove = box->addButton(QString::fromStdString(alert.accept), QMessageBox::DestructiveRole);
    remove->setObjectName("confirmDelete");
    QPushButton* cancel = box->addButton(QString::fromStdString(alert.cancel), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this,
            [this, box, remove] { m_state->answerDelete(box->clickedButton() == remove); });
    m_deleteConfirmation = box;
    box->open();
}

void InstancePage::showScheduleSheet() {
    if (!*m_state->scheduling || m_scheduleSheet) {
        return;
    }
    m_scheduleSheet = new ScheduleSheet(m_model, m_instance, this);
    m_scheduleSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_scheduleSheet, &QDialog::finished, this, [this] { m_state->scheduling.set(false); });
    m_scheduleSheet->open();
}

void InstancePage::showSimulation() {
    const auto& outcome = *m_model.runService().presentedSimulation;
    if (!outcome || outcome->manifest.instance.id != m_instance.id || m_simulationSheet) {
        return;
    }
    // The sheet follows presentedSimulation itself and clears it when it closes.
    m_simulationSheet = new SimulationSheet(m_model, this);
    m_simulationSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_simulationSheet->open();
}

}  // namespace velto::ui
