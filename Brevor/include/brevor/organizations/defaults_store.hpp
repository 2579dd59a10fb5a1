// The host's user defaults as OrgManager needs them: arrays of texts by key.
// A host adapts its own settings file to it. Used on the registry's executor
// only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevor {

class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // The texts under `key`; nothing when the key is missing or does not
    // hold an array of texts.
    virtual std::optional<std::vector<std::string>> stringArray(std::string_view key) const = 0;
    // Throws the store's own error when the value cannot be kept.
    virtual void setStringArray(std::string_view key, std::vector<std::string> value) = 0;
};

}  // namespace brevor
