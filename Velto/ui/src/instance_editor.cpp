#include "instance_editor.hpp"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>

namespace velto::ui {

InstanceEditor::InstanceEditor(AppModel& model, std::optional<InstanceConfig> instance,
                               std::optional<InstanceConfig> prefill, QWidget* parent)
    : QDialog(parent), m_model(model), m_instance(std::move(instance)), m_prefill(std::move(prefill)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_instance ? "Edit Jamf Pro Instance" : "Add Jamf Pro Instance");
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace velto::ui
