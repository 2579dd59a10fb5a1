// How many old backups a successful run keeps: both numbers go unchanged to
// the repository's retention, which gives them their meaning. A plain value.
#pragma once

#include <cstdint>

namespace velto {

struct RetentionPolicy {
    std::int64_t keepCount = 0;
    std::int64_t keepDays = 0;

    bool operator==(const RetentionPolicy&) const = default;
};

}  // namespace velto
