/*
 * Shows one instance's latest run as a panel of labels, a progress bar, a section list and
 * buttons, all created once in buildLayout and filled only by redraw. follow keeps m_run pointing
 * at the run the model holds for the instance id. It drops the old run's observations and watches
 * each field of the new one. A status change redraws at once through the coalescer's flush; every
 * other change only requests a redraw, so bursts of progress fold into one redraw per interval.
 * redraw derives every text and visibility from RunPanelContent::of(*m_run), and elideNote then
 * cuts the note to the width, again after each resize.
 */
#include "run_panel.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <veltocore/archive/backup_format.hpp>
#include <veltomodel/app_model.hpp>
#include <veltomodel/run_panel_content.hpp>

#include "backup_list_section_line.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

// The bar's range is 0 to kBarSteps, so a fraction from the content maps to a step; for example
// 0.4567 gives 456, because the cast truncates.
constexpr int kBarSteps = 1000;

// Labels start empty because redraw sets every text; wrapping is on unless the caller asks for one
// line, as the time label beside the title does.
QLabel* panelLabel(QWidget* parent, const char* name, std::initializer_list<LabelKind> kinds, bool wrap = true) {
    QLabel* label = plainLabel(QString(), kinds, parent);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    return label;
}

// Auto-default is off, so focusing one of these buttons never makes it the default button that
// Return would press.
QPushButton* smallButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    setLabelKind(button, LabelKind::caption);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The coalescer is built in the initializer list with this panel as its timer's owner, and its
// redraw calls redraw().
RunPanel::RunPanel(AppModel& model, InstanceConfig instance, QWidget* parent)
    : QWidget(parent), m_model(model), m_instance(std::move(instance)), m_coalescer(this, [this] { redraw(); }) {
    // The layout must exist before follow runs, since follow collapses the section list and
    // flushes a redraw that touches every widget.
    buildLayout();
    m_modelObservations.watch(m_model.runService().runs, [this](const auto&) { follow(); });
    follow();
    // With no run at start, follow returns early because the null pointer equals the null m_run,
    // so nothing has redrawn yet; this flush runs redraw, which hides the panel.
    if (!m_run) {
        m_coalescer.flush();
    }
}

RunPanel::~RunPanel() = default;

