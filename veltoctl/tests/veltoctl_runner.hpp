// Runs the built veltoctl binary as a user would: arguments, optionally text
// on standard input and a whole environment, both outputs and the exit
// status captured.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <orlim/process_runner.hpp>

namespace velto::testing {

inline const std::string kVeltoctl = VELTOCTL_BINARY;

struct VeltoctlRun {
    std::vector<std::string> arguments;
    // Standard input; end of input at once when nothing.
    std::optional<std::string> input;
    std::optional<std::map<std::string, std::string>> environment;
};

inline orlim::ProcessOutput veltoctl(const VeltoctlRun& run) {
    if (!run.input) {
        return orlim::ProcessRunner::run(kVeltoctl, run.arguments, run.environment, 60);
    }
    // The shell feeds the input through a pipe, as `printf … | veltoctl` does.
    std::vector<std::string> shell{"-c", "printf '%s' \"$1\" | \"$0\" \"${@:2}\"", kVeltoctl, *run.input};
    shell.insert(shell.end(), run.arguments.begin(), run.arguments.end());
    return orlim::ProcessRunner::run("/bin/bash", shell, run.environment, 60);
}

inline orlim::ProcessOutput veltoctl(std::vector<std::string> arguments) {
    return veltoctl(VeltoctlRun{std::move(arguments), std::nullopt, std::nullopt});
}

inline orlim::ProcessOutput veltoctl(std::vector<std::string> arguments, std::string input) {
    return veltoctl(VeltoctlRun{std::move(arguments), std::move(input), std::nullopt});
}

// A shell pipeline with the binary as "$0" and `words` as "$1", "$2", ….
inline orlim::ProcessOutput veltoctlPipeline(const std::string& script, const std::vector<std::string>& words) {
    std::vector<std::string> shell{"-c", script, kVeltoctl};
    shell.insert(shell.end(), words.begin(), words.end());
    return orlim::ProcessRunner::run("/bin/bash", shell, std::nullopt, 60);
}

}  // namespace velto::testing
