#include "veltocore/archive/instance_descriptor.hpp"

#include <optional>

#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The host component of an absolute URL with an authority ("scheme://…"), as
// written; nothing when the text is no such URL. IPv6 literals lose their
// brackets, as the platform's URL type gives them.
std::optional<std::string_view> hostOf(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return std::nullopt;  // white space and controls make no URL
        }
    }
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) {
        return std::nullopt;
    }
    for (char c : url.substr(0, colon)) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
        }
    } else if (std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    for (char c : port) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
    }
    return host;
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
