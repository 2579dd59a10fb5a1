#include "orlim/keychain_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace orlim {

namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Items match on service and account only, so items written by other tools
// under another schema name are found too.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.velto.Password";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[2].name = nullptr;
        return s;
    }();
    return &schema;
}

std::optional<std::string> fixedText(std::int32_t status) {
    switch (status) {
    case KeychainError::kKeyringLocked:
        return "The keyring is locked";
    default:
        return std::nullopt;
    }
}

bool meansNoService(const GError* error) {
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void throwFor(ErrorPtr error) {
    std::int32_t status = KeychainError::kServiceFailure;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        status = KeychainError::kKeyringLocked;
    } else if (meansNoService(error.get())) {
        status = KeychainError::kNoSecretService;
    }
    std::optional<std::string> message;
    if (error->message != nullptr && *error->message != '\0') {
        message = error->message;
    }
    throw KeychainError::unexpectedStatus(status, std::move(message));
}

ServicePtr connect() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (service == nullptr) {
        std::optional<std::string> message;
        if (error && error->message != nullptr && *error->message != '\0') {
            message = error->message;
        }
        throw KeychainError::unexpectedStatus(KeychainError::kNoSecretService, std::move(message));
    }
    return ServicePtr(service);
}

// Every item whose attributes include these, whatever its schema.
ItemListPtr search(SecretService* service, GHashTable* attributes, SecretSearchFlags flags) {
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(service, passwordSchema(), attributes, flags, nullptr, &raw));
    if (raw != nullptr) {
        throwFor(ErrorPtr(raw));
    }
    return items;
}

// For an item found by a search that unlocks and loads secrets. Every stored
// item has a secret, even an empty one, so a missing secret means the item
// stayed locked; its Locked property cannot be relied on for items of a
// locked collection.
bool stayedLocked(SecretItem* item) {
    ValuePtr value(secret_item_get_secret(item));
    return secret_item_get_locked(item) || !value;
}

// The table borrows the two strings, which must outlive it.
TablePtr attributesFor(const std::string& service, const std::string& account) {
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

// No collection answers to the "default" alias: the alias is unset, or it
// names a collection that is not there (gnome-keyring names "login" before
// that keyring exists).
bool lacksDefaultCollection(SecretService* service) {
    GError* raw = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (collection != nullptr) {
        g_object_unref(collection);
        return false;
    }
    return !error || (error->domain == G_DBUS_ERROR &&
                      (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_UNKNOWN_METHOD));
}

// Creating an item with attributes equal to an existing one replaces it in
// one step, so a failure leaves the earlier value.
void storeNew(SecretService* service, GHashTable* attributes, const std::string& label, SecretValue* secret) {
    GError* raw = nullptr;
    gboolean stored = secret_service_store_sync(service, passwordSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), secret, nullptr, &raw);
    ErrorPtr error(raw);
    // Asked only after the store: the service may first offer the user to
    // create the default keyring.
    if ((error || !stored) && lacksDefaultCollection(service)) {
        throw KeychainError::unexpectedStatus(KeychainError::kNoDefaultCollection);
    }
    if (error) {
        throwFor(std::move(error));
    }
    if (!stored) {
        // Refused without an error: the unlock prompt was dismissed.
        throw KeychainError::unexpectedStatus(KeychainError::kKeyringLocked);
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) {
                lo = 0xA0;
            } else if (c == 0xED) {
                hi = 0x9F;
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) {
                lo = 0x90;
            } else if (c == 0xF4) {
                hi = 0x8F;
            }
        } else {
            return false;
        }
        if (n - i < len) {
            return false;
        }
        if (p[i + 1] < lo || p[i + 1] > hi) {
            return false;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

}  // namespace

KeychainError::KeychainError(Case errorCase, std::int32_t status, const std::string& text)
    : std::runtime_error(text), m_case(errorCase), m_status(status) {}

