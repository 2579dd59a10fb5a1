// The Network tab of the settings window: parallel requests, the request
// rate and parallel downloads. refresh() draws it again after any change.
// Main thread only.
#pragma once

#include <QWidget>

#include <veltomodel/settings_network.hpp>

namespace dormik {
class ManagedSettingBadge;
}

namespace velto::ui {

class SettingsStepperBox;

class SettingsNetworkTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsNetworkTab(NetworkSettings settings, QWidget* parent = nullptr);

    void refresh();

private:
    NetworkSettings m_settings;
    SettingsStepperBox* m_requests = nullptr;
    dormik::ManagedSettingBadge* m_requestsBadge = nullptr;
    SettingsStepperBox* m_rate = nullptr;
    dormik::ManagedSettingBadge* m_rateBadge = nullptr;
    SettingsStepperBox* m_downloads = nullptr;
    dormik::ManagedSettingBadge* m_downloadsBadge = nullptr;
};

}  // namespace velto::ui
