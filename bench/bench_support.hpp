// What every benchmark needs around its figures: reading its options,
// timing, peak memory and CPU time, and saying when the build is unoptimised.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

namespace velto::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ru_maxrss is in KiB on Linux.
inline double peakMegabytes(const struct rusage& usage) { return static_cast<double>(usage.ru_maxrss) / 1024.0; }

inline double peakMegabytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return peakMegabytes(usage);
}

inline double cpuSeconds(bool system) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const timeval& t = system ? usage.ru_stime : usage.ru_utime;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Expanded in the benchmark's own translation unit, so it speaks of its build.
inline void warnIfUnoptimised() {
#if !defined(__OPTIMIZE__)
    std::printf("warning: built without optimisation; figures are not representative\n");
#endif
}

// The value after `name`, or `fallback` when it is not given.
inline int intArgument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

inline std::string textArgument(int argc, char** argv, const char* name, std::string fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    }
    return fallback;
}

inline bool flagArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

// The folder given as a trailing `--root FOLDER`, or a fresh one in the
// temporary folder named after the benchmark and this process.
inline std::filesystem::path rootArgument(int argc, char** argv, const char* benchName) {
    if (argc > 2 && std::strcmp(argv[argc - 2], "--root") == 0) return argv[argc - 1];
    return std::filesystem::temp_directory_path() / (std::string(benchName) + "." + std::to_string(::getpid()));
}

// One option of a strict command line: with a value (`take` gets it) or a
// flag (`take` gets nullptr).
struct Option {
    const char* name;
    bool hasValue;
    std::function<void(const char* value)> take;
};

// Reads every argument as one of `options`; anything else, or an option
// missing its value, prints `usage` and gives false.
inline bool readOptions(int argc, char** argv, std::initializer_list<Option> options, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const Option* match = nullptr;
        for (const Option& option : options) {
            if (std::strcmp(argv[i], option.name) == 0) match = &option;
        }
        if (match == nullptr || (match->hasValue && i + 1 >= argc)) {
            std::fprintf(stderr, "%s\n", usage);
            return false;
        }
        match->take(match->hasValue ? argv[++i] : nullptr);
    }
    return true;
}

}  // namespace velto::bench
