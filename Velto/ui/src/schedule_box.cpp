/*
 * Lists an instance's one-off scheduled runs, each row holding a clock icon, the line's text and a
 * Remove button. A button passes its own row's ScheduledRun to the remove callback given at
 * construction. setLines hides the box while there are no lines and rebuilds the rows only when
 * the lines differ from those last shown.
 */
#include "schedule_box.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <veltomodel/instance_page_schedule.hpp>

#include "kit/label_kind.hpp"
#include "symbols.hpp"

namespace velto::ui {

// The box starts hidden; the first setLines with lines shows it. The rows go into m_lines, above
// the note.
ScheduleBox::ScheduleBox(std::function<void(const ScheduledRun&)> remove, QWidget* parent)
    : QGroupBox(InstancePageSchedule::kTitle, parent), m_remove(std::move(remove)) {
    setObjectName("scheduleBox");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(6);
    layout->addLayout(m_lines);
    auto* note = plainLabel(InstancePageSchedule::kNote, {LabelKind::caption, LabelKind::secondary}, this);
    note->setWordWrap(true);
    layout->addWidget(note);
    hide();
}

void ScheduleBox::setLines(const std::vector<InstancePageContent::ScheduleLine>& lines) {
    // Visibility is set before the comparison, so it stays right even when the rows are not
    // rebuilt.
    setVisible(!lines.empty());
    // m_shown starts as an empty optional, which never equals a vector, so the first call always
    // stores its lines, even an empty list.
    if (lines == m_shown) {
        return;
    }
    m_shown = lines;
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const InstancePageContent::ScheduleLine& shown : lines) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(line);
        icon->setPixmap(Symbols::pixmap("clock", 16, Tint::secondary, devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(plainLabel(shown.text, line), 1);
        auto* button = new QPushButton("Remove", line);
        button->setObjectName("removeSchedule");
        setLabelKind(button, LabelKind::caption);
        // The run is captured by value, so the button still removes its own run after m_shown
        // changes; an empty callback makes the click do nothing.
        connect(button, &QPushButton::clicked, this, [this, run = shown.run] {
            if (m_remove) m_remove(run);
        });
        row->addWidget(button);
        m_lines->addWidget(line);
    }
}

}  // namespace velto::ui
