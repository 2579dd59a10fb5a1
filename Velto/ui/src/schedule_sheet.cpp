#include "schedule_sheet.hpp"

#include <veltomodel/app_model.hpp>

namespace velto::ui {

ScheduleSheet::ScheduleSheet(AppModel& model, InstanceConfig instance, QWidget* parent)
    : QDialog(parent), m_model(model), m_instance(std::move(instance)) {
    setWindowModality(Qt::WindowModal);
}

}  // namespace velto::ui
