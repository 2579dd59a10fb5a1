/*
 * Builds the "app" category logger once, on first call.
 */
#include "app_log.hpp"

namespace velto {

const orlim::CategoryLogger& appLog() {
    static const orlim::CategoryLogger logger("app");
    return logger;
}

}  // namespace velto
