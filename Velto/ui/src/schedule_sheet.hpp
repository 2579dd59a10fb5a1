// The sheet that schedules a one-off backup of an instance at a chosen
// moment. Opened with open(); closes itself after adding or on Cancel.
#pragma once

#include <QDialog>

#include <veltocore/engine/instance_config.hpp>

namespace velto {
class AppModel;
}

namespace velto::ui {

class ScheduleSheet final : public QDialog {
    Q_OBJECT
public:
    ScheduleSheet(AppModel& model, InstanceConfig instance, QWidget* parent = nullptr);

private:
    AppModel& m_model;
    InstanceConfig m_instance;
};

}  // namespace velto::ui
