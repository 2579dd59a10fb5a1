// The sheet that adds a Jamf Pro instance, edits a user's own one, or sets up
// one found in the backup folder. Stores nothing until its save succeeds.
#pragma once

#include <optional>

#include <QDialog>

#include <veltocore/engine/instance_config.hpp>

namespace velto {
class AppModel;
}

namespace velto::ui {

class InstanceEditor final : public QDialog {
    Q_OBJECT
public:
    // `instance`: the user instance to edit; `prefill`: values of an instance
    // found in the backup folder; neither: a new instance.
    InstanceEditor(AppModel& model, std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill,
                   QWidget* parent = nullptr);

private:
    AppModel& m_model;
    std::optional<InstanceConfig> m_instance;
    std::optional<InstanceConfig> m_prefill;
};

}  // namespace velto::ui
