/*
 * Turns one audit record into JSON in two ways. toJson builds an object, while line hand-writes
 * the same keys in the same order as a single newline-ended text; fromJson reads the object form
 * back. target and detail are made valid UTF-8 by both writers, while line refuses a record whose
 * method or outcome is not valid UTF-8.
 */
#include "veltocore/audit/audit_entry.hpp"

#include <orlim/iso8601.hpp>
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

// This is the inverse of kindName. An unknown name yields nothing, which fromJson hands to
// enumeration for "kind".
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

namespace {

// Each field is written followed by a comma; line overwrites the last comma with the closing
// brace.
void appendText(std::string& out, std::string_view key, std::string_view text) {
    out += '"';
    out += key;
    out += "\":\"";
    orlim::appendJsonEscaped(out, text, false);
    out += "\",";
}

// A text that may quote the server, made valid UTF-8 as toJson does.
void appendSanitised(std::string& out, std::string_view key, const std::string& text) {
    // Valid text is escaped directly, so replacingInvalidUtf8 runs only on text that needs it.
    if (orlim::isValidUtf8(text)) {
        appendText(out, key, text);
    } else {
        appendText(out, key, orlim::replacingInvalidUtf8(text));
    }
}

void appendNumber(std::string& out, std::string_view key, std::int64_t value) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
    out += ',';
}

}  // namespace

std::optional<std::string> AuditEntry::line() const {
    if (!orlim::isValidUtf8(method) || !orlim::isValidUtf8(outcome)) return std::nullopt;
    std::string out;
    // The reservation leaves room for the fixed keys and short fields, plus the two texts most
    // likely to be long. The string still grows if this falls short.
    out.reserve(160 + target.size() + (detail ? detail->size() : 0));
    out += '{';
    // The keys in the order toJson's sorted object writes them.
    if (bytes) appendNumber(out, "bytes", *bytes);
    if (detail) appendSanitised(out, "detail", *detail);
    appendText(out, "kind", kindName(kind));
    appendText(out, "method", method);
    if (milliseconds) appendNumber(out, "milliseconds", *milliseconds);
    appendText(out, "outcome", outcome);
    if (status) appendNumber(out, "status", *status);
    appendSanitised(out, "target", target);
    appendText(out, "time", orlim::formatISO8601(time));
    // kind, method, outcome, target and time are always written, so the last character here is a
    // comma, never the opening brace.
    out.back() = '}';
    out += '\n';
    return out;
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
