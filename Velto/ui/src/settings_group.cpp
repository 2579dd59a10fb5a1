/*
 * Builds the settings tabs' layout pieces. SettingsGroup stacks rows, full-width widgets and
 * caption notes vertically in the order they are added. SettingsPage stacks groups above a
 * trailing stretch, so the groups stay packed at the top. A tab makes its groups, adds them to a
 * page, then puts page->scrolling() into its own layout, which moves the page into a scroll area.
 */
#include "settings_group.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <dormik/managed_setting_badge.hpp>
#include <dormik/shell_style.hpp>

#include "kit/plain_text.hpp"

namespace velto::ui {

// A title's "&" is text, not a shortcut mark ("Devices & users").
SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QGroupBox(plainTitle(title), parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 8, 10, 8);
    m_layout->setSpacing(6);
}

QWidget* SettingsGroup::addRow(const QString& label, QWidget* control, bool fillWidth) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(label);
    // Level with the control's first line, above a lock note it may carry.
    auto* badge = qobject_cast<dormik::ManagedSettingBadge*>(control);
    // The label takes the height of the control, or of the wrapped control when a lock badge
    // surrounds it. This keeps the text centred on the control's first line and not on a note the
    // badge shows below it.
    title->setMinimumHeight((badge ? badge->control() : control)->sizeHint().height());
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignTop);
    if (fillWidth) {
        layout->addSpacing(12);
        layout->addWidget(control, 1);
    } else {
        // The stretch before the control pushes the control to the trailing edge of the row.
        layout->addStretch(1);
        layout->addWidget(control);
    }
    m_layout->addWidget(row);
    return row;
}

void SettingsGroup::addWidget(QWidget* widget) {
    m_layout->addWidget(widget);
}

QLabel* SettingsGroup::addNote(const QString& text) {
    QLabel* note = dormik::makeCaption(text);
    m_layout->addWidget(note);
    return note;
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(14, 10, 14, 10);
    m_layout->setSpacing(8);
    m_layout->addStretch(1);
}

void SettingsPage::addGroup(QWidget* group) {
    // Inserting before the last item keeps the stretch added in the constructor below every group.
    m_layout->insertWidget(m_layout->count() - 1, group);
}

QWidget* SettingsPage::scrolling() {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(this);
    return area;
}

}  // namespace velto::ui
