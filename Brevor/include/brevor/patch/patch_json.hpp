// JSON coding of the patch compliance records for the client: keys are the
// fields' own names, required fields must be present, non-null and of their
// type, optional ones may be missing or null, unknown keys are ignored; dates
// are ISO 8601 with or without a fraction of a second and are written in
// whole seconds. Absent optionals are left out when writing. Stateless; any thread.
#pragma once

#include <string>

#include "brevor/patch/patch_report.hpp"
#include "brevor/patch/patch_report_page.hpp"
#include "brevor/patch/patch_software_title_configuration.hpp"
#include "brevor/patch/patch_software_title_package.hpp"
#include "brevor/patch/patch_summary.hpp"
#include "brevor/services/list_page_json.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <>
struct JsonCoding<PatchSoftwareTitlePackage> {
    static PatchSoftwareTitlePackage decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PatchSoftwareTitlePackage& package);
    static std::string typeName() { return "PatchSoftwareTitlePackage"; }
};

template <>
struct JsonCoding<PatchSoftwareTitleConfiguration> {
    static PatchSoftwareTitleConfiguration decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PatchSoftwareTitleConfiguration& configuration);
    static std::string typeName() { return "PatchSoftwareTitleConfiguration"; }
};

template <>
struct JsonCoding<PatchSummary> {
    static PatchSummary decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PatchSummary& summary);
    static std::string typeName() { return "PatchSummary"; }
};

template <>
struct JsonCoding<PatchReport> {
    static PatchReport decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PatchReport& report);
    static std::string typeName() { return "PatchReport"; }
};

}  // namespace brevor
