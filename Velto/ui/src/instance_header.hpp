// The top of an instance page: the instance's name, address and client ID
// with its managed and missing-secret marks, and a summary of its backups
// with the time of the next allowed one and the Edit… button.
#pragma once

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <veltomodel/instance_page_header.hpp>

#include "symbols.hpp"

namespace velto::ui {

class InstanceHeader final : public QWidget {
    Q_OBJECT
public:
    InstanceHeader(std::function<void()> onEdit, QWidget* parent = nullptr);

    void setContent(const InstancePageHeader& content);

private:
    QWidget* mark(const QString& symbol, Tint tint, QLabel*& text);

    QLabel* m_name;
    QLabel* m_address;
    QLabel* m_clientID;
    QWidget* m_clientIDMark;
    QWidget* m_managed;
    QWidget* m_missingSecret;
    QLabel* m_lastBackup;
    QLabel* m_nextBackup;
    QLabel* m_summary;
    QPushButton* m_edit;
    QString m_clientIDText;
};

}  // namespace velto::ui
