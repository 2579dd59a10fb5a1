/*
 * A read-only spin box that holds only the value the tab last set. stepEnabled() asks the stepper
 * which arrows apply. stepBy() works out the next value and only emits stepped; m_value stays as
 * it is until the tab calls setValue.
 */
#include "settings_stepper_box.hpp"

#include <algorithm>

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace velto::ui {

SettingsStepperBox::SettingsStepperBox(SettingsStepper stepper, Text text, QWidget* parent)
    : QAbstractSpinBox(parent), m_stepper(stepper), m_text(std::move(text)) {
    // Read-only, so stepping is the only way to change the value.
    lineEdit()->setReadOnly(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAccelerated(true);
    setValue(stepper.lower);
}

void SettingsStepperBox::setValue(double value) {
    m_value = value;
    lineEdit()->setText(m_text(value));
    update();
}

void SettingsStepperBox::stepBy(int steps) {
    const double next = m_stepper.stepped(m_value, steps);
    // A step that lands on the same value, such as at a bound, emits nothing.
    if (next != m_value) {
        emit stepped(next);
    }
}

QAbstractSpinBox::StepEnabled SettingsStepperBox::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (m_stepper.canStepUp(m_value)) {
        enabled |= StepUpEnabled;
    }
    if (m_stepper.canStepDown(m_value)) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

QSize SettingsStepperBox::sizeHint() const {
    const QFontMetrics metrics(font());
    int textWidth = 0;
    // The width is measured over both bounds and the current value, so the box does not resize as
    // its text changes.
    for (double value : {m_stepper.lower, m_stepper.upper, m_value}) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(m_text(value)));
    }
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    // Steppers of one form line up: room for "1000 backups" at least.
    textWidth = std::max(textWidth, metrics.horizontalAdvance(QStringLiteral("0000 backups")));
    const QSize contents(textWidth + 8, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, contents, this);
}

}  // namespace velto::ui
