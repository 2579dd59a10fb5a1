// One date style of date_formatting.hpp made once and used for many dates, for
// writers of long lists. Not thread-safe: one formatter per thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "orlim/clock.hpp"
#include "orlim/date_formatting.hpp"

namespace orlim {

class DateFormatter {
public:
    // As formatDate; empty locale or zone: the user's. Throws
    // std::invalid_argument for an unknown zone.
    DateFormatter(DateStyle date, TimeStyle time, std::string_view locale = {}, std::string_view timeZone = {});
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The same text as formatDate with this formatter's arguments.
    std::string format(SysTime time) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orlim
