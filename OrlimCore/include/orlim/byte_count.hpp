// Sizes as people read them: the platform's file-style byte count, in
// 1000-based units. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlim {

// "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB", "12.35 GB": bytes and KB
// without a fraction, MB with at most one digit, GB and above with at most two,
// rounded half to even, trailing zeros dropped. The unit words are English; the
// number follows `locale` (empty: the user's), e.g. de_DE "1,5 MB".
std::string formatByteCount(std::int64_t bytes, std::string_view locale = {});

}  // namespace orlim
