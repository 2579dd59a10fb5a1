// One line of a backup's audit log: a request, a download or a local action
// done on the backup's behalf, with its outcome. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

namespace velto {

struct AuditEntry {
    enum class Kind { request, download, local };

    // The status and outcome word of a failed action, as a writer puts them
    // into the entry.
    struct Description {
        std::optional<std::int64_t> status;
        std::string outcome;  // "retry", "notPermitted", "notFound", "cancelled" or "failed"
        bool operator==(const Description&) const = default;
    };

    orlim::SysTime time;
    Kind kind = Kind::local;
    std::string method;   // "GET", "COPY", or a local action word ("LOCK", "WRITE", ...)
    std::string target;   // a request path, a file, a list of backup IDs
    std::optional<std::int64_t> status;
    std::string outcome;  // "ok" on success
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> milliseconds;
    std::optional<std::string> detail;

    bool operator==(const AuditEntry&) const = default;

    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindFromName(std::string_view name);

    // The line's object: absent optionals are left out, the time is whole
    // seconds in UTC, ill-formed UTF-8 in the target or detail is U+FFFD.
    orlim::Json toJson() const;
    // The entry as the log's line: toJson written compact, and a line feed,
    // laid out without building the tree. Nothing when a text that is not
    // sanitised (method, outcome) is not valid UTF-8, as toJson's writing
    // would refuse it.
    std::optional<std::string> line() const;
    // Throws orlim::JsonError when a required key is missing or mistyped,
    // the kind is unknown or the time is not an internet date-time.
    static AuditEntry fromJson(const orlim::JsonReader& object);
};

}  // namespace velto
