// A settings stepper: a spin box that shows its value through the tab's own
// wording ("all backups", "unlimited") and keeps no value of its own beyond
// what the tab last gave it; a step is only announced, and the tab shows the
// stored result. Main thread only.
#pragma once

#include <functional>

#include <QAbstractSpinBox>

#include <veltomodel/settings_stepper.hpp>

namespace velto::ui {

class SettingsStepperBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    using Text = std::function<QString(double)>;

    SettingsStepperBox(SettingsStepper stepper, Text text, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows `value`, also one outside the bounds; announces nothing.
    void setValue(double value);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user stepped to `value`, within the bounds.
    void stepped(double value);

protected:
    StepEnabled stepEnabled() const override;

private:
    SettingsStepper m_stepper;
    Text m_text;
    double m_value = 0;
};

}  // namespace velto::ui
