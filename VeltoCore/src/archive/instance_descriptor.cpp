#include "veltocore/archive/instance_descriptor.hpp"

#include <optional>

#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "archive/url_parts.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// The host component of an absolute URL with an authority ("scheme://…"), as
// written; nothing when the text is no such URL. IPv6 literals lose their
// brackets, as the platform's URL type gives them.
std::optional<std::string_view> hostOf(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return std::nullopt;  // white space and controls make no URL
        }
    }
    const std::optional<UrlAuthority> parts = UrlAuthority::split(url);
    if (!parts) {
        return std::nullopt;
    }
    for (char c : parts->port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return parts->host;
}

bool isKept(char32_t c) {
    return orlim::isAlphanumeric(c) || c == U'.' || c == U'-' || c == U'_';
}

}  // namespace

std::string InstanceDescriptor::makeSlug(std::string_view url, std::string_view fallback) {
    std::u32string scalars = orlim::decodeUtf8(hostOf(url).value_or(fallback));
    for (char32_t& c : scalars) {
        if (!isKept(c)) {
            c = U'-';
        }
    }
    std::string slug = orlim::lowercased(orlim::encodeUtf8(scalars));
    // "." or ".." would name the backup root or its parent.
    if (!BackupFormat::isPathComponent(slug)) {
        return "instance";
    }
    return slug;
}

orlim::Json InstanceDescriptor::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["id"] = id.string();
    json["name"] = name;
    json["url"] = url;
    json["slug"] = slug;
    if (!clientID.empty()) {
        json["clientID"] = clientID;
    }
    return json;
}

InstanceDescriptor InstanceDescriptor::fromJson(const orlim::JsonReader& json) {
    InstanceDescriptor descriptor;
    orlim::JsonReader id = json.at("id");
    std::optional<orlim::Uuid> uuid = orlim::Uuid::parse(id.string());
    if (!uuid) {
        id.fail("not a UUID");
    }
    descriptor.id = *uuid;
    descriptor.name = json.string("name");
    descriptor.url = json.string("url");
    descriptor.slug = json.string("slug");
    if (!BackupFormat::isPathComponent(descriptor.slug)) {
        json.at("slug").fail("not a folder name");
    }
    descriptor.clientID = json.optionalString("clientID").value_or("");
    return descriptor;
}

}  // namespace velto
