// The content-unavailable view: a symbol, a title, a description and at most
// one action, centred in the space it is given.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velto::ui {

class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    // An empty text removes the action.
    void setAction(const QString& text, std::function<void()> action);
    void setDescription(const QString& description);

private:
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_action;
    std::function<void()> m_onAction;
};

}  // namespace velto::ui
