// The app model's log category, shared by its services. Safe from any thread.
#pragma once

#include <orlim/category_logger.hpp>

namespace velto {

const orlim::CategoryLogger& appLog();

}  // namespace velto