void RunPanel::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_box = new QGroupBox(this);
    outer->addWidget(m_box);
    auto* rows = new QVBoxLayout(m_box);
    rows->setSpacing(10);
    using enum LabelKind;

    auto* titleLine = new QHBoxLayout;
    m_title = panelLabel(m_box, "runTitle", {boxTitle});
    m_time = panelLabel(m_box, "runTime", {caption, secondary}, false);
    titleLine->addWidget(m_title, 1);
    titleLine->addWidget(m_time, 0, Qt::AlignVCenter | Qt::AlignRight);
    rows->addLayout(titleLine);

    // The bar, current section and file count share one container so redraw can hide them together
    // with showsProgress.
    m_progress = new QWidget(m_box);
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    m_bar = new QProgressBar(m_progress);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    m_bar->setObjectName("runProgress");
    m_current = panelLabel(m_progress, "runCurrent", {callout});
    m_files = panelLabel(m_progress, "runFiles", {caption, secondary});
    progress->addWidget(m_bar);
    progress->addWidget(m_current);
    progress->addWidget(m_files);
    rows->addWidget(m_progress);

    m_skip = panelLabel(m_box, "runSkip", {callout, secondary});
    rows->addWidget(m_skip);

    m_failureBlock = new QWidget(m_box);
    auto* failure = new QVBoxLayout(m_failureBlock);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(4);
    m_failure = panelLabel(m_failureBlock, "runFailure", {error});
    // Making the failure text selectable lets the user copy the error message.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_keptData = panelLabel(m_failureBlock, "runKeptData", {caption, secondary});
    // The kept-data note's text is fixed here; redraw only toggles its visibility from
    // content.keptDataNote.
    m_keptData->setText(qt(std::string(RunPanelContent::kKeptDataNote)));
    failure->addWidget(m_failure);
    failure->addWidget(m_keptData);
    rows->addWidget(m_failureBlock);

    m_sections = new QWidget(m_box);
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(4);
    m_sectionsToggle = new QToolButton(m_sections);
    m_sectionsToggle->setObjectName("runSectionsToggle");
    m_sectionsToggle->setAutoRaise(true);
    m_sectionsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sectionsToggle->setArrowType(Qt::RightArrow);
    m_sectionList = new QWidget(m_sections);
    m_sectionList->setObjectName("runSectionList");
    m_sectionLines = new QVBoxLayout(m_sectionList);
    // The 18-pixel left margin indents the section lines under the disclosure toggle.
    m_sectionLines->setContentsMargins(18, 0, 0, 0);
    m_sectionLines->setSpacing(3);
    m_sectionList->hide();
    // The list starts hidden with a right arrow, and clicking flips it through
    // setSectionsExpanded, which keeps the flag, the arrow and the visibility in step.
    connect(m_sectionsToggle, &QToolButton::clicked, this, [this] { setSectionsExpanded(!m_sectionsExpanded); });
    sections->addWidget(m_sectionsToggle, 0, Qt::AlignLeft);
    sections->addWidget(m_sectionList);
    rows->addWidget(m_sections);

    m_note = panelLabel(m_box, "runNote", {caption, secondary});
    rows->addWidget(m_note);

    m_buttons = new QWidget(m_box);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    m_showResult = smallButton("Show Result", "showResult", m_buttons);
    m_backupReport = smallButton("Backup Report", "backupReport", m_buttons);
    m_securityReport = smallButton("Security Report", "securityReport", m_buttons);
    buttons->addWidget(m_showResult);
    buttons->addWidget(m_backupReport);
    buttons->addWidget(m_securityReport);
    buttons->addStretch(1);
    rows->addWidget(m_buttons);
    connect(m_showResult, &QPushButton::clicked, this, [this] {
        // The simulation is presented only when there is a run and its simulation pointer is
        // non-null; otherwise the click does nothing.
        if (m_run && m_run->simulation.get()) {
            m_model.runService().presentedSimulation.set(m_run->simulation.get());
        }
    });
    connect(m_backupReport, &QPushButton::clicked, this, [this] { openReport(BackupFormat::reportFile.data()); });
    connect(m_securityReport, &QPushButton::clicked, this,
            [this] { openReport(BackupFormat::securityReportFile.data()); });
}

// Runs whenever the model's run list changes, but compares shared_ptr identity, so a list change
// that leaves this instance's run object the same costs nothing.
void RunPanel::follow() {
    std::shared_ptr<BackupRun> current = m_model.runService().run(m_instance.id);
    if (current == m_run) {
        return;
    }
    // The old run's observations are cleared before m_run is replaced, so its later changes no
    // longer reach the coalescer.
    m_runObservations.clear();
    m_run = std::move(current);
    // A new run, or no run, always starts with the finished-section list collapsed.
    setSectionsExpanded(false);
    if (m_run) {
        BackupRun& run = *m_run;
        // A request only starts the single-shot 50 ms timer when it is not already running, so a
        // thousand progress events within one second produce about twenty redraws from requests.
        const auto later = [this](const auto&) { m_coalescer.request(); };
        // A new status is shown at once; the stream of progress is folded.
        m_runObservations.watch(run.status, [this](const auto&) { m_coalescer.flush(); });
        m_runObservations.watch(run.simulation, later);
        m_runObservations.watch(run.reportsReady, later);
        m_runObservations.watch(run.resumed, later);
        m_runObservations.watch(run.sections, later);
        m_runObservations.watch(run.summaries, later);
        m_runObservations.watch(run.current, later);
        m_runObservations.watch(run.progress, later);
        m_runObservations.watch(run.bytesExpected, later);
        m_runObservations.watch(run.bytesDone, later);
        m_runObservations.watch(run.notes, later);
        m_runObservations.watch(run.keptFetchedData, later);
    }
    // The redraw is immediate here, also when the run became null, so a vanished run hides the
    // panel at once.
    m_coalescer.flush();
}

