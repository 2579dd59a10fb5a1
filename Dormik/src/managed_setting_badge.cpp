/*
 * Wraps a control in a holder widget and puts a lock note beneath it. setLocked switches the
 * holder's enabled state and the note's visibility together, and the constructor ends by calling
 * it so the initial lock takes effect. Both badge and holder copy the control's size policy, so
 * the badge stretches in a form the way the bare control would.
 */
#include "dormik/managed_setting_badge.hpp"

#include <QVBoxLayout>

#include "dormik/shell_style.hpp"
#include "dormik/symbol_label.hpp"

namespace dormik {

ManagedSettingBadge::ManagedSettingBadge(QWidget* control, bool isLocked, QWidget* parent)
    : QWidget(parent), m_control(control), m_holder(new QWidget(this)) {
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the control to the holder's layout reparents it into m_holder, which is what lets
    // disabling the holder disable it.
    holderLayout->addWidget(control);
    m_holder->setObjectName("managedSettingHolder");
    m_holder->setSizePolicy(control->sizePolicy());

    m_note = new SymbolLabel(Symbol::lockFill, secondaryTextColor(palette()), QString::fromUtf8(kNoteText), this);
    m_note->setObjectName("managedSettingNote");
    m_note->setTextFont(captionFont());
    m_note->setTextColor(secondaryTextColor(palette()));
    m_note->setWordWrap(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_holder);
    layout->addWidget(m_note);
    setSizePolicy(control->sizePolicy());
    setLocked(isLocked);
}

void ManagedSettingBadge::setLocked(bool isLocked) {
    m_locked = isLocked;
    m_holder->setEnabled(!isLocked);
    m_note->setVisible(isLocked);
}

ManagedSettingBadge* managedSetting(QWidget* control, bool isLocked) {
    return new ManagedSettingBadge(control, isLocked);
}

}  // namespace dormik
