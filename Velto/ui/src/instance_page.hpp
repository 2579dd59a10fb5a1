// The detail page of one instance: its header, schedule box, backups and
// run panel. A fresh page is made for every selected instance, so nothing of
// one instance's page carries over to another's.
#pragma once

#include <functional>

#include <QWidget>

#include <veltocore/engine/instance_config.hpp>

namespace kelvar {
class ManagedConfig;
}
namespace velto {
class AppModel;
}

namespace velto::ui {

class InstancePage final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> edit;
        std::function<void()> setUp;  // browse-only pages
        // Opens the Backup Explorer on one backup of this instance.
        std::function<void(const std::string& backupID)> explore;
    };

    InstancePage(AppModel& model, InstanceConfig instance, bool browseOnly, Actions actions,
                 QWidget* parent = nullptr);

    const InstanceConfig& instance() const { return m_instance; }
    bool browseOnly() const { return m_browseOnly; }

private:
    AppModel& m_model;
    InstanceConfig m_instance;
    bool m_browseOnly;
    Actions m_actions;
};

}  // namespace velto::ui
