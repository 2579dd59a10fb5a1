#include "veltomodel/app_model.hpp"

namespace velto {

void AppModel::openFile(const std::filesystem::path& file) const {
    if (m_environment.opener) {
        m_environment.opener->open(file.string());
    }
}

}  // namespace velto
