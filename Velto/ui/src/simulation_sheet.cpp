/*
 * Shows one simulation outcome, the run service's presentedSimulation, in a modal dialog: a tinted
 * headline with an icon, a description, six figure rows, a box of lines that need attention, and
 * buttons for the reports. The constructor builds the widgets once and then watches
 * presentedSimulation. present() refills every widget from SimulationSheetContent and refits the
 * height. done() clears presentedSimulation only when it still holds the outcome shown here.
 * m_closing is true only while done() clears that value, so the observer then leaves the closing
 * to done() and the result passed to it.
 */
#include "simulation_sheet.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>
#include <veltomodel/simulation_sheet_content.hpp>

#include "backup_list_section_line.hpp"
#include "instance_page_note.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"

namespace velto::ui {

SimulationSheet::SimulationSheet(AppModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName("simulationSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle("Simulation Result");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    m_headlineIcon = new QLabel(this);
    m_headline = plainLabel(QString(), {LabelKind::sheetTitle}, this);
    m_headline->setObjectName("simulationHeadline");
    m_headline->setWordWrap(true);
    headline->addWidget(m_headlineIcon, 0, Qt::AlignVCenter);
    headline->addWidget(m_headline, 1);
    stack->addLayout(headline);

    m_description = plainLabel(QString(), {LabelKind::secondary}, this);
    m_description->setObjectName("simulationDescription");
    m_description->setWordWrap(true);
    stack->addWidget(m_description);

    m_figures = new QGroupBox(this);
    m_figures->setMinimumHeight(220);
    auto* grid = new QGridLayout(m_figures);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    // Each label makes one row, numbered by the rows made so far (0 to 5 in this order); present()
    // fills the value labels by that same index.
    for (const char* label :
         {"Objects", "New or changed", "Removed", "Files to download", "API requests used", "Duration"}) {
        const int row = static_cast<int>(m_figureRows.size());
        auto* name = plainLabel(QString(label), m_figures);
        auto* value = plainLabel(QString(), m_figures);
        // Named after its row: "figure:Objects".
        value->setObjectName(QString("figure:") + label);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, row, 0);
        grid->addWidget(value, row, 1);
        m_figureRows.append(qMakePair(name, value));
    }
    // The stretch below the last row keeps the rows at the top when the box is taller than they
    // need.
    grid->setRowStretch(static_cast<int>(m_figureRows.size()), 1);
    stack->addWidget(m_figures);

    m_attention = new QGroupBox("Needs attention", this);
    m_attention->setObjectName("attentionBox");
    auto* attention = new QVBoxLayout(m_attention);
    attention->setSpacing(4);
    stack->addWidget(m_attention);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_openReport = new QPushButton("Open PDF Report", this);
    m_securityReport = new QPushButton("Security Report", this);
    m_reveal = new QPushButton("Show in Finder", this);
    m_done = new QPushButton("Done", this);
    m_openReport->setObjectName("openReport");
    m_securityReport->setObjectName("securityReport");
    m_reveal->setObjectName("revealReport");
    m_done->setObjectName("simulationDone");
    // Without auto-default, a focused report button does not take Return, so Return always reaches
    // Done, the default button.
    for (QPushButton* button : {m_openReport, m_securityReport, m_reveal}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    stack->addLayout(buttons);

    // Each button acts only while an outcome with that report is held; present() hides the buttons
    // whose report is absent.
    connect(m_openReport, &QPushButton::clicked, this, [this] {
        if (m_outcome && m_outcome->report) m_model.reportService().openFile(*m_outcome->report);
    });
    connect(m_securityReport, &QPushButton::clicked, this, [this] {
        if (m_outcome && m_outcome->securityReport) m_model.reportService().openFile(*m_outcome->securityReport);
    });
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_outcome && m_outcome->report) m_model.reportService().showItems({*m_outcome->report});
    });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);

    // The first outcome is shown whatever its instance; a later one replaces it only with a
    // different id and the same instance.
    m_observations.watch(m_model.runService().presentedSimulation, [this](const auto& presented) {
        if (!presented) {
            // Dropped elsewhere: nothing left to show.
            if (!m_closing && isVisible()) QDialog::done(QDialog::Rejected);
        } else if (!m_outcome || (presented->id != m_outcome->id &&
                                  presented->manifest.instance.id == m_outcome->manifest.instance.id)) {
            // A newer outcome of the same instance replaces this one; another
            // instance's waits for its own page.
            present(*presented);
        }
    });
    // An outcome that is already presented when the sheet is built is shown at once.
    if (const auto& presented = m_model.runService().presentedSimulation.get()) {
        present(*presented);
    }
}

// The outcome is stored first, as the buttons and done() go by m_outcome.
void SimulationSheet::present(const BackupRun::SimulationOutcome& outcome) {
    m_outcome = outcome;
    const SimulationSheetContent content = SimulationSheetContent::of(outcome);
    const Tint tint = tintOf(content.tone);
    m_headlineIcon->setPixmap(Symbols::pixmap(qt(content.symbol), 22, tint, devicePixelRatioF()));
    m_headline->setText(qt(content.headline));
    setTextTint(m_headline, tint);
    m_description->setText(qt(content.description));
    // Only the first min(6, figures) rows get text, and only each figure's second part is used,
    // since the row names come from the constructor. With 4 figures, "API requests used" and
    // "Duration" are not touched.
    for (qsizetype i = 0; i < m_figureRows.size() && i < static_cast<qsizetype>(content.figures.size()); ++i) {
        m_figureRows[i].second->setText(qt(content.figures[static_cast<std::size_t>(i)].second));
    }
    // The earlier lines are deleted first; a deleted widget leaves its layout, so the box then
    // holds only this outcome's lines.
    for (BackupListSectionLine* line : m_attention->findChildren<BackupListSectionLine*>(Qt::FindDirectChildrenOnly)) {
        delete line;
    }
    for (const SectionLine& line : content.needsAttention) {
        m_attention->layout()->addWidget(new BackupListSectionLine(line, m_attention));
    }
    // An empty box is hidden, so fitHeight() does not count its height.
    m_attention->setVisible(!content.needsAttention.empty());
    m_openReport->setVisible(content.hasReport);
    m_reveal->setVisible(content.hasReport);
    m_securityReport->setVisible(content.hasSecurityReport);
    fitHeight();
}

// The layout is activated first so it reflects the new texts and visibility. The width is fixed at
// kWidth (540). The height is what the layout needs at that width, since wrapped labels grow
// taller as they narrow, else the size hint's height.
void SimulationSheet::fitHeight() {
    QLayout* stack = layout();
    stack->activate();
    setFixedSize(kWidth, stack->hasHeightForWidth() ? stack->heightForWidth(kWidth) : sizeHint().height());
}

// When another outcome is presented by now, it is left in place for its own page and only this
// dialog closes.
void SimulationSheet::done(int result) {
    const auto& presented = m_model.runService().presentedSimulation.get();
    if (presented && m_outcome && presented->id == m_outcome->id) {
        m_closing = true;
        m_model.runService().presentedSimulation.set(std::nullopt);
        m_closing = false;
    }
    QDialog::done(result);
}

}  // namespace velto::ui
