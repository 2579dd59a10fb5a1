/*
 * Drives the instance editor on top of its form. It runs connection tests and saves through the
 * AppModel's instance service, and keeps the test result and any error for the view. Each test
 * captures a weak token, and discardPendingTest replaces that token, so results of earlier tests
 * are dropped.
 */
#include "veltomodel/instance_editor_state.hpp"

#include <exception>

#include "veltomodel/app_model.hpp"

namespace velto {

InstanceEditorState::InstanceEditorState(AppModel& model, std::optional<InstanceConfig> instance,
                                         std::optional<InstanceConfig> prefill)
    : form(std::move(instance), std::move(prefill)), m_model(model) {}

void InstanceEditorState::test(std::function<void()> ended) {
    if (!canTest()) {
        return;
    }
    m_testing = true;
    // The weak copy expires once discardPendingTest replaces m_testToken and the old shared int is
    // released.
    std::weak_ptr<int> token = m_testToken;
    m_model.instanceService().testConnection(form.draft(), form.secret,
                           [this, token, ended = std::move(ended)](InstanceService::ConnectionResult result) {
                               // A discarded test leaves the state untouched and does not call
                               // ended.
                               if (token.expired()) {
                                   return;
                               }
                               m_testResult = std::move(result.text);
                               m_testFailed = !result.connected;
                               m_testing = false;
                               if (ended) ended();
                           });
}

void InstanceEditorState::discardPendingTest() {
    // Replacing the token orphans any test in flight and clears the testing flag at once.
    m_testToken = std::make_shared<int>(0);
    m_testing = false;
}

bool InstanceEditorState::save() {
    // A cleartext URL is reported as an error before the other checks, which fail with no message.
    if (auto problem = form.urlProblem()) {
        m_error = std::move(problem);
        return false;
    }
    if (!form.canSave()) {
        return false;
    }
    try {
        m_model.instanceService().save(form.draft(), form.secret);
        return true;
    } catch (const std::exception& e) {
        m_error = e.what();
        return false;
    }
}

}  // namespace velto
