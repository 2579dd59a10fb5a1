// One Backup Explorer window: its title follows the open backup, and the
// Backup menu shows another backup of the same instance in the same window
// by replacing the whole content (state and work start afresh). Without a
// target it shows "No backup selected".
#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include <veltomodel/explorer_target.hpp>

#include "explorer_content.hpp"

class QVBoxLayout;

namespace velto::ui {

class ExplorerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{900, 520};

    // `services.select` is set by the window itself.
    ExplorerWindow(std::optional<ExplorerTarget> target, MainThread& mainThread, ExplorerContent::Services services,
                   QWidget* parent = nullptr);

    const std::optional<ExplorerTarget>& target() const { return m_target; }
    void setTarget(std::optional<ExplorerTarget> target);
    // None without a target.
    ExplorerContent* content() const { return m_content; }

signals:
    // The stored form of the target the window shows after the Backup menu
    // chose another backup.
    void targetChanged(const QString& stored);

private:
    std::optional<ExplorerTarget> m_target;
    MainThread& m_mainThread;
    ExplorerContent::Services m_services;
    QVBoxLayout* m_layout;
    QWidget* m_shown = nullptr;
    ExplorerContent* m_content = nullptr;
};

}  // namespace velto::ui
