// Whether the minimum interval between two backups of one instance allows a
// new backup now, and the wording of an interval for people. Stateless; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <orlim/clock.hpp>

#include "veltocore/archive/instance_descriptor.hpp"

namespace velto {

class BackupRepository;

class BackupInterval final {
public:
    BackupInterval() = delete;

    class Decision {
    public:
        enum class Kind { allowed, tooSoon };

        static Decision allowed() { return Decision(Kind::allowed, {}, {}); }
        // `last`: when the last complete backup finished; `next`: the
        // earliest time a backup is allowed again.
        static Decision tooSoon(orlim::SysTime last, orlim::SysTime next) {
            return Decision(Kind::tooSoon, last, next);
        }

        Kind kind() const { return m_kind; }
        bool isAllowed() const { return m_kind == Kind::allowed; }
        // Meaningful for tooSoon only.
        orlim::SysTime last() const { return m_last; }
        orlim::SysTime next() const { return m_next; }

        friend bool operator==(const Decision&, const Decision&) = default;

    private:
        Decision(Kind kind, orlim::SysTime last, orlim::SysTime next) : m_kind(kind), m_last(last), m_next(next) {}
        Kind m_kind;
        orlim::SysTime m_last;  // both stay zero for allowed, so equality ignores them there
        orlim::SysTime m_next;
    };

    // Allowed when `minimumHours` is below 1, when an interrupted backup is
    // waiting to be resumed, when there is no last backup, or from
    // lastBackup + minimumHours exactly; too soon before that.
    static Decision check(std::optional<orlim::SysTime> lastBackup, std::int64_t minimumHours, bool hasInterrupted,
                          orlim::SysTime now);

    // The same for an instance folder: the last backup is the finish time of
    // its newest complete backup, and any ".partial" backup counts as
    // interrupted; with `instance`, only that instance's backups and
    // interrupted backups count (BackupRepository::Ownership), as in a
    // folder other instances on the same host share. With `minimumHours`
    // below 1 the folder is not read. A folder that cannot be listed holds
    // no backups, so a backup is allowed.
    static Decision check(const BackupRepository& repository, std::int64_t minimumHours, orlim::SysTime now,
                          const std::optional<InstanceDescriptor>& instance = std::nullopt);

    // "no minimum", "1 hour", "6 hours", "1 day", "30 days", "1 week",
    // "2 weeks": weeks before days before hours.
    static std::string describe(std::int64_t hours);
};

}  // namespace velto
