/*
 * Each call forwards to the shared log with this logger's category, so level filtering is left to
 * the shared log.
 */
#include "orlim/category_logger.hpp"

#include "orlim/log.hpp"

namespace orlim {

// Asks the shared log, so callers can skip building messages it would drop.
bool CategoryLogger::wants(LogLevel level) const { return Log::shared().wants(level); }

void CategoryLogger::debug(std::string_view message) const { Log::shared().log(LogLevel::debug, category, message); }
void CategoryLogger::info(std::string_view message) const { Log::shared().log(LogLevel::info, category, message); }
void CategoryLogger::notice(std::string_view message) const {
    Log::shared().log(LogLevel::notice, category, message);
}
void CategoryLogger::error(std::string_view message) const { Log::shared().log(LogLevel::error, category, message); }

}  // namespace orlim
