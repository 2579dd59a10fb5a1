/*
 * Hosts either an ExplorerContent for the target or an empty-state view, and rebuilds that child
 * whenever the target changes. The window installs its own select callback into the services it
 * passes to each content. A Backup menu choice therefore goes through the optional claim, then
 * setTarget, then targetChanged.
 */
#include "explorer_window.hpp"

#include <QVBoxLayout>

#include "empty_state_view.hpp"

namespace velto::ui {

ExplorerWindow::ExplorerWindow(std::optional<ExplorerTarget> target, MainThread& mainThread,
                               ExplorerContent::Services services, QWidget* parent)
    : QWidget(parent), m_mainThread(mainThread), m_services(std::move(services)) {
    setObjectName("explorerWindow");
    setMinimumSize(kMinimumSize);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_services.select = [this](const ExplorerTarget& chosen) {
        // Not from inside the menu's own signal: the content that sent it goes.
        QMetaObject::invokeMethod(
            this,
            [this, chosen] {
                // A claim that answers false drops the choice: no content is rebuilt and no
                // targetChanged is emitted.
                if (m_claim && !m_claim(chosen)) return;
                setTarget(chosen);
                emit targetChanged(QString::fromStdString(chosen.encode()));
            },
            Qt::QueuedConnection);
    };
    setTarget(std::move(target));
}

void ExplorerWindow::setTarget(std::optional<ExplorerTarget> target) {
    m_target = std::move(target);
    // Deletes whichever child was shown, content or empty state; on the first call m_shown is null
    // and delete does nothing. m_content is cleared because it may point at the widget just
    // deleted.
    delete m_shown;
    m_content = nullptr;
    if (m_target) {
        m_content = new ExplorerContent(*m_target, m_mainThread, m_services, this);
        m_content->setObjectName("explorerContent");
        m_shown = m_content;
        connect(m_content, &ExplorerContent::titleChanged, this, [this](const QString& title, const QString& subtitle) {
            setWindowTitle(subtitle.isEmpty() ? title : title + QString::fromUtf8(" \u2014 ") + subtitle);
        });
        // This is the title until the content emits titleChanged. After that, a non-empty subtitle
        // gives "title — subtitle".
        setWindowTitle("Backup Explorer");
    } else {
        m_shown = new EmptyStateView("archivebox", "No backup selected", QString(), this);
        m_shown->setObjectName("noBackupSelected");
        setWindowTitle("Backup Explorer");
    }
    m_layout->addWidget(m_shown);
}

}  // namespace velto::ui
