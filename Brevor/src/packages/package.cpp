/*
 * Decodes and encodes Package records as JSON from one table of member pointers, so each key maps
 * to its field in one place. Decoding visits every table entry and reads the key with the reader
 * call that matches the field's type. Keys outside kKeys are kept in package.unmodelled. Encoding
 * starts from those kept keys and then writes each member. On decode, size is the one exception:
 * it goes through readSize so that a numeric size still decodes.
 */
#include "brevor/packages/package.hpp"

#include <variant>

#include "brevor/packages/package_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

namespace {

using P = Package;
// Every member in field order, so decoding, encoding and the unmodelled keys
// follow one table.
using Field = std::variant<std::string P::*, std::optional<std::string> P::*, std::int64_t P::*, bool P::*,
                           std::optional<bool> P::*>;
// Pairs a JSON key with a pointer to the Package member it fills; the variant holds one
// alternative per member type that the visitors below handle.
struct Member {
    const char* key;
    Field field;
};
const Member kMembers[] = {
    {"id", &P::id},
    {"packageName", &P::packageName},
    {"fileName", &P::fileName},
    {"categoryId", &P::categoryId},
    {"info", &P::info},
    {"notes", &P::notes},
    {"priority", &P::priority},
    {"osRequirements", &P::osRequirements},
    {"fillUserTemplate", &P::fillUserTemplate},
    {"fillExistingUsers", &P::fillExistingUsers},
    {"swu", &P::swu},
    {"rebootRequired", &P::rebootRequired},
    {"selfHealNotify", &P::selfHealNotify},
    {"selfHealingAction", &P::selfHealingAction},
    {"osInstall", &P::osInstall},
    {"serialNumber", &P::serialNumber},
    {"parentPackageId", &P::parentPackageId},
    {"basePath", &P::basePath},
    {"suppressUpdates", &P::suppressUpdates},
    {"ignoreConflicts", &P::ignoreConflicts},
    {"suppressFromDock", &P::suppressFromDock},
    {"suppressEula", &P::suppressEula},
    {"suppressRegistration", &P::suppressRegistration},
    {"installLanguage", &P::installLanguage},
    {"md5", &P::md5},
    {"sha256", &P::sha256},
    {"sha3512", &P::sha3512},
    {"hashType", &P::hashType},
    {"hashValue", &P::hashValue},
    {"size", &P::size},
    {"osInstallerVersion", &P::osInstallerVersion},
    {"manifest", &P::manifest},
    {"manifestFileName", &P::manifestFileName},
    {"format", &P::format},
    {"cloudTransferStatus", &P::cloudTransferStatus},
};

// Holds the same keys as kMembers, in the same order, as the constant array handed to
// recordjson::unmodelled.
constexpr std::string_view kKeys[] = {
    "id", "packageName", "fileName", "categoryId", "info", "notes", "priority", "osRequirements",
    "fillUserTemplate", "fillExistingUsers", "swu", "rebootRequired", "selfHealNotify", "selfHealingAction",
    "osInstall", "serialNumber", "parentPackageId", "basePath", "suppressUpdates", "ignoreConflicts",
    "suppressFromDock", "suppressEula", "suppressRegistration", "installLanguage", "md5", "sha256", "sha3512",
    "hashType", "hashValue", "size", "osInstallerVersion", "manifest", "manifestFileName", "format",
    "cloudTransferStatus"};

// Servers send the size as a string or as a number; either is kept as the
// decimal text, so one such package never fails a whole page.
std::optional<std::string> readSize(const orlim::JsonReader& reader) {
    auto size = reader.find("size");
    // A missing size key leaves the member absent.
    if (!size) return std::nullopt;
    const orlim::Json& node = size->node();
    // An integer is kept as its JSON text, so 1048576 becomes "1048576"; a float goes through
    // formatDouble instead.
    if (node.is_number_integer()) return node.dump();
    if (node.is_number_float()) return orlim::formatDouble(node.get<double>());
    return size->string();
}

}  // namespace

Package JsonCoding<Package>::decode(const orlim::JsonReader& reader) {
    Package package;
    for (const auto& m : kMembers) {
        // Size is routed to readSize rather than the type dispatch, so both numeric and string
        // sizes are kept.
        if (std::string_view(m.key) == "size") {
            package.size = readSize(reader);
            continue;
        }
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(package.*field)>;
                if constexpr (std::is_same_v<T, std::string>) package.*field = reader.string(m.key);
                if constexpr (std::is_same_v<T, std::optional<std::string>>) package.*field = reader.optionalString(m.key);
                if constexpr (std::is_same_v<T, std::int64_t>) package.*field = reader.int64(m.key);
                if constexpr (std::is_same_v<T, bool>) package.*field = reader.boolean(m.key);
                if constexpr (std::is_same_v<T, std::optional<bool>>) package.*field = reader.optionalBoolean(m.key);
            },
            m.field);
    }
    package.unmodelled = recordjson::unmodelled(reader, kKeys);
    return package;
}

orlim::Json JsonCoding<Package>::encode(const Package& package) {
    // Starts from the kept unmodelled keys so a decoded record re-encodes with them; the members
    // are then written into the same object.
    orlim::Json json = recordjson::withUnmodelled(package.unmodelled);
    for (const auto& m : kMembers) {
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(package.*field)>;
                // Optional members, size included, are written by recordjson::put; required ones
                // are assigned directly and so always appear in the output.
                if constexpr (std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, std::optional<bool>>) {
                    recordjson::put(json, m.key, package.*field);
                } else {
                    json[m.key] = package.*field;
                }
            },
            m.field);
    }
    return json;
}

}  // namespace brevor
