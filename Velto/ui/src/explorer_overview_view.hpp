// The overview of an open backup in the explorer's detail column: the
// locked notice, the "Backup" facts, the sections that need attention and
// the two report buttons. Rebuilt from an ExplorerOverview each time it is
// shown.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include <veltomodel/explorer_overview.hpp>

class QVBoxLayout;
class QPushButton;

namespace velto::ui {

class ExplorerOverviewView final : public QWidget {
    Q_OBJECT
public:
    // `openReport` gets the report's file name.
    explicit ExplorerOverviewView(std::function<void(const std::string&)> openReport, QWidget* parent = nullptr);

    void show(const ExplorerOverview& overview);

private:
    std::function<void(const std::string&)> m_openReport;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout;
};

}  // namespace velto::ui
