#include "instance_page.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>

namespace velto::ui {

InstancePage::InstancePage(AppModel& model, InstanceConfig instance, bool browseOnly, Actions actions,
                           QWidget* parent)
    : QWidget(parent), m_model(model), m_instance(std::move(instance)), m_browseOnly(browseOnly),
      m_actions(std::move(actions)) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromStdString(m_instance.name), this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName("instanceTitle");
    layout->addWidget(title);
    layout->addStretch(1);
}

}  // namespace velto::ui
