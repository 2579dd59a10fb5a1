// The sheet that adds a Jamf Pro instance, edits a user's own one, or sets up
// one found in the backup folder. Stores nothing until its save succeeds;
// opened with open(), it closes itself after a save and on Cancel (Escape).
#pragma once

#include <optional>

#include <QDialog>

#include <veltocore/instances/instance_config.hpp>
#include <veltomodel/instance_editor_state.hpp>

class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velto {
class AppModel;
}

namespace velto::ui {

class InstanceEditor final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;

    // `instance`: the user instance to edit; `prefill`: values of an instance
    // found in the backup folder; neither: a new instance.
    InstanceEditor(AppModel& model, std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill,
                   QWidget* parent = nullptr);

    const InstanceEditorState& state() const { return m_state; }
    // "checkmark.circle" or "xmark.octagon" while a test result shows.
    QString resultSymbol() const { return m_resultSymbol; }

    // Closing drops the outcome of a test still running.
    void done(int result) override;

private:
    QWidget* buildForm();
    QWidget* buildButtons();
    QLineEdit* addField(const QString& objectName, const std::string& text, const std::string& placeholder,
                        std::string InstanceEditorForm::*field);
    void test();
    void save();
    // Draws the buttons, the result line and the error from the state.
    void refresh();

    InstanceEditorState m_state;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultText = nullptr;
    QWidget* m_resultLine = nullptr;
    QLabel* m_error = nullptr;
    QFormLayout* m_urlRows = nullptr;
    QLabel* m_urlProblem = nullptr;
    QPushButton* m_test = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_save = nullptr;
    QString m_resultSymbol;
};

}  // namespace velto::ui
