// A computer of the Jamf Pro inventory API, with one optional member per
// inventory section the request asked for, and one page of the inventory list.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>

#include "brevor/services/list_page.hpp"

namespace brevor {

// Only id and, inside General, name are plain required values; every other member is optional, so
// a field or section the reply left out reads as nullopt, not as an empty string, zero or false.
struct Device {
    using Text = std::optional<std::string>;
    using Number = std::optional<std::int64_t>;
    using Flag = std::optional<bool>;
    using Time = std::optional<orlim::SysTime>;

    struct General {
        // One-flag wrappers keep the reply's nesting: the outer optional says whether the object
        // came at all, the inner Flag whether it carried the value, giving three distinct states.
        struct RemoteManagement {
            Flag managed;
            bool operator==(const RemoteManagement&) const = default;
        };
        struct MdmCapable {
            Flag capable;
            bool operator==(const MdmCapable&) const = default;
        };
        struct SiteRef {
            Text id;
            Text name;
            bool operator==(const SiteRef&) const = default;
        };

        std::string name;
        Text lastIpAddress;
        Text lastReportedIp;
        Text platform;
        Text barcode1;
        Text barcode2;
        Text assetTag;
        std::optional<RemoteManagement> remoteManagement;
        Flag supervised;
        std::optional<MdmCapable> mdmCapable;
        // These three times are parsed into SysTime, unlike initialEntryDate below, which stays
        // the server's text.
        Time reportDate;
        Time lastContactTime;
        Time lastEnrolledDate;
        Text initialEntryDate;  // the server's text, never parsed
        std::optional<SiteRef> site;
        Flag enrolledViaAutomatedDeviceEnrollment;
        Flag userApprovedMdm;
        Flag declarativeDeviceManagementEnabled;
        bool operator==(const General&) const = default;
    };

    struct Hardware {
        Text make;
        Text model;
        Text modelIdentifier;
        Text serialNumber;
        Text processorType;
        Text processorArchitecture;
        // Counts and sizes are whole integers; totalRamMegabytes and batteryCapacityPercent carry
        // their unit in the name and are not converted.
        Number processorCount;
        Number coreCount;
        Number totalRamMegabytes;
        Text macAddress;
        Number batteryCapacityPercent;
        Flag appleSilicon;
        bool operator==(const Hardware&) const = default;
    };

    struct OperatingSystem {
        Text name;
        Text version;
        Text build;
        Text rapidSecurityResponse;
        Text fileVault2Status;
        bool operator==(const OperatingSystem&) const = default;
    };

    struct UserAndLocation {
        Text username;
        Text realname;
        Text email;
        Text position;
        Text phone;
        Text departmentId;
        Text buildingId;
        Text room;
        bool operator==(const UserAndLocation&) const = default;
    };

    struct Storage {
        struct Disk {
            Text model;
            Number sizeMegabytes;
            Text type;
            Text smartStatus;
            bool operator==(const Disk&) const = default;
        };
        // An absent disks list is not the same as an empty one: nullopt means no list was read, an
        // empty vector means a list with no disks.
        Number bootDriveAvailableSpaceMegabytes;
        std::optional<std::vector<Disk>> disks;
        bool operator==(const Storage&) const = default;
    };

    struct Security {
        Text sipStatus;
        Text gatekeeperStatus;
        Flag firewallEnabled;
        Flag activationLockEnabled;
        Flag recoveryLockEnabled;
        Text secureBootLevel;
        Text externalBootLevel;
        bool operator==(const Security&) const = default;
    };

    struct Purchasing {
        Flag leased;
        Flag purchased;
        Text poNumber;
        Text vendor;
        Text warrantyDate;  // the server's text, never parsed
        Text appleCareId;
        Text leaseDate;  // the server's text, never parsed
        // purchasePrice is text, not a Number; lifeExpectancy is the only integer in this section.
        Text purchasePrice;
        Number lifeExpectancy;
        bool operator==(const Purchasing&) const = default;
    };

    // smartGroup tells a smart membership from a static one; nullopt when the reply gave no flag.
    struct GroupMembership {
        Text groupId;
        Text groupName;
        Flag smartGroup;
        bool operator==(const GroupMembership&) const = default;
    };

    struct LocalUserAccount {
        Text username;
        Text fullName;
        Flag admin;
        Text homeDirectory;
        Flag fileVault2Enabled;
        bool operator==(const LocalUserAccount&) const = default;
    };

    struct DeviceCertificate {
        Text commonName;
        Time expirationDate;
        Text certificateStatus;
        Time issuedDate;
        bool operator==(const DeviceCertificate&) const = default;
    };

    struct Application {
        Text name;
        Text path;
        Text version;
        Flag macAppStore;
        Number sizeMegabytes;
        Text bundleId;
        Flag updateAvailable;
        bool operator==(const Application&) const = default;
    };

    // dataType and inputType are raw text here, unlike the typed enumerations of
    // ComputerExtensionAttribute, so any value the server sends is kept without a lookup that
    // could fail.
    struct ExtensionAttributeValue {
        Text name;
        Text description;
        Flag enabled;
        Flag multiValue;
        std::optional<std::vector<std::string>> values;
        Text dataType;
        Text inputType;
        bool operator==(const ExtensionAttributeValue&) const = default;
    };

    std::string id;
    Text udid;
    std::optional<General> general;
    std::optional<Hardware> hardware;
    std::optional<OperatingSystem> operatingSystem;
    std::optional<UserAndLocation> userAndLocation;
    std::optional<Storage> storage;
    std::optional<Security> security;
    std::optional<Purchasing> purchasing;
    // List sections follow the same rule as disks: nullopt when the section is absent, an empty
    // vector when it came with no elements.
    std::optional<std::vector<GroupMembership>> groupMemberships;
    std::optional<std::vector<LocalUserAccount>> localUserAccounts;
    std::optional<std::vector<DeviceCertificate>> certificates;
    std::optional<std::vector<Application>> applications;
    // Under the JSON key "extensionAttributes".
    std::optional<std::vector<ExtensionAttributeValue>> extensionAttributeValues;

    // The general section's name as stored (also when empty), else
    // "Unnamed Device (<id>)".
    std::string displayName() const;

    // Defaulted equality compares every member in order, nested sections and lists included, so
    // two devices differing only in one application's version are unequal.
    bool operator==(const Device&) const = default;
};

using DevicePage = ListPage<Device>;

}  // namespace brevor
