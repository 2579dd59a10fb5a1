// The live progress of an instance's latest run: its sections, counts, bytes
// and notes. Follows AppModel.runs for the instance itself, so the page only
// places it.
#pragma once

#include <QWidget>

#include <veltocore/engine/instance_config.hpp>

namespace velto {
class AppModel;
}

namespace velto::ui {

class RunPanel final : public QWidget {
    Q_OBJECT
public:
    RunPanel(AppModel& model, InstanceConfig instance, QWidget* parent = nullptr);

private:
    AppModel& m_model;
    InstanceConfig m_instance;
};

}  // namespace velto::ui
