// The outcome of a simulation: what a backup would fetch and write, with its
// reports. Shown while AppModel.presentedSimulation holds a value; closing
// it sets that back to none.
#pragma once

#include <QDialog>

namespace velto {
class AppModel;
}

namespace velto::ui {

class SimulationSheet final : public QDialog {
    Q_OBJECT
public:
    explicit SimulationSheet(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& m_model;
};

}  // namespace velto::ui
