// Writes one setting from a control's signal: a write that cannot be saved
// is logged and never leaves the slot, as no settings control reports an
// error; the control then shows the stored value again.
#pragma once

#include <exception>
#include <string>

#include <orlim/category_logger.hpp>

namespace velto::ui {

template <class Change>
void writeSetting(Change&& change) noexcept {
    try {
        change();
    } catch (const std::exception& error) {
        orlim::CategoryLogger("app").error(std::string("A setting could not be saved: ") + error.what());
    }
}

}  // namespace velto::ui
