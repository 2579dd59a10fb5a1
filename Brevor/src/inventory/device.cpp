/*
 * Decodes and encodes Device and all of its nested sections from one table per record type. Each
 * Fields specialization lists a record's JSON keys and members once. decodeRecord walks that table
 * with the Reader visitor, and encodeRecord walks it with the Writer visitor. Both visitors
 * recurse into the two functions for nested records and lists of records. The definitions outside
 * the anonymous namespace are displayName and the JsonCoding<Device> pair.
 */
#include "brevor/inventory/device.hpp"

#include "brevor/inventory/device_json.hpp"
#include "services/record_json.hpp"

namespace brevor {

namespace {

using D = Device;

// Each record's members in field order, as (key, member) pairs; one table
// drives decoding and encoding alike.
template <class T>
struct Fields;

// A type counts as a record exactly when it has a Fields specialization; this is how the visitors
// tell nested records from plain values.
template <class T>
concept Record = requires { Fields<T>::kRecord; };

// Each use yields a Fields specialization whose each() calls the visitor v once per pair, in the
// listed order. R is deduced, so the same body walks a mutable record for decoding and a const one
// for encoding. kRecord exists only to satisfy the Record concept.
#define BREVOR_FIELDS(Type, ...)                       \
    template <>                                        \
    struct Fields<Type> {                              \
        static constexpr bool kRecord = true;          \
        template <class R, class V>                    \
        static void each(R& r, V&& v) { __VA_ARGS__; } \
    };

// To add a member, add one v(key, member) pair here. The member's type picks the Reader and Writer
// overload, so a type with no matching overload fails to compile.
BREVOR_FIELDS(D::General::RemoteManagement, v("managed", r.managed))
BREVOR_FIELDS(D::General::MdmCapable, v("capable", r.capable))
BREVOR_FIELDS(D::General::SiteRef, v("id", r.id); v("name", r.name))
BREVOR_FIELDS(D::General, v("name", r.name); v("lastIpAddress", r.lastIpAddress);
              v("lastReportedIp", r.lastReportedIp); v("platform", r.platform); v("barcode1", r.barcode1);
              v("barcode2", r.barcode2); v("assetTag", r.assetTag); v("remoteManagement", r.remoteManagement);
              v("supervised", r.supervised); v("mdmCapable", r.mdmCapable); v("reportDate", r.reportDate);
              v("lastContactTime", r.lastContactTime); v("lastEnrolledDate", r.lastEnrolledDate);
              v("initialEntryDate", r.initialEntryDate); v("site", r.site);
              v("enrolledViaAutomatedDeviceEnrollment", r.enrolledViaAutomatedDeviceEnrollment);
              v("userApprovedMdm", r.userApprovedMdm);
              v("declarativeDeviceManagementEnabled", r.declarativeDeviceManagementEnabled))
BREVOR_FIELDS(D::Hardware, v("make", r.make); v("model", r.model); v("modelIdentifier", r.modelIdentifier);
              v("serialNumber", r.serialNumber); v("processorType", r.processorType);
              v("processorArchitecture", r.processorArchitecture); v("processorCount", r.processorCount);
              v("coreCount", r.coreCount); v("totalRamMegabytes", r.totalRamMegabytes);
              v("macAddress", r.macAddress); v("batteryCapacityPercent", r.batteryCapacityPercent);
              v("appleSilicon", r.appleSilicon))
BREVOR_FIELDS(D::OperatingSystem, v("name", r.name); v("version", r.version); v("build", r.build);
              v("rapidSecurityResponse", r.rapidSecurityResponse); v("fileVault2Status", r.fileVault2Status))
BREVOR_FIELDS(D::UserAndLocation, v("username", r.username); v("realname", r.realname); v("email", r.email);
              v("position", r.position); v("phone", r.phone); v("departmentId", r.departmentId);
              v("buildingId", r.buildingId); v("room", r.room))
BREVOR_FIELDS(D::Storage::Disk, v("model", r.model); v("sizeMegabytes", r.sizeMegabytes); v("type", r.type);
              v("smartStatus", r.smartStatus))
BREVOR_FIELDS(D::Storage, v("bootDriveAvailableSpaceMegabytes", r.bootDriveAvailableSpaceMegabytes);
              v("disks", r.disks))
BREVOR_FIELDS(D::Security, v("sipStatus", r.sipStatus); v("gatekeeperStatus", r.gatekeeperStatus);
              v("firewallEnabled", r.firewallEnabled); v("activationLockEnabled", r.activationLockEnabled);
              v("recoveryLockEnabled", r.recoveryLockEnabled); v("secureBootLevel", r.secureBootLevel);
              v("externalBootLevel", r.externalBootLevel))
BREVOR_FIELDS(D::Purchasing, v("leased", r.leased); v("purchased", r.purchased); v("poNumber", r.poNumber);
              v("vendor", r.vendor); v("warrantyDate", r.warrantyDate); v("appleCareId", r.appleCareId);
              v("leaseDate", r.leaseDate); v("purchasePrice", r.purchasePrice);
              v("lifeExpectancy", r.lifeExpectancy))
BREVOR_FIELDS(D::GroupMembership, v("groupId", r.groupId); v("groupName", r.groupName);
              v("smartGroup", r.smartGroup))
BREVOR_FIELDS(D::LocalUserAccount, v("username", r.username); v("fullName", r.fullName); v("admin", r.admin);
              v("homeDirectory", r.homeDirectory); v("fileVault2Enabled", r.fileVault2Enabled))
BREVOR_FIELDS(D::DeviceCertificate, v("commonName", r.commonName); v("expirationDate", r.expirationDate);
              v("certificateStatus", r.certificateStatus); v("issuedDate", r.issuedDate))
BREVOR_FIELDS(D::Application, v("name", r.name); v("path", r.path); v("version", r.version);
              v("macAppStore", r.macAppStore); v("sizeMegabytes", r.sizeMegabytes); v("bundleId", r.bundleId);
              v("updateAvailable", r.updateAvailable))
BREVOR_FIELDS(D::ExtensionAttributeValue, v("name", r.name); v("description", r.description);
              v("enabled", r.enabled); v("multiValue", r.multiValue); v("values", r.values);
              v("dataType", r.dataType); v("inputType", r.inputType))
BREVOR_FIELDS(D, v("id", r.id); v("udid", r.udid); v("general", r.general); v("hardware", r.hardware);
              v("operatingSystem", r.operatingSystem); v("userAndLocation", r.userAndLocation);
              v("storage", r.storage); v("security", r.security); v("purchasing", r.purchasing);
              v("groupMemberships", r.groupMemberships); v("localUserAccounts", r.localUserAccounts);
              v("certificates", r.certificates); v("applications", r.applications);
              v("extensionAttributes", r.extensionAttributeValues))

#undef BREVOR_FIELDS

template <Record T>
T decodeRecord(const orlim::JsonReader& reader);

// Decoding visitor: each overload reads one key from r into the member, and the member's type
// decides between a required and an optional read.
struct Reader {
    const orlim::JsonReader& r;

