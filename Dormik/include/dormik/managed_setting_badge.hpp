// Marks a settings control whose value the organisation forces: while locked
// the control is disabled and a lock note sits under it; unlocked, the
// control is left exactly as it was, with no note and no extra space.
// Main thread only.
#pragma once

#include <QWidget>

namespace dormik {

class SymbolLabel;

class ManagedSettingBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kNoteText = "Managed by your organization";

    // Takes `control` into the badge, which then stands where the control
    // would have stood.
    explicit ManagedSettingBadge(QWidget* control, bool isLocked = false, QWidget* parent = nullptr);

    QWidget* control() const { return m_control; }
    bool isLocked() const { return m_locked; }
    // Follows the lock at once. The control is disabled through a holder of
    // its own, so unlocking never enables a control that something else
    // disabled.
    void setLocked(bool isLocked);

private:
    QWidget* m_control;
    QWidget* m_holder;
    SymbolLabel* m_note;
    bool m_locked = false;
};

// The badge of a control, for building forms in one expression.
ManagedSettingBadge* managedSetting(QWidget* control, bool isLocked);

}  // namespace dormik
