// What the instance editor sheet holds while it is open, without a toolkit:
// the form, the outcome of the last connection test and of the last failed
// save, and the two operations that reach the app model. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <veltocore/instances/instance_config.hpp>

#include "veltomodel/instance_editor_form.hpp"

namespace velto {

class AppModel;

class InstanceEditorState {
public:
    InstanceEditorState(AppModel& model, std::optional<InstanceConfig> instance, std::optional<InstanceConfig> prefill);

    InstanceEditorForm form;

    // The text of the last test, kept until the next one ends.
    const std::optional<std::string>& testResult() const { return m_testResult; }
    bool testFailed() const { return m_testFailed; }
    bool testing() const { return m_testing; }
    // The description of the last failed save.
    const std::optional<std::string>& error() const { return m_error; }
    bool canTest() const { return form.isValid() && !m_testing; }

    // Tests the form's instance with the typed secret (else the stored one);
    // does nothing while a test runs or the form is invalid. `ended` runs on
    // the main thread once the outcome is applied; it never runs when the
    // state is gone or discardPendingTest() came first.
    void test(std::function<void()> ended);
    // For a sheet that closes while a test runs: its outcome is shown nowhere.
    void discardPendingTest();

    // Saves the form's instance and the typed secret through the model;
    // false, with error() set and the form kept, when it fails or the form
    // cannot be saved. Never throws.
    bool save();

private:
    AppModel& m_model;
    std::optional<std::string> m_testResult;
    bool m_testFailed = false;
    bool m_testing = false;
    std::optional<std::string> m_error;
    // A test's outcome is applied only while the token it took is current.
    std::shared_ptr<int> m_testToken = std::make_shared<int>(0);
};

}  // namespace velto
