/*
 * Builds the four tabs, each over its own settings view of the model, inside a fixed-size tab
 * widget. It subscribes to config changes and to the instance service's managed warnings and
 * instances. Any of these calls refresh(), which redraws every tab; the Security tab gets the
 * model's current warnings and instances. The destructor removes the three subscriptions it added.
 */
#include "settings_window.hpp"

#include <QMetaObject>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <dormik/symbol.hpp>
#include <veltocore/archive/keychain_identity_key_provider.hpp>

#include "settings_general_tab.hpp"
#include "settings_network_tab.hpp"
#include "settings_sections_tab.hpp"
#include "settings_security_tab.hpp"
#include "symbols.hpp"

namespace velto::ui {

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : SettingsWindow(model, Options(), parent) {}

SettingsWindow::SettingsWindow(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_config(model.settings().config()) {
    setObjectName("settingsWindow");
    setWindowTitle("Velto Settings");
    m_tabs = new QTabWidget;
    m_tabs->setObjectName("settingsTabs");
    m_tabs->setFixedSize(kTabWidth, kTabHeight);
    m_tabs->setDocumentMode(true);

    // The app's bundled symbol where it has one, else Dormik's drawing.
    const auto tabIcon = [this](const char* name, dormik::Symbol fallback) {
        return Symbols::has(name) ? Symbols::icon(name)
                                  : dormik::symbolIcon(fallback, palette().color(QPalette::WindowText), 16);
    };
    // A folder chosen on the General tab: the instances are read again there.
    m_generalTab = new SettingsGeneralTab(GeneralSettings(model.settings(),
                                                          [&model] { model.instanceService().reload(); }),
                                          options.opener, options.locationSystem);
    m_tabs->addTab(m_generalTab, tabIcon("gearshape", dormik::Symbol::gearshape), "General");
    m_sectionsTab = new SettingsSectionsTab(SectionSettings(model.settings()));
    m_tabs->addTab(m_sectionsTab, tabIcon("checklist", dormik::Symbol::checklist), "Sections");
    m_networkTab = new SettingsNetworkTab(NetworkSettings(model.settings()));
    m_tabs->addTab(m_networkTab, tabIcon("network", dormik::Symbol::network), "Network");
    // An empty list of key folders falls back to the keychain provider's default folders.
    if (options.keyFolders.empty()) {
        options.keyFolders = KeychainIdentityKeyProvider::defaultFolders();
    }
    m_securityTab = new SettingsSecurityTab(SecuritySettings(model.settings(), std::move(options.keyFolders)));
    m_tabs->addTab(m_securityTab, tabIcon("lock.shield", dormik::Symbol::lockShield), "Security");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    // SetFixedSize gives the window the size of the fixed-size tab widget, and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A change may be announced from another thread; the window is drawn on its own.
    m_configCallback = m_config.onChange([this] {
        // On the window's own thread the redraw runs at once. From another thread it is queued to
        // the window's thread, because widgets may only be touched there.
        if (QThread::currentThread() == thread()) {
            refresh();
        } else {
            QMetaObject::invokeMethod(this, &SettingsWindow::refresh, Qt::QueuedConnection);
        }
    });
    m_warningsObserver = m_model.instanceService().managedWarnings.observe([this](const auto&) { refresh(); });
    m_instancesObserver = m_model.instanceService().instances.observe([this](const auto&) { refresh(); });
    // Draws every tab once with the model's current warnings and instances, which the Security
    // tab's constructor did not have.
    refresh();
}

SettingsWindow::~SettingsWindow() {
    m_config.removeOnChange(m_configCallback);
    m_model.instanceService().managedWarnings.unobserve(m_warningsObserver);
    m_model.instanceService().instances.unobserve(m_instancesObserver);
}

void SettingsWindow::refresh() {
    m_generalTab->refresh();
    m_sectionsTab->refresh();
    m_networkTab->refresh();
    m_securityTab->refresh(*m_model.instanceService().managedWarnings, *m_model.instanceService().instances);
}

}  // namespace velto::ui
