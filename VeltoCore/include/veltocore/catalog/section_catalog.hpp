// The fixed table of the 78 backup sections in catalogue order. Nothing at run
// time adds to it or changes it. Built once on first use; safe to read from
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltocore/catalog/section_definition.hpp"

namespace velto {

class SectionCatalog {
public:
    SectionCatalog() = delete;

    // Rows 1-18: devices, configuration, groups, packages and distribution.
    static const std::vector<SectionDefinition>& primary();
    // Rows 19-78: the "Other settings" group.
    static const std::vector<SectionDefinition>& secondary();
    // primary() followed by secondary(): the catalogue order.
    static const std::vector<SectionDefinition>& all();
    // Sections whose indexes, written earlier in the same run, the package
    // binaries section reads.
    static const std::vector<std::string>& fileDependencies();

    // Exact, case-sensitive id match; nothing for an unknown id.
    static std::optional<SectionDefinition> definition(std::string_view id);
};

}  // namespace velto
