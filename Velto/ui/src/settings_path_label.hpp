// A path on one line, shortened in the middle when it does not fit; the whole
// path stays selectable through its tooltip and fullText(). Main thread only.
#pragma once

#include <QLabel>

namespace velto::ui {

class SettingsPathLabel : public QLabel {
    Q_OBJECT
public:
    explicit SettingsPathLabel(QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

}  // namespace velto::ui
