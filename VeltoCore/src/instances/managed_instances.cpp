/*
 * Turns the policy value ManagedInstances into instance configs plus warnings for the user. Each
 * array element needs non-empty URL, ClientID and ClientSecret strings; an element without them is
 * skipped with a warning naming its position. Each kept entry gets an id derived from its URL and
 * client id, so the same policy entry has the same id every time it is read. Warnings also flag a
 * secret that is not sealed and a plain-http address.
 */
#include "veltocore/instances/managed_instances.hpp"

#include <algorithm>

#include <orlim/crypto/hasher.hpp>
#include <orlim/text.hpp>

#include "archive/url_parts.hpp"
#include "instances/sealed_secret.hpp"

namespace velto {

namespace {

// The value of `key` when it is a non-empty string, as pushed (white space
// counts as content).
const std::string* nonEmptyString(const orlim::Json& element, const char* key) {
    // A missing key, a value that is not a string and an empty string all give null.
    auto it = element.find(key);
    if (it == element.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

std::string prefix(std::size_t position) {
    return "ManagedInstances[" + std::to_string(position) + "]";
}

}  // namespace

ManagedInstances::Result ManagedInstances::parse(const std::optional<orlim::Json>& value) {
    Result result;
    // A missing value or one that is not an array yields no instances and no warnings.
    if (!value || !value->is_array()) {
        return result;
    }
    std::size_t position = 0;
    for (const orlim::Json& element : *value) {
        // The position counts every element, skipped ones included, so a warning's index matches
        // the element's place in the array.
        const std::size_t index = position++;
        const std::string* url = element.is_object() ? nonEmptyString(element, "URL") : nullptr;
        const std::string* clientID = element.is_object() ? nonEmptyString(element, "ClientID") : nullptr;
        const std::string* secret = element.is_object() ? nonEmptyString(element, "ClientSecret") : nullptr;
        if (url == nullptr || clientID == nullptr || secret == nullptr) {
            result.warnings.push_back(prefix(index) + " needs URL, ClientID and ClientSecret; ignored.");
            continue;
        }

        InstanceConfig config;
        config.id = stableID(*url, *clientID);
        if (const std::string* name = nonEmptyString(element, "Name")) {
            config.name = *name;
        } else if (std::optional<UrlParts> parts = UrlParts::parse(*url)) {
            config.name = parts->host;
        } else {
            config.name = *url;
        }
        config.url = *url;
        config.clientID = *clientID;
        // Unlike the required keys, an empty string is kept here; only a missing key or a value
        // that is not a string is ignored.
        if (auto path = element.find("FileShareMountPath"); path != element.end() && path->is_string()) {
            config.fileShareMountPath = path->get<std::string>();
        }
        config.managedSecret = *secret;

        if (!isSealedSecret(*secret)) {
            result.warnings.push_back(prefix(index) + " (" + *url +
                                      ") has an unencrypted ClientSecret. Anyone who can read the policy files in "
                                      "/etc/velto/policies/managed/ can read it; encrypt it with `veltoctl encrypt`.");
        }
        // Uses the same normalization as for a user's instance, so a URL without a scheme counts
        // as https.
        if (config.usesCleartextHTTP()) {
            result.warnings.push_back(prefix(index) + " (" + *url +
                                      ") uses plain http, so its client secret and access tokens would cross "
                                      "the network unencrypted. Use an https URL.");
        }
        result.instances.push_back(std::move(config));
    }
    return result;
}

// Only the URL is lowercased, and the client id keeps its case. The "|" separates the two parts.
// The first bytes of the SHA-256 digest, as many as a UUID holds, are stamped as a version 5 UUID.
// A URL that differs only in letter case gives the same id; one with a trailing slash gives a
// different id.
orlim::Uuid ManagedInstances::stableID(std::string_view url, std::string_view clientID) {
    const std::string text = orlim::lowercased(url) + "|" + std::string(clientID);
    const orlim::Bytes digest = orlim::sha256(text);
    orlim::Uuid::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return orlim::Uuid::stamped(bytes, 5);
}

}  // namespace velto
