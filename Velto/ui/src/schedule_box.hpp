// The "Scheduled" box of an instance page: one line per one-off scheduled
// backup of the instance with its Remove button, and the note that Velto
// must be running then.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QGroupBox>
#include <QPushButton>

#include <veltocore/instances/scheduled_run.hpp>
#include <veltomodel/instance_page_content.hpp>

class QVBoxLayout;

namespace velto::ui {

class ScheduleBox final : public QGroupBox {
    Q_OBJECT
public:
    ScheduleBox(std::function<void(const ScheduledRun&)> remove, QWidget* parent = nullptr);

    // Hidden without lines.
    void setLines(const std::vector<InstancePageContent::ScheduleLine>& lines);

private:
    std::function<void(const ScheduledRun&)> m_remove;
    QVBoxLayout* m_lines;
    std::optional<std::vector<InstancePageContent::ScheduleLine>> m_shown;
};

}  // namespace velto::ui
