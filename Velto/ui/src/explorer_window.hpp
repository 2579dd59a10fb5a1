// One Backup Explorer window: its title follows the open backup, and the
// Backup menu shows another backup of the same instance in the same window
// by replacing the whole content (state and work start afresh). Without a
// target it shows "No backup selected".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

    // Asked with the backup that the Backup menu chose, before the window
    // shows it: false leaves the window as it is (another window shows that
    // backup already). Absent: the window always shows it.
    using Claim = std::function<bool(const ExplorerTarget& chosen)>;
    void setClaim(Claim claim) { m_claim = std::move(claim); }

    const std::optional<ExplorerTarget>& target() const { return m_target; }
    void setTarget(std::optional<ExplorerTarget> target);

signals:
    // The stored form of the target the window shows after the Backup menu
    // chose another backup.
    void targetChanged(const QString& stored);

private:
    std::optional<ExplorerTarget> m_target;
    MainThread& m_mainThread;
    ExplorerContent::Services m_services;
    Claim m_claim;
    QVBoxLayout* m_layout;
    QWidget* m_shown = nullptr;
    ExplorerContent* m_content = nullptr;
};

}  // namespace velto::ui
