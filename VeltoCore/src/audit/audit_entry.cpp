#include "veltocore/audit/audit_entry.hpp"

#include <brevor/transport/api_error.hpp>
#include <orlim/json_dates.hpp>
#include <orlim/text.hpp>

#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/requests/download_error.hpp"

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

namespace {

std::optional<std::int64_t> statusOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const brevor::APIError& e) {
        switch (e.errorCase()) {
            case brevor::APIError::Case::authenticationFailed:
            case brevor::APIError::Case::requestFailed: return e.statusCode();
            case brevor::APIError::Case::rateLimited: return 429;
            default: return std::nullopt;
        }
    } catch (const DownloadError& e) {
        if (e.kind() == DownloadError::Kind::http) return e.status();
        if (e.kind() == DownloadError::Kind::notFound) return 404;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

AuditEntry::Description AuditEntry::describe(const std::exception_ptr& error) noexcept {
    Description description;
    description.status = statusOf(error);
    switch (RequestOutcome::classify(error).kind) {
        case RequestOutcome::Kind::retryable: description.outcome = "retry"; break;
        case RequestOutcome::Kind::notPermitted: description.outcome = "notPermitted"; break;
        case RequestOutcome::Kind::notFound: description.outcome = "notFound"; break;
        case RequestOutcome::Kind::cancelled: description.outcome = "cancelled"; break;
        case RequestOutcome::Kind::fatal: description.outcome = "failed"; break;
    }
    return description;
}

}  // namespace velto
