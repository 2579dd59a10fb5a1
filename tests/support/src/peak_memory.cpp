/*
 * Reads the process's resident memory from /proc/self/status on Linux and resets its peak through
 * /proc/self/clear_refs. A test calls resetPeakMemory, runs code, then reads peakMemory to see the
 * highest resident size since the reset.
 */
#include "testsupport/peak_memory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace velto::testing {

namespace {

// A "<name>:   <n> kB" line of /proc/self/status, in bytes.
std::uint64_t statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmRSS:   1234 kB", stoull skips the spaces and stops at " kB", giving 1234 * 1024 =
        // 1263616. A missing or unreadable file also ends in the throw below.
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    throw std::runtime_error("/proc/self/status has no " + name);
}

}  // namespace

std::uint64_t resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    // Writing "5" to clear_refs resets the peak resident size (VmHWM) to the current one.
    clear << "5";
    clear.flush();
    if (!clear) throw std::runtime_error("cannot reset the peak memory through /proc/self/clear_refs");
    // Returns the resident size right after the reset, which is the baseline a later peakMemory
    // reading is compared with.
    return statusBytes("VmRSS");
}

std::uint64_t peakMemory() {
    return statusBytes("VmHWM");
}

}  // namespace velto::testing