    // A plain std::string member is required and is read with string().
    void operator()(const char* key, std::string& out) const { out = r.string(key); }
    void operator()(const char* key, D::Text& out) const { out = r.optionalString(key); }
    void operator()(const char* key, D::Number& out) const { out = r.optionalInt64(key); }
    void operator()(const char* key, D::Flag& out) const { out = r.optionalBoolean(key); }
    void operator()(const char* key, D::Time& out) const { out = recordjson::optionalDate(r, key); }
    // A string list is assigned only when the key exists; otherwise the member keeps its
    // default-constructed value.
    void operator()(const char* key, std::optional<std::vector<std::string>>& out) const {
        if (r.find(key)) out = r.stringArray(key);
    }
    template <Record T>
    void operator()(const char* key, std::optional<T>& out) const {
        // A nested record is decoded only when its key is found, recursing through decodeRecord,
        // which also checks that the child is an object.
        if (auto child = r.find(key)) out = decodeRecord<T>(*child);
    }
    template <Record T>
    void operator()(const char* key, std::optional<std::vector<T>>& out) const {
        // Lists of records go through recordjson::optionalList, which is given a decoder that
        // recurses once per element.
        out = recordjson::optionalList<T>(r, key, [](const orlim::JsonReader& e) { return decodeRecord<T>(e); });
    }
};

template <Record T>
T decodeRecord(const orlim::JsonReader& reader) {
    // A non-object is rejected before any member is read, so a scalar or array standing in for a
    // section is reported at that node.
    if (!reader.isObject()) reader.fail("expected an object");
    T record;
    Fields<T>::each(record, Reader{reader});
    return record;
}

template <Record T>
orlim::Json encodeRecord(const T& record);

// Encoding visitor: writes each member into j under its key and leaves out absent optionals.
struct Writer {
    orlim::Json& j;

    void operator()(const char* key, const std::string& value) const { j[key] = value; }
    // The Time overload is a non-template exact match, so it is chosen ahead of the optional
    // template below.
    void operator()(const char* key, const D::Time& value) const { recordjson::putDate(j, key, value); }
    template <class T>
    void operator()(const char* key, const std::optional<T>& value) const {
        // An absent value leaves the key out entirely rather than writing null.
        if (!value) return;
        // if constexpr sends records through encodeRecord, while other values are assigned
        // straight to the Json slot.
        if constexpr (Record<T>) {
            j[key] = encodeRecord(*value);
        } else {
            j[key] = *value;
        }
    }
    template <Record T>
    void operator()(const char* key, const std::optional<std::vector<T>>& values) const {
        // For optional lists of records, this overload is more specialised than the general
        // optional one, so partial ordering picks it. recordjson::putList then encodes each
        // element as a record.
        recordjson::putList(j, key, values, [](const T& value) { return encodeRecord(value); });
    }
};

template <Record T>
orlim::Json encodeRecord(const T& record) {
    // Because this starts from an empty object, a record with every member absent still encodes as
    // {} rather than null.
    orlim::Json json = orlim::Json::object();
    Fields<T>::each(record, Writer{json});
    return json;
}

}  // namespace

std::string Device::displayName() const {
    // When the general section is present, its name is used; otherwise the id builds a fallback,
    // e.g. id 42 gives "Unnamed Device (42)".
    if (general) return general->name;
    return "Unnamed Device (" + id + ")";
}

Device JsonCoding<Device>::decode(const orlim::JsonReader& reader) {
    // Device is itself a record, so the whole tree is decoded starting from the top-level table.
    return decodeRecord<Device>(reader);
}

orlim::Json JsonCoding<Device>::encode(const Device& device) {
    return encodeRecord(device);
}

}  // namespace brevor