void RunPanel::setSectionsExpanded(bool expanded) {
    m_sectionsExpanded = expanded;
    m_sectionsToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_sectionList->setVisible(expanded);
}

void RunPanel::redraw() {
    // The panel is visible exactly while a run exists; the header's page only places it.
    setVisible(m_run != nullptr);
    if (!m_run) {
        return;
    }
    const RunPanelContent content = RunPanelContent::of(*m_run);
    m_title->setText(qt(content.title));
    m_time->setText(qt(content.time));

    m_progress->setVisible(content.showsProgress);
    m_bar->setValue(static_cast<int>(content.fraction * kBarSteps));
    m_current->setVisible(content.currentSection.has_value());
    // value_or("") clears text left over from an earlier state when the content has no value.
    m_current->setText(qt(content.currentSection.value_or("")));
    m_files->setVisible(content.files.has_value());
    m_files->setText(qt(content.files.value_or("")));

    m_skip->setVisible(content.skipReason.has_value());
    m_skip->setText(qt(content.skipReason.value_or("")));
    m_failureBlock->setVisible(content.failure.has_value());
    m_failure->setText(qt(content.failure.value_or("")));
    m_keptData->setVisible(content.keptDataNote);

    // An empty sections title hides the whole disclosure, toggle included.
    m_sections->setVisible(!content.sectionsTitle.empty());
    m_sectionsToggle->setText(qt(content.sectionsTitle));
    // takeAt(0) repeats until the layout is empty, deleting each line widget and its layout item;
    // the lines are then rebuilt from content.sections, so every redraw shows the current
    // sections.
    while (QLayoutItem* item = m_sectionLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SectionLine& line : content.sections) {
        m_sectionLines->addWidget(new BackupListSectionLine(line, m_sectionList));
    }

    // The full note is kept in m_noteText and as the tooltip, because the label holds only the cut
    // text and elideNote must cut again from the full text on each resize.
    m_noteText = qt(content.lastNote.value_or(""));
    m_note->setVisible(content.lastNote.has_value());
    setPlainToolTip(m_note, m_noteText);
    elideNote();

    using Buttons = RunPanelContent::Buttons;
    // Buttons::none hides the whole row; showResult shows only Show Result; reports shows the two
    // report buttons.
    m_buttons->setVisible(content.buttons != Buttons::none);
    m_showResult->setVisible(content.buttons == Buttons::showResult);
    m_backupReport->setVisible(content.buttons == Buttons::reports);
    m_securityReport->setVisible(content.buttons == Buttons::reports);
}

void RunPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The note's cut depends on the label's width, so it is redone after every resize.
    elideNote();
}

void RunPanel::elideNote() {
    // Before the label has been laid out its width is 0, so the box's content width stands in.
    const int width = m_note->width() > 0 ? m_note->width() : m_box->contentsRect().width();
    QTextLayout layout(m_noteText, m_note->font());
    layout.beginLayout();
    QString shown;
    // Lays the text out in lines of that width with the label's font, keeping at most two. When
    // the text runs on past the second line, that line is replaced by all remaining text elided
    // with an ellipsis to the width. A note that wraps to four lines shows line one whole plus one
    // elided line; a note that fits in two is shown unchanged.
    for (int line = 0; line < 2; ++line) {
        QTextLine text = layout.createLine();
        if (!text.isValid()) {
            break;
        }
        text.setLineWidth(width);
        const QString part = m_noteText.mid(text.textStart(), text.textLength());
        // Only the second line is elided, and only when text remains after its end.
        const bool last = line == 1 && text.textStart() + text.textLength() < m_noteText.size();
        shown += last ? m_note->fontMetrics().elidedText(m_noteText.mid(text.textStart()), Qt::ElideRight, width)
                      : part;
    }
    layout.endLayout();
    m_note->setText(shown);
}

void RunPanel::openReport(const char* name) {
    // A report needs the run's status to carry a manifest, since its backupID names the backup
    // whose report opens.
    if (!m_run || !m_run->status->manifest) {
        return;
    }
    m_model.reportService().openReport(name, m_run->status->manifest->backupID, m_instance);
}

}  // namespace velto::ui
