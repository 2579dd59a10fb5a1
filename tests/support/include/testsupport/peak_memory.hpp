// The peak resident memory of this process, for tests that bound what a call
// holds. The peak is process-wide: measure one call at a time.
#pragma once

#include <cstdint>

namespace velto::testing {

// Starts a new peak at the memory resident now and returns that amount, in
// bytes. Throws std::runtime_error when the system keeps no peak to reset.
std::uint64_t resetPeakMemory();

// The most memory resident at once since the last reset, in bytes.
std::uint64_t peakMemory();

// How far the memory may grow while a call holds `held` bytes: those, 16 MiB
// of buffers beside them, and under AddressSanitizer the eighth of what is
// held that its shadow takes.
constexpr std::uint64_t heldMemoryBound(std::uint64_t held) {
    std::uint64_t bound = held + (std::uint64_t{16} << 20);
#if defined(__SANITIZE_ADDRESS__)
    bound += held / 8;
#endif
    return bound;
}

}  // namespace velto::testing
