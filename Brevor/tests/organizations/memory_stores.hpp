// An organisation secret store and a defaults store held in memory, for the
// registry's tests and the test tool server host; the secret store's writes
// and reads can be made to fail. Thread-safe secret store; the defaults store
// is used on one thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/uuid.hpp>

#include "brevor/organizations/defaults_store.hpp"
#include "brevor/organizations/organization_secret_store.hpp"

namespace brevor::testing {

// Secrets in memory, with writes and reads that can be made to fail.
class MemorySecretStore final : public OrganizationSecretStore {
public:
    void setSecret(std::string_view secret, const orlim::Uuid& orgID, std::string_view key) const override {
        std::lock_guard lock(m_mutex);
        if (failWrites) throw std::runtime_error("keyring write refused");
        m_items[account(orgID, key)] = std::string(secret);
    }
    std::optional<std::string> secret(const orlim::Uuid& orgID, std::string_view key) const override {
        std::lock_guard lock(m_mutex);
        if (failReads) throw std::runtime_error("keyring read refused");
        auto it = m_items.find(account(orgID, key));
        return it == m_items.end() ? std::nullopt : std::optional(it->second);
    }
    void deleteSecret(const orlim::Uuid& orgID, std::string_view key) const override {
        std::lock_guard lock(m_mutex);
        m_items.erase(account(orgID, key));
    }
    std::optional<std::string> item(const orlim::Uuid& id) const {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(account(id, "clientSecret"));
        return it == m_items.end() ? std::nullopt : std::optional(it->second);
    }

    std::size_t itemCount() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

    bool failWrites = false;
    bool failReads = false;

private:
    static std::string account(const orlim::Uuid& id, std::string_view key) { return id.string() + "." + std::string(key); }
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::string> m_items;
};

class MemoryDefaults final : public DefaultsStore {
public:
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const override {
        auto it = values.find(std::string(key));
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void setStringArray(std::string_view key, std::vector<std::string> value) override {
        values[std::string(key)] = std::move(value);
    }
    std::map<std::string, std::vector<std::string>> values;
};

}  // namespace brevor::testing
