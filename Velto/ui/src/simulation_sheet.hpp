// The outcome of a simulation: what a backup would fetch and write, with its
// reports. Shown while RunService.presentedSimulation holds a value; closing
// it sets that back to none.
#pragma once

#include <optional>

#include <QDialog>
#include <QList>

#include <veltomodel/backup_run.hpp>

#include "observations.hpp"

class QGroupBox;
class QLabel;
class QPushButton;

namespace velto {
class AppModel;
}

namespace velto::ui {

class BackupListSectionLine;

class SimulationSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 540;

    explicit SimulationSheet(AppModel& model, QWidget* parent = nullptr);

    // The outcome shown; none once the model dropped it.
    const std::optional<BackupRun::SimulationOutcome>& outcome() const { return m_outcome; }


    // Closing, by Done, Return or Escape, drops the presented outcome.
    void done(int result) override;

private:
    void present(const BackupRun::SimulationOutcome& outcome);
    void fitHeight();

    AppModel& m_model;
    std::optional<BackupRun::SimulationOutcome> m_outcome;
    Observations m_observations;
    bool m_closing = false;
    QLabel* m_headlineIcon = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_description = nullptr;
    QGroupBox* m_figures = nullptr;
    QList<QPair<QLabel*, QLabel*>> m_figureRows;
    QGroupBox* m_attention = nullptr;
    QPushButton* m_openReport = nullptr;
    QPushButton* m_securityReport = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_done = nullptr;
};

}  // namespace velto::ui
