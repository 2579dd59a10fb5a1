// The live progress of an instance's latest run: its sections, counts, bytes
// and notes. Follows RunService.runs for the instance itself, so the page only
// places it; hidden while the model holds no run of the instance.
#pragma once

#include <memory>

#include <QWidget>

#include <veltocore/instances/instance_config.hpp>

#include "observations.hpp"
#include "repaint_coalescer.hpp"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velto {
class AppModel;
class BackupRun;
}  // namespace velto

namespace velto::ui {

class RunPanel final : public QWidget {
    Q_OBJECT
public:
    RunPanel(AppModel& model, InstanceConfig instance, QWidget* parent = nullptr);
    ~RunPanel() override;

    // The run shown, or none.
    const std::shared_ptr<BackupRun>& run() const { return m_run; }
    // How often the panel was filled from the run: progress events are
    // folded into a few dozen redraws a second at most.
    int redraws() const { return m_coalescer.redraws(); }

    // The disclosure of the finished sections; collapsed for every new run.
    bool sectionsExpanded() const { return m_sectionsExpanded; }
    void setSectionsExpanded(bool expanded);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildLayout();
    // The newest note cut to two lines of the label's width.
    void elideNote();
    // Takes up the instance's current run when the model replaced it.
    void follow();
    void redraw();
    void openReport(const char* name);

    AppModel& m_model;
    InstanceConfig m_instance;
    std::shared_ptr<BackupRun> m_run;
    RepaintCoalescer m_coalescer;
    Observations m_modelObservations;
    Observations m_runObservations;

    QGroupBox* m_box = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    QWidget* m_progress = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_files = nullptr;
    QLabel* m_skip = nullptr;
    QWidget* m_failureBlock = nullptr;
    QLabel* m_failure = nullptr;
    QLabel* m_keptData = nullptr;
    QWidget* m_sections = nullptr;
    QToolButton* m_sectionsToggle = nullptr;
    QWidget* m_sectionList = nullptr;
    QVBoxLayout* m_sectionLines = nullptr;
    bool m_sectionsExpanded = false;
    QLabel* m_note = nullptr;
    QString m_noteText;
    QWidget* m_buttons = nullptr;
    QPushButton* m_backupReport = nullptr;
    QPushButton* m_securityReport = nullptr;
    QPushButton* m_showResult = nullptr;
};

}  // namespace velto::ui
