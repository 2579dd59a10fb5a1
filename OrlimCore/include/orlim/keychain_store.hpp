// Short UTF-8 strings kept in the user's keyring (the Secret Service), one item
// per account under one service name. Holds no state beyond its two fields;
// any thread may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlim {

// A keyring failure. Its text is the error's whole description.
//
// The Secret Service reports failures as D-Bus/GLib errors rather than status
// numbers, so `unexpectedStatus` carries codes of our own, stable across
// releases:
//   -1 (kNoSecretService)  no Secret Service answers on the session bus
//   -2 (kKeyringLocked)    the collection or item is locked and was not unlocked
//   -3 (kServiceFailure)   any other error reported by the Secret Service
//   -4 (kNoDefaultCollection) a store found no default collection to keep
//                          the item in (a session without a login keyring)
// The description is "Keychain error <code>: <message>", where the message is
// the service's own when it gave one, else the code's fixed text, else
// "unknown error"; without a Secret Service it is kNoSecretServiceText alone,
// which says what to install or start (the bus's own text helps nobody), and
// without a default collection kNoDefaultCollectionText alone, which says how
// to make one.
class KeychainError : public std::runtime_error {
public:
    enum class Case { unexpectedStatus, invalidData };

    static constexpr std::int32_t kNoSecretService = -1;
    static constexpr std::int32_t kKeyringLocked = -2;
    static constexpr std::int32_t kServiceFailure = -3;
    static constexpr std::int32_t kNoDefaultCollection = -4;
    static constexpr const char* kNoSecretServiceText =
        "No keyring service is running. Velto keeps client secrets in the keyring of your desktop session (the "
        "Secret Service): install and start one, such as GNOME Keyring (package gnome-keyring) or KeePassXC with "
        "its Secret Service integration switched on, then try again.";
    static constexpr const char* kNoDefaultCollectionText =
        "The keyring has no default collection. Velto keeps client secrets in the default keyring of your desktop "
        "session (the Secret Service), and this session has none, as happens when no login keyring was unlocked at "
        "login: create a keyring and make it the default, for example in Passwords and Keys (package seahorse) "
        "with File > New > Password Keyring and then Set as Default, then try again.";

    static KeychainError unexpectedStatus(std::int32_t status,
                                          std::optional<std::string> platformMessage = std::nullopt);
    static KeychainError invalidData();

    Case errorCase() const { return m_case; }
    // Meaningful for unexpectedStatus only; 0 for invalidData.
    std::int32_t status() const { return m_status; }

    // Equal when the case and its status agree; the message is not compared.
    friend bool operator==(const KeychainError& a, const KeychainError& b) {
        return a.m_case == b.m_case && a.m_status == b.m_status;
    }

private:
    KeychainError(Case errorCase, std::int32_t status, const std::string& text);

    Case m_case;
    std::int32_t m_status;
};

// Items carry the attributes "service" and "account" and live in the default
// collection; lookups match on those two attributes only. There is no
// plaintext fallback: without a Secret Service every operation throws, and
// nothing here ever logs a value.
class KeychainStore {
public:
    // `useDataProtectionKeychain` is kept for callers that set it; the Secret
    // Service has a single kind of keyring, so it changes nothing here.
    KeychainStore(std::string service, bool useDataProtectionKeychain);

    const std::string& service() const { return m_service; }
    bool useDataProtectionKeychain() const { return m_useDataProtectionKeychain; }

    // The stored text, or nothing when no item exists. Throws KeychainError
    // (invalidData when the item's bytes are not UTF-8).
    std::optional<std::string> string(std::string_view account) const;
    // Stores the text, replacing an earlier value: one item is left for the
    // account, even where other clients had written items of their own for
    // it. A failed write leaves the earlier value readable; a locked item
    // fails the write (kKeyringLocked) before anything changes. A new item
    // goes into the default collection, which the service may offer to create
    // (asking the user for its password); when there still is none the write
    // fails with kNoDefaultCollection. Throws KeychainError.
    void set(std::string_view value, std::string_view account) const;
    // Deletes the item; a missing item is not an error. Throws KeychainError.
    void remove(std::string_view account) const;

private:
    std::string m_service;
    bool m_useDataProtectionKeychain;
};

}  // namespace orlim