KeychainError KeychainError::unexpectedStatus(std::int32_t status, std::optional<std::string> platformMessage) {
    if (status == kNoSecretService) {
        return KeychainError(Case::unexpectedStatus, status, kNoSecretServiceText);
    }
    if (status == kNoDefaultCollection) {
        return KeychainError(Case::unexpectedStatus, status, kNoDefaultCollectionText);
    }
    std::string message = platformMessage ? *platformMessage : fixedText(status).value_or("unknown error");
    return KeychainError(Case::unexpectedStatus, status,
                         "Keychain error " + std::to_string(status) + ": " + message);
}

KeychainError KeychainError::invalidData() {
    return KeychainError(Case::invalidData, 0, "Keychain item is not valid UTF-8 data");
}

KeychainStore::KeychainStore(std::string service, bool useDataProtectionKeychain)
    : m_service(std::move(service)), m_useDataProtectionKeychain(useDataProtectionKeychain) {}

std::optional<std::string> KeychainStore::string(std::string_view account) const {
    ServicePtr service = connect();
    const std::string accountText(account);
    TablePtr attributes = attributesFor(m_service, accountText);

    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    ItemListPtr items = search(service.get(), attributes.get(), flags);
    if (!items) {
        return std::nullopt;
    }
    auto* item = static_cast<SecretItem*>(items->data);
    if (stayedLocked(item)) {
        throw KeychainError::unexpectedStatus(KeychainError::kKeyringLocked);
    }
    ValuePtr value(secret_item_get_secret(item));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr || !isValidUtf8(reinterpret_cast<const unsigned char*>(bytes), length)) {
        throw KeychainError::invalidData();
    }
    return std::string(bytes, length);
}

void KeychainStore::set(std::string_view value, std::string_view account) const {
    // Bytes that are not UTF-8 could be stored but never read back.
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(value.data()), value.size())) {
        throw KeychainError::invalidData();
    }
    ServicePtr service = connect();
    const std::string accountText(account);
    TablePtr attributes = attributesFor(m_service, accountText);
    const std::string label = accountText + " (" + m_service + ")";
    ValuePtr secret(secret_value_new(value.empty() ? "" : value.data(), static_cast<gssize>(value.size()),
                                     "text/plain"));

    // Another client's item for this service and account carries attributes
    // of its own (its schema name at least), so storing ours would not
    // replace it but add a second item that reads may never reach.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    ItemListPtr existing = search(service.get(), attributes.get(), flags);
    if (!existing) {
        storeNew(service.get(), attributes.get(), label, secret.get());
        return;
    }
    for (GList* l = existing.get(); l != nullptr; l = l->next) {
        if (stayedLocked(static_cast<SecretItem*>(l->data))) {
            throw KeychainError::unexpectedStatus(KeychainError::kKeyringLocked);
        }
    }
    // The item reads return is kept and changed last, so a failure on the way
    // leaves the earlier value readable.
    for (GList* l = existing->next; l != nullptr; l = l->next) {
        GError* raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &raw);
        if (raw != nullptr) {
            throwFor(ErrorPtr(raw));
        }
    }
    GError* raw = nullptr;
    secret_item_set_secret_sync(static_cast<SecretItem*>(existing->data), secret.get(), nullptr, &raw);
    if (raw != nullptr) {
        throwFor(ErrorPtr(raw));
    }
}

void KeychainStore::remove(std::string_view account) const {
    ServicePtr service = connect();
    const std::string accountText(account);
    TablePtr attributes = attributesFor(m_service, accountText);

    // Returns false without an error both when nothing matched and when the
    // matching items are locked, so look again before calling it done.
    GError* raw = nullptr;
    secret_service_clear_sync(service.get(), passwordSchema(), attributes.get(), nullptr, &raw);
    if (raw != nullptr) {
        throwFor(ErrorPtr(raw));
    }
    if (search(service.get(), attributes.get(), SECRET_SEARCH_NONE)) {
        throw KeychainError::unexpectedStatus(KeychainError::kKeyringLocked);
    }
}

}  // namespace orlim
