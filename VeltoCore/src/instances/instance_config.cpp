#include "veltocore/instances/instance_config.hpp"

#include <string_view>

#include <orlim/unicode_scalars.hpp>

#include "archive/url_parts.hpp"

namespace velto {

namespace {

// ASCII case-insensitive prefix test; lowerPrefix must be written in lower case, because only text
// is folded.
bool startsWithScheme(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> InstanceConfig::normalizedURL() const {
    std::string text(orlim::trimScalars(url, orlim::isWhitespaceOrNewline));
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    // Only a scheme counts: a host that merely begins with "http"
    // ("httpbin.example.com") still gets one. The colon is enough to tell a
    // scheme, and keeps a bare "https://" (now "https:") from becoming a URL
    // of the host "https".
    if (!startsWithScheme(text, "http:") && !startsWithScheme(text, "https:")) {
        text.insert(0, "https://");
    }
    // Returns nothing when even the completed text lacks a host or holds characters a strict URL
    // parser refuses.
    if (!UrlParts::parse(text)) {
        return std::nullopt;
    }
    return text;
}

bool InstanceConfig::usesCleartextHTTP() const {
    std::optional<std::string> normalized = normalizedURL();
    if (!normalized) {
        return false;
    }
    std::optional<UrlParts> parts = UrlParts::parse(*normalized);
    return parts && parts->scheme.size() == 4 && startsWithScheme(parts->scheme, "http") && !parts->isLoopback();
}

InstanceDescriptor InstanceConfig::descriptor() const {
    // An address that does not normalize still yields a descriptor, built from the URL as typed.
    std::string urlText = normalizedURL().value_or(url);
    std::string slug = InstanceDescriptor::makeSlug(urlText, id.string());
    return InstanceDescriptor{id, name, std::move(urlText), std::move(slug), clientID};
}

orlim::Json InstanceConfig::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["id"] = id.string();
    json["name"] = name;
    json["url"] = url;
    json["clientID"] = clientID;
    // The key is left out when there is no mount path; fromJson reads it back as optional.
    if (fileShareMountPath) {
        json["fileShareMountPath"] = *fileShareMountPath;
    }
    return json;
}

InstanceConfig InstanceConfig::fromJson(const orlim::JsonReader& json) {
    InstanceConfig config;
    orlim::JsonReader id = json.at("id");
    std::optional<orlim::Uuid> uuid = orlim::Uuid::parse(id.string());
    if (!uuid) {
        // The code after this relies on fail not returning for an id that is not a UUID.
        id.fail("not a UUID");
    }
    config.id = *uuid;
    config.name = json.string("name");
    config.url = json.string("url");
    config.clientID = json.string("clientID");
    config.fileShareMountPath = json.optionalString("fileShareMountPath");
    return config;
}

}  // namespace velto

// Folds every field, managedSecret included, with the boost-style hash_combine step. A present
// optional mixes its hash plus one, and an absent one mixes zero.
std::size_t std::hash<velto::InstanceConfig>::operator()(const velto::InstanceConfig& config) const noexcept {
    std::size_t seed = std::hash<orlim::Uuid>{}(config.id);
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> text;
    mix(text(config.name));
    mix(text(config.url));
    mix(text(config.clientID));
    mix(config.fileShareMountPath ? text(*config.fileShareMountPath) + 1 : 0);
    mix(config.managedSecret ? text(*config.managedSecret) + 1 : 0);
    return seed;
}
