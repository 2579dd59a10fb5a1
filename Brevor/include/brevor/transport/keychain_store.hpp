// Small per-organisation secrets of the Jamf Pro client library (an
// organisation's client secret under the key "clientSecret"), one keyring item
// per organisation and key name. An immutable value over the user's Secret
// Service; any thread may use it. Writes of one item must be serialised by the
// caller: replacing is an update, then an add when nothing was there.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <orlim/uuid.hpp>

namespace brevor {

class KeychainStore {
public:
    class KeychainError : public std::runtime_error {
    public:
        enum class Case { unexpectedStatus, dataConversionFailed };

        // "Keychain error (<status>): <message>", or "Keychain error with
        // status <status>" when there is no message.
        static KeychainError unexpectedStatus(std::int32_t status, std::optional<std::string> systemMessage);
        // "Failed to convert secret to/from Data".
        static KeychainError dataConversionFailed();

        Case errorCase() const { return m_case; }
        std::int32_t status() const { return m_status; }
        std::string errorDescription() const { return what(); }

    private:
        KeychainError(Case errorCase, std::int32_t status, const std::string& text)
            : std::runtime_error(text), m_case(errorCase), m_status(status) {}

        Case m_case;
        std::int32_t m_status;
    };

    // Touches nothing.
    explicit KeychainStore(std::string service);

    const std::string& service() const { return m_service; }

    // The item's account: the upper-case UUID text, ".", the key name.
    static std::string account(const orlim::Uuid& orgID, std::string_view key);

    // Stores the secret, replacing an existing one. Throws KeychainError.
    void setSecret(std::string_view secret, const orlim::Uuid& orgID, std::string_view key) const;
    // The secret, or nothing when no item exists. Throws KeychainError;
    // dataConversionFailed when the stored bytes are not UTF-8 text.
    std::optional<std::string> secret(const orlim::Uuid& orgID, std::string_view key) const;
    // Removes the item; a missing item is not an error. Throws KeychainError.
    void deleteSecret(const orlim::Uuid& orgID, std::string_view key) const;

private:
    std::string m_service;
};

}  // namespace brevor
