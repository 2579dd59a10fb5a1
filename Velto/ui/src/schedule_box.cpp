#include "schedule_box.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <veltomodel/instance_page_schedule.hpp>

#include "instance_page_note.hpp"
#include "symbols.hpp"

namespace velto::ui {

ScheduleBox::ScheduleBox(std::function<void(const ScheduledRun&)> remove, QWidget* parent)
    : QGroupBox(InstancePageSchedule::kTitle, parent), m_remove(std::move(remove)) {
    setObjectName("scheduleBox");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(6);
    layout->addLayout(m_lines);
    auto* note = plainLabel(this, InstancePageSchedule::kNote);
    note->setFont(captionFont(font()));
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setWordWrap(true);
    layout->addWidget(note);
    hide();
}

void ScheduleBox::setRuns(const std::vector<ScheduledRun>& runs) {
    const bool same = m_shown && runs.size() == m_runs.size() &&
                      std::equal(runs.begin(), runs.end(), m_runs.begin(), [](const auto& a, const auto& b) {
                          return a.id == b.id && a.date == b.date;
                      });
    setVisible(!runs.empty());
    if (same) {
        return;
    }
    m_shown = true;
    m_runs = runs;
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ScheduledRun& run : runs) {
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(line);
        icon->setPixmap(Symbols::pixmap("clock", 16, Tint::secondary, devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(plainLabel(line, QString::fromStdString(InstancePageSchedule::lineText(run.date))), 1);
        auto* button = new QPushButton("Remove", line);
        button->setObjectName("removeSchedule");
        button->setFont(captionFont(font()));
        connect(button, &QPushButton::clicked, this, [this, run] {
            if (m_remove) m_remove(run);
        });
        row->addWidget(button);
        m_lines->addWidget(line);
    }
}

QList<QPushButton*> ScheduleBox::removeButtons() const { return findChildren<QPushButton*>("removeSchedule"); }

}  // namespace velto::ui
