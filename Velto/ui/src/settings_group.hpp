// One titled group of a settings tab: rows with a label at the leading edge
// and the control at the trailing edge, full-width controls and caption
// notes. Main thread only.
#pragma once

#include <QGroupBox>

class QLabel;
class QVBoxLayout;

namespace velto::ui {

class SettingsGroup : public QGroupBox {
    Q_OBJECT
public:
    // An empty title gives a group without a heading.
    explicit SettingsGroup(const QString& title, QWidget* parent = nullptr);

    // "Label ........ control"; with `fillWidth` the control takes all the
    // room after the label. Returns the row.
    QWidget* addRow(const QString& label, QWidget* control, bool fillWidth = false);
    void addWidget(QWidget* widget);
    // A caption in the secondary colour; returns it so its text can change.
    QLabel* addNote(const QString& text);

private:
    QVBoxLayout* m_layout;
};

// A tab's scrolling page of groups, top to bottom.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    void addGroup(QWidget* group);
    // The page as it goes into the tab: in a scroll area.
    QWidget* scrolling();

private:
    QVBoxLayout* m_layout;
};

}  // namespace velto::ui
