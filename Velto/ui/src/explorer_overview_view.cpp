/*
 * Builds the explorer's overview page inside a frameless scroll area whose inner layout holds one
 * content widget at a time. Each call to show deletes the previous content widget and builds a new
 * one from the given ExplorerOverview. The new widget holds an optional locked notice, a "Backup"
 * group of label and value rows, a "Needs attention" group that appears only when there are lines,
 * and a "Reports" group whose buttons pass the report's file to the callback given to the
 * constructor.
 */
#include "explorer_overview_view.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

Tint tintOf(ExplorerOverview::SectionLine::Colour colour) {
    switch (colour) {
        case ExplorerOverview::SectionLine::Colour::green: return Tint::green;
        case ExplorerOverview::SectionLine::Colour::orange: return Tint::orange;
        case ExplorerOverview::SectionLine::Colour::red: return Tint::red;
        // The secondary colour breaks out to the shared return below, and so does any value the
        // switch does not list.
        case ExplorerOverview::SectionLine::Colour::secondary: break;
    }
    return Tint::secondary;
}

}  // namespace

ExplorerOverviewView::ExplorerOverviewView(std::function<void(const std::string&)> openReport, QWidget* parent)
    : QWidget(parent), m_openReport(std::move(openReport)) {
    setObjectName("explorerOverview");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A resizable widget is kept as wide as the viewport, so the word-wrapped labels below wrap to
    // the window's width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    m_layout = new QVBoxLayout(inner);
    m_layout->setContentsMargins(20, 16, 20, 16);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

void ExplorerOverviewView::show(const ExplorerOverview& overview) {
    // On the first call m_content is null, and deleting null does nothing.
    delete m_content;
    // Built without a parent; it is added to the scrolled layout only at the end, after every
    // group is in place.
    m_content = new QWidget;
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    if (overview.locked) {
        auto* notice = new QWidget(m_content);
        auto* row = new QHBoxLayout(notice);
        auto* icon = new QLabel(notice);
        icon->setPixmap(Symbols::pixmap("lock.fill", 16, Tint::secondary, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = plainLabel(std::string(ExplorerOverview::kLockedNotice), notice);
        text->setObjectName("lockedNotice");
        text->setWordWrap(true);
        row->addWidget(text, 1);
        layout->addWidget(notice);
    }

    auto* backup = new QGroupBox("Backup", m_content);
    auto* facts = new QFormLayout(backup);
    for (const ExplorerOverview::Fact& fact : overview.backup) {
        auto* value = plainLabel(fact.value, backup);
        value->setWordWrap(true);
        // Only the values can be selected, so a user can copy a fact without also copying its
        // label.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addRow(plainLabel(fact.label, backup), value);
    }
    layout->addWidget(backup);

    if (!overview.needsAttention.empty()) {
        auto* attention = new QGroupBox("Needs attention", m_content);
        attention->setObjectName("needsAttention");
        auto* lines = new QVBoxLayout(attention);
        for (const ExplorerOverview::SectionLine& line : overview.needsAttention) {
            auto* row = new QWidget(attention);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            icon->setPixmap(Symbols::pixmap(QString::fromStdString(line.symbol), 16, tintOf(line.colour),
                                            devicePixelRatioF()));
            icon->setFixedWidth(16);
            rowLayout->addWidget(icon, 0, Qt::AlignTop);
            // Both wrap: a narrow window shows the whole line on more lines.
            auto* title = plainLabel(line.title, row);
            title->setWordWrap(true);
            title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            rowLayout->addWidget(title, 0);
            auto* detail = plainLabel(QString::fromStdString(line.detail), {LabelKind::secondary}, row);
            detail->setWordWrap(true);
            detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            rowLayout->addWidget(detail, 1);
            // The help text is set on the whole row, so hovering the icon, the title or the detail
            // shows it.
            setPlainToolTip(row, line.help);
            lines->addWidget(row);
        }
        layout->addWidget(attention);
    }

    auto* reports = new QGroupBox("Reports", m_content);
    auto* buttons = new QHBoxLayout(reports);
    for (const ExplorerOverview::ReportButton& report : overview.reports) {
        auto* button = new QPushButton(QString::fromStdString(report.title), reports);
        button->setObjectName("reportButton");
        button->setEnabled(report.enabled);
        // The file name is copied into the lambda, so the button keeps working after the overview
        // it came from is gone.
        connect(button, &QPushButton::clicked, this, [this, file = report.file] { m_openReport(file); });
        buttons->addWidget(button);
    }
    // The stretch keeps the report buttons packed to the left.
    buttons->addStretch(1);
    layout->addWidget(reports);
    // This keeps the groups at the top when the content is shorter than the viewport.
    layout->addStretch(1);
    m_layout->addWidget(m_content);
}

}  // namespace velto::ui
