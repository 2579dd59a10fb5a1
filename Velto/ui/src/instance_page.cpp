/*
 * Shows one instance: the toolbar, header, notes, run panel, schedules and backup list, all drawn
 * from an InstancePageState. Changes in the state, the run service, the instance service, the
 * settings config and a clock all lead to refresh. refresh builds a fresh InstancePageContent and
 * pushes it into every child. Alerts, the schedule sheet and the simulation sheet follow their own
 * observables, with one of each open at a time. The destructor removes every observer before the
 * page goes.
 */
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

#include <veltomodel/app_model.hpp>

#include "backup_list.hpp"
#include "instance_header.hpp"
#include "instance_page_note.hpp"
#include "kit/alert.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "run_panel.hpp"
#include "schedule_box.hpp"
#include "schedule_sheet.hpp"
#include "simulation_sheet.hpp"
#include "symbols.hpp"

namespace velto::ui {

// Gives each toolbar item its action's object name. The empty string is returned only for a value
// outside the listed kinds.
const char* InstancePage::objectNameOf(ItemKind kind) {
    switch (kind) {
        case ItemKind::pause: return "pause";
        case ItemKind::resume: return "resume";
        case ItemKind::stop: return "stop";
        case ItemKind::backUpNow: return "backUpNow";
        case ItemKind::simulate: return "simulate";
        case ItemKind::explore: return "explore";
        case ItemKind::schedule: return "schedule";
        case ItemKind::showInFinder: return "showInFinder";
    }
    return "";
}

InstancePage::InstancePage(AppModel& model, InstanceConfig instance, bool browseOnly, Actions actions,
                           QWidget* parent)
    : QWidget(parent), m_model(model), m_instance(std::move(instance)), m_browseOnly(browseOnly),
      m_actions(std::move(actions)) {
    setObjectName("instancePage");
    // The state is told only whether a setUp action exists; the page keeps the action and calls it
    // itself.
    m_state = std::make_unique<InstancePageState>(m_model, m_instance, m_browseOnly, bool(m_actions.setUp));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolbar();
    outer->addWidget(m_toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("instancePageScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With a resizable widget and no horizontal bar, the content takes the viewport's width, so
    // long text wraps instead of scrolling sideways.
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
    // There are always two encryption note slots. refresh fills as many as the content has and
    // clears the rest.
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
    m_scheduleBox = new ScheduleBox([this](const ScheduledRun& run) { m_model.runService().removeSchedule(run); }, content);
    column->addWidget(m_scheduleBox);
    // BackupList asks this factory for each row's actions. Each lambda holds its backup id by
    // value, so a row always acts on its own backup.
    m_backupList = new BackupList(
        [this](const std::string& backupID) {
            BackupListRow::Actions row;
            row.explore = [this, backupID] { explore(backupID); };
            row.report = [this, backupID](const std::string& name) { m_model.reportService().openReport(name, backupID, m_instance); };
            row.reveal = [this, backupID] { m_model.reportService().showItems({m_state->backupFolder(backupID)}); };
            row.remove = [this, backupID] { m_state->askDelete(backupID); };
            return row;
        },
        content);
    column->addWidget(m_backupList);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Most observables simply redraw. tooSoon, confirmDelete, scheduling and presentedSimulation
    // open or close dialogs instead, and runs re-selects which run the page follows.
    const auto redraw = [this](const auto&) { refresh(); };
    m_observations.watch(m_state->backups, redraw);
    m_observations.watch(m_state->interrupted, redraw);
    m_observations.watch(m_state->continued, redraw);
    m_observations.watch(m_state->diskUsage, redraw);
    m_observations.watch(m_state->lock, redraw);
    m_observations.watch(m_state->locked, redraw);
    m_observations.watch(m_state->tooSoon, [this](const auto&) { showTooSoon(); });
    m_observations.watch(m_state->confirmDelete, [this](const auto&) { showDeleteConfirmation(); });
    m_observations.watch(m_state->scheduling, [this](const auto&) { showScheduleSheet(); });
    m_observations.watch(m_model.runService().schedule, redraw);
    m_observations.watch(m_model.runService().runs, [this](const auto&) { watchRun(); });
    m_observations.watch(m_model.runService().presentedSimulation, [this](const auto&) { showSimulation(); });
    // After the state's own observer: it asks for the secret again first.
    m_observations.watch(m_model.instanceService().instances, [this](const auto&) { refresh(); });
    // The change is posted as a queued call rather than redrawing at once. Both QPointer checks
    // make a change reported after the page is deleted do nothing.
    const auto configCallback = m_model.settings().config().onChange([page = QPointer<InstancePage>(this)] {
        if (page) {
            QMetaObject::invokeMethod(page, [page] { if (page) page->refresh(); }, Qt::QueuedConnection);
        }
    });
    // The removal is registered with the observations, so it runs when they are cleared in the
    // destructor.
    m_observations.add([this, configCallback] { m_model.settings().config().removeOnChange(configCallback); });
    // "Last backup … ago" and the next allowed time move on while the page stays open.
    auto* clock = new QTimer(this);
    clock->setObjectName("relativeTimes");
    clock->setInterval(kRelativeTimeRefresh);
    connect(clock, &QTimer::timeout, this, &InstancePage::refresh);
    clock->start();
    // watchRun picks up a run already under way and does the first refresh. showSimulation opens a
    // sheet if a simulation for this instance is already presented.
    watchRun();
    showSimulation();
}

InstancePage::~InstancePage() {
    // Observations are cleared first so that no callback reaches a page being destroyed. The run
    // observer is separate from m_observations and is removed on its own.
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
        // One action per toolbar item, stored by kind; refresh later shows only the ones that
        // content.toolbar lists.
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
    lines->addWidget(plainLabel(Box::kHeadline, {LabelKind::headline}, box));
    auto* text = plainLabel(Box::kText, {LabelKind::secondary}, box);
    text->setWordWrap(true);
    lines->addWidget(text);
    m_setUp = new QPushButton(Box::kSetUp, box);
    m_setUp->setObjectName("setUpBackups");
    connect(m_setUp, &QPushButton::clicked, this, [this] {
        if (m_actions.setUp) m_actions.setUp();
    });
    lines->addSpacing(4);
    lines->addWidget(m_setUp, 0, Qt::AlignLeft);
    row->addLayout(lines, 1);
    // Hidden until refresh finds a browseOnlyBox in the content.
    box->hide();
    return box;
}

void InstancePage::trigger(ItemKind kind) {
    // Explore is handled here because it uses the page's explore action; every other kind goes to
    // the state. With no newest target, Explore does nothing.
    if (kind != ItemKind::explore) {
        m_state->perform(kind);
    } else if (const std::optional<ExplorerTarget> newest = m_state->newestTarget()) {
        if (m_actions.explore) m_actions.explore(*newest);
    }
}

void InstancePage::explore(const std::string& backupID) {
    if (m_actions.explore) m_actions.explore(m_state->exploreTarget(backupID));
}

void InstancePage::watchRun() {
    std::shared_ptr<BackupRun> run = m_state->run();
    // The status observer moves only when the followed run object changes. A runs notification
    // that keeps the same run leaves the existing observer in place, so a run's status is never
    // observed twice.
    if (run != m_run) {
        if (m_run) m_run->status.unobserve(m_runObserver);
        m_run = std::move(run);
        if (m_run) m_runObserver = m_run->status.observe([this](const auto&) { refresh(); });
    }
    refresh();
}

void InstancePage::refresh() {
    const InstancePageContent content = m_state->content();
    m_header->setContent(content.header);
    m_viewOnly->setNote(content.viewOnlyNote);
    m_browseBox->setVisible(content.browseOnlyBox.has_value());
    m_setUp->setVisible(content.browseOnlyBox && content.browseOnlyBox->offersSetUp);
    m_lockNote->setNote(content.lockNote);
    for (std::size_t i = 0; i < 2; ++i) {
        // For example, one encryption note fills slot 0 and passes nullopt to slot 1.
        m_encryption[i]->setNote(i < content.encryptionNotes.size() ? std::optional(content.encryptionNotes[i])
                                                                    : std::nullopt);
    }
    m_interrupted->setNote(content.interruptedNote);
    m_scheduleBox->setLines(content.schedules);
    m_backupList->setRows(content.backups);
    for (const auto& [kind, action] : m_items) {
        const auto shown = std::find_if(content.toolbar.begin(), content.toolbar.end(),
                                        [kind](const auto& item) { return item.kind == kind; });
        // An item missing from content.toolbar is hidden and disabled. An item that is present is
        // enabled according to its own flag.
        action->setVisible(shown != content.toolbar.end());
        action->setEnabled(shown != content.toolbar.end() && shown->enabled);
    }
}

void InstancePage::showTooSoon() {
    followAlert(m_state->tooSoonAlert(), m_tooSoonAlert, "tooSoonAlert",
                [this](bool accepted) { m_state->answerTooSoon(accepted); });
}

void InstancePage::showDeleteConfirmation() {
    followAlert(m_state->deleteAlert(), m_deleteConfirmation, "deleteConfirmation",
                [this](bool accepted) { m_state->answerDelete(accepted); });
}

void InstancePage::followAlert(const std::optional<InstancePageAlert>& alert, QPointer<QMessageBox>& shown,
                               const char* name, std::function<void(bool accepted)> answered) {
    // With no alert, a box still showing is closed. An alert that arrives while a box shows leaves
    // that box as it is, so repeated notifications don't stack boxes. The QPointer becomes null
    // once the box is deleted, which allows the next alert to open a new box.
    if (!alert) {
        if (shown) shown->close();
        return;
    }
    if (shown) {
        return;
    }
    Alert box = Alert::of(*alert);
    box.objectName = name;
    shown = box.open(this, std::move(answered));
}

void InstancePage::showScheduleSheet() {
    // Opens only while scheduling is true and no sheet exists. Closing the sheet sets scheduling
    // back to false, which comes back here and returns early.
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
    // Only a simulation of this instance opens a sheet, and only when none is open; pages of other
    // instances ignore it.
    if (!outcome || outcome->manifest.instance.id != m_instance.id || m_simulationSheet) {
        return;
    }
    // The sheet follows presentedSimulation itself and clears it when it closes.
    m_simulationSheet = new SimulationSheet(m_model, this);
    m_simulationSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_simulationSheet->open();
}

}  // namespace velto::ui
