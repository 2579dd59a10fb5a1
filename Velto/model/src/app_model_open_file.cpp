/*
 * Opens an existing file with the environment's opener, otherwise records the reason in
 * openProblem.
 */
#include "veltomodel/app_model.hpp"

namespace velto {

void AppModel::openFile(const std::filesystem::path& file) {
    std::error_code error;
    // An error while checking existence counts as missing.
    if (!std::filesystem::exists(file, error)) {
        openProblem.set(nothingThere(file));
    } else if (!m_environment.opener) {
        openProblem.set(kNoOpener);
    } else {
        m_environment.opener->open(file.string());
    }
}

}  // namespace velto
