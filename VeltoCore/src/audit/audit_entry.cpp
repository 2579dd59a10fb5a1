#include "veltocore/audit/audit_entry.hpp"

#include <orlim/json_dates.hpp>
#include <orlim/text.hpp>

namespace velto {

std::string_view AuditEntry::kindName(Kind kind) {
    switch (kind) {
        case Kind::request: return "request";
        case Kind::download: return "download";
        case Kind::local: return "local";
    }
    return {};
}

std::optional<AuditEntry::Kind> AuditEntry::kindFromName(std::string_view name) {
    for (Kind kind : {Kind::request, Kind::download, Kind::local}) {
        if (kindName(kind) == name) return kind;
    }
    return std::nullopt;
}

orlim::Json AuditEntry::toJson() const {
    orlim::Json object = orlim::Json::object();
    object["time"] = orlim::dateJson(time);
    object["kind"] = std::string(kindName(kind));
    object["method"] = method;
    // A target or detail may quote the server (an address it gave, an error
    // text); a line must still be written, so it is made valid UTF-8.
    object["target"] = orlim::replacingInvalidUtf8(target);
    object["outcome"] = outcome;
    if (status) object["status"] = *status;
    if (bytes) object["bytes"] = *bytes;
    if (milliseconds) object["milliseconds"] = *milliseconds;
    if (detail) object["detail"] = orlim::replacingInvalidUtf8(*detail);
    return object;
}

AuditEntry AuditEntry::fromJson(const orlim::JsonReader& object) {
    AuditEntry entry;
    entry.time = orlim::readDate(object, "time");
    entry.kind = object.at("kind").enumeration<Kind>([](const std::string& text) { return kindFromName(text); });
    entry.method = object.string("method");
    entry.target = object.string("target");
    entry.status = object.optionalInt64("status");
    entry.outcome = object.string("outcome");
    entry.bytes = object.optionalInt64("bytes");
    entry.milliseconds = object.optionalInt64("milliseconds");
    entry.detail = object.optionalString("detail");
    return entry;
}

}  // namespace velto
