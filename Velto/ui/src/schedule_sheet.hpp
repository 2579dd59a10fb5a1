// The sheet that schedules a one-off backup of an instance at a chosen
// moment. Opened with open(); closes itself after adding or on Cancel.
#pragma once

#include <QDialog>

#include <veltocore/instances/instance_config.hpp>

class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace velto {
class AppModel;
}

namespace velto::ui {

class ScheduleSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    ScheduleSheet(AppModel& model, InstanceConfig instance, QWidget* parent = nullptr);

    // Schedule: adds the run at the chosen moment, then closes.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& m_model;
    InstanceConfig m_instance;
    QLabel* m_title = nullptr;
    QDateTimeEdit* m_date = nullptr;
    QPushButton* m_schedule = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace velto::ui
