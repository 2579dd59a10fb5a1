#include "simulation_sheet.hpp"

#include <veltomodel/app_model.hpp>

namespace velto::ui {

SimulationSheet::SimulationSheet(AppModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowModality(Qt::WindowModal);
}

}  // namespace velto::ui
