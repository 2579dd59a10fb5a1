// The "Scheduled" box of an instance page: one line per one-off scheduled
// backup of the instance with its Remove button, and the note that Velto
// must be running then.
#pragma once

#include <functional>
#include <vector>

#include <QGroupBox>
#include <QPushButton>

#include <veltocore/instances/scheduled_run.hpp>

class QVBoxLayout;

namespace velto::ui {

class ScheduleBox final : public QGroupBox {
    Q_OBJECT
public:
    ScheduleBox(std::function<void(const ScheduledRun&)> remove, QWidget* parent = nullptr);

    // Hidden without runs.
    void setRuns(const std::vector<ScheduledRun>& runs);
    QList<QPushButton*> removeButtons() const;

private:
    std::function<void(const ScheduledRun&)> m_remove;
    QVBoxLayout* m_lines;
    std::vector<ScheduledRun> m_runs;
    bool m_shown = false;
};

}  // namespace velto::ui
