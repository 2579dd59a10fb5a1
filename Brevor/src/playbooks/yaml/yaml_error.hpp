// A failure of the YAML text itself: libyaml's scanner or parser errors with
// their position, more than one document, an undefined alias, and the limits
// that keep outside text bounded (size, alias expansion, repeated or
// non-scalar keys, cycles). Also a failure of the emitter. An immutable value.
#pragma once

#include <stdexcept>
#include <string>

namespace brevor {

class YamlError : public std::runtime_error {
public:
    explicit YamlError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

}  // namespace brevor
