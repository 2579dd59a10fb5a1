// A well-formed YAML document whose nodes do not fit the record read from
// them, with the coding path from the root to the failing value. An immutable
// value.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace brevor {

class YamlDecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    YamlDecodingError(Kind kind, std::vector<std::string> codingPath, const std::string& description)
        : std::runtime_error(description), m_kind(kind), m_codingPath(std::move(codingPath)) {}

    Kind kind() const { return m_kind; }
    // Mapping keys and "Index <n>" for sequence positions, from the root; for a
    // missing key, the path of the mapping that lacks it.
    const std::vector<std::string>& codingPath() const { return m_codingPath; }
    std::string description() const { return what(); }

private:
    Kind m_kind;
    std::vector<std::string> m_codingPath;
};

}  // namespace brevor
