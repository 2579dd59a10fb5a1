// The texts of an instance page's "Scheduled" box. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include <orlim/clock.hpp>

namespace velto {

struct InstancePageSchedule {
    InstancePageSchedule() = delete;

    static constexpr const char* kTitle = "Scheduled";
    static constexpr const char* kNote =
        "Velto must be running at that time. A start missed while Velto was closed runs at the next launch.";

    // The moment of one scheduled run: the complete date with a shortened time.
    static std::string lineText(orlim::SysTime date, std::string_view locale = {}, std::string_view timeZone = {});
};

}  // namespace velto
