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

// How far the memory may grow while a call holds `held` bytes: those and
// 16 MiB of buffers beside them. Under AddressSanitizer also the freed memory
// it keeps from reuse (its quarantine, 256 MiB unless ASAN_OPTIONS say
// otherwise), which a transfer's short-lived buffers soon fill, and the
// shadow of both, an eighth.
constexpr std::uint64_t heldMemoryBound(std::uint64_t held) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
#if defined(__SANITIZE_ADDRESS__)
    held = (held + 256 * kMiB) / 8 * 9;
#endif
    return held + 16 * kMiB;
}

}  // namespace velto::testing
