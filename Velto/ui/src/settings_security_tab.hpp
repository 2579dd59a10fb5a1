// The Security tab of the settings window: encryption (never editable here),
// the organisation keys on this machine and the key files refused, the
// managed configuration's state and where client secrets are kept. The key
// list is read when the tab is shown and by "Refresh"; everything else
// follows refresh(). Main thread only.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include <veltomodel/settings_security.hpp>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace dormik {
class ManagedSettingBadge;
class SymbolLabel;
}  // namespace dormik

namespace velto::ui {

class SettingsSecurityTab : public QWidget {
    Q_OBJECT
public:
    SettingsSecurityTab(SecuritySettings settings, QWidget* parent = nullptr);

    // Draws the tab again from the settings, the last key list and these
    // warnings and instances of the model.
    void refresh(const std::vector<std::string>& warnings, const std::vector<InstanceConfig>& instances);
    // Reads the organisation keys again, as "Refresh" does.
    void refreshKeys();

    const std::vector<std::string>& keyIDs() const { return m_keyIDs; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void drawEncryption();
    void drawKeys();

    SecuritySettings m_settings;
    std::vector<std::string> m_keyIDs;
    std::vector<std::string> m_refusedKeyFiles;
    QCheckBox* m_encrypt = nullptr;
    dormik::ManagedSettingBadge* m_encryptBadge = nullptr;
    QLabel* m_encryptionNote = nullptr;
    dormik::SymbolLabel* m_missingKey = nullptr;
    QWidget* m_keys = nullptr;
    QVBoxLayout* m_keysLayout = nullptr;
    QWidget* m_managed = nullptr;
    QVBoxLayout* m_managedLayout = nullptr;
};

}  // namespace velto::ui
