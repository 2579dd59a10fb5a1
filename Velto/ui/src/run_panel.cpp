#include "run_panel.hpp"

#include <veltomodel/app_model.hpp>

namespace velto::ui {

RunPanel::RunPanel(AppModel& model, InstanceConfig instance, QWidget* parent)
    : QWidget(parent), m_model(model), m_instance(std::move(instance)) {
    hide();
}

}  // namespace velto::ui
