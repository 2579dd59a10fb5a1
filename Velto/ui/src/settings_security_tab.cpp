/*
 * Shows the encryption state, the organisation key IDs found, the key files refused, the managed
 * configuration's warnings and status, and a note on secrets. The key list and the managed part
 * live in container widgets whose layouts are emptied and refilled on every draw. refreshKeys()
 * reads the key IDs and refused files from m_settings; it runs on every show and on "Refresh".
 * refresh() redraws from that cached key list plus the warnings and instances passed in. The
 * missing-key warning therefore follows the last read of the keys.
 */
#include "settings_security_tab.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <dormik/managed_setting_badge.hpp>
#include <dormik/shell_style.hpp>
#include <dormik/symbol_label.hpp>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "settings_group.hpp"

namespace velto::ui {

namespace {

// Removes every widget of a layout that is drawn anew.
void clear(QVBoxLayout* layout) {
    // takeAt(0) returns null once the layout is empty, which ends the loop. Deleting the widget
    // removes it from the page at once. For a spacer item the widget is null, and deleting null
    // does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel* wrappingLabel(const QString& text, const char* objectName) {
    QLabel* label = plainLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SettingsSecurityTab::SettingsSecurityTab(SecuritySettings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {
    auto* page = new SettingsPage;

    auto* encryption = new SettingsGroup("Backup encryption");
    m_encrypt = new QCheckBox(SecuritySettings::kEncryptSwitch);
    m_encrypt->setObjectName("encryptBackupsSwitch");
    m_encrypt->setEnabled(false);  // only a profile switches encryption on
    m_encryptBadge = new dormik::ManagedSettingBadge(m_encrypt);
    m_encryptBadge->setObjectName("encryptBackupsBadge");
    encryption->addWidget(m_encryptBadge);
    // The note starts empty; drawEncryption() fills it.
    m_encryptionNote = encryption->addNote(QString());
    m_encryptionNote->setObjectName("encryptionNote");
    // The warning text is read once here. Later draws change only whether it is visible.
    m_missingKey = new dormik::SymbolLabel(dormik::Symbol::exclamationmarkTriangle, dormik::kStatusOrange,
                                           QString::fromStdString(m_settings.missingKeyWarning()));
    m_missingKey->setObjectName("missingKeyWarning");
    m_missingKey->setTextColor(dormik::kStatusOrange);
    encryption->addWidget(m_missingKey);
    page->addGroup(encryption);

    auto* keys = new SettingsGroup("Organisation keys on this Mac");
    m_keys = new QWidget;
    m_keysLayout = new QVBoxLayout(m_keys);
    m_keysLayout->setContentsMargins(0, 0, 0, 0);
    keys->addWidget(m_keys);
    auto* refreshButton = new QPushButton("Refresh");
    refreshButton->setObjectName("refreshKeysButton");
    // Besides this button, showEvent reads the keys again, so the list is current whenever the tab
    // becomes visible.
    connect(refreshButton, &QPushButton::clicked, this, &SettingsSecurityTab::refreshKeys);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(refreshButton);
    buttonRow->addStretch(1);
    auto* buttonHolder = new QWidget;
    buttonHolder->setLayout(buttonRow);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    keys->addWidget(buttonHolder);
    page->addGroup(keys);

    auto* managed = new SettingsGroup("Managed configuration");
    m_managed = new QWidget;
    m_managedLayout = new QVBoxLayout(m_managed);
    m_managedLayout->setContentsMargins(0, 0, 0, 0);
    managed->addWidget(m_managed);
    page->addGroup(managed);

    auto* secrets = new SettingsGroup(QString());
    secrets->addNote(SecuritySettings::kSecretsNote);
    page->addGroup(secrets);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->scrolling());
    // At construction there are no warnings or instances and m_keyIDs is empty, so the tab first
    // shows no keys. The window calls refresh with the model's lists straight after, and the first
    // showEvent reads the keys.
    refresh({}, {});
}

void SettingsSecurityTab::refresh(const std::vector<std::string>& warnings,
                                  const std::vector<InstanceConfig>& instances) {
    drawEncryption();
    drawKeys();
    // The managed part is rebuilt from the given lists on each call, so warnings that are gone
    // disappear.
    clear(m_managedLayout);
    for (const std::string& warning : warnings) {
        auto* label = new dormik::SymbolLabel(dormik::Symbol::exclamationmarkTriangle, dormik::kStatusOrange, qt(warning));
        label->setObjectName("managedWarning");
        m_managedLayout->addWidget(label);
    }
    // The status line appears only when managedStatus returns a value for these warnings and
    // instances.
    if (auto status = SecuritySettings::managedStatus(warnings, instances)) {
        QLabel* line = wrappingLabel(qt(*status), "managedStatus");
        dormik::setSecondary(line);
        m_managedLayout->addWidget(line);
    }
}

void SettingsSecurityTab::refreshKeys() {
    m_keyIDs = m_settings.availableKeyIDs();
    m_refusedKeyFiles = m_settings.refusedKeyFiles();
    drawEncryption();
    drawKeys();
}

void SettingsSecurityTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshKeys();
}

void SettingsSecurityTab::drawEncryption() {
    const auto encrypt = m_settings.encryptBackups();
    m_encrypt->setChecked(encrypt.value);
    m_encryptBadge->setLocked(encrypt.isLocked());
    m_encryptionNote->setText(qt(m_settings.encryptionNote()));
    // Visibility depends on m_keyIDs, so it is worked out again on every key read as well as on
    // refresh.
    m_missingKey->setVisible(m_settings.showsMissingKeyWarning(m_keyIDs));
}

void SettingsSecurityTab::drawKeys() {
    clear(m_keysLayout);
    // An empty key list shows the no-keys text. Refused files are still listed below it.
    if (m_keyIDs.empty()) {
        QLabel* none = wrappingLabel(QString::fromStdString(m_settings.noKeysText()), "noKeys");
        dormik::setSecondary(none);
        m_keysLayout->addWidget(none);
    }
    for (const std::string& keyID : m_keyIDs) {
        QLabel* row = wrappingLabel(qt(keyID), "keyID");
        setLabelKind(row, LabelKind::code);
        // Key IDs are selectable so they can be copied.
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_keysLayout->addWidget(row);
    }
    // A refused file would otherwise look like a missing key; the text names
    // the file and the command that fixes it, so it can be copied.
    for (const std::string& refusal : m_refusedKeyFiles) {
        auto* row = new dormik::SymbolLabel(dormik::Symbol::exclamationmarkTriangle, dormik::kStatusOrange, qt(refusal));
        row->setObjectName("refusedKeyFile");
        row->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_keysLayout->addWidget(row);
    }
}

}  // namespace velto::ui
