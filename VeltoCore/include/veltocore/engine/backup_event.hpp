// A progress report of a backup run, handed to the caller's event sink. A
// plain value that may cross threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/catalog/section_definition.hpp"

namespace velto {

struct BackupEvent {
    // Once, before the first section; `sections` in run order.
    struct Started {
        std::string backupID;
        bool resumed = false;
        std::optional<std::string> parentBackupID;
        std::vector<SectionDefinition> sections;
        bool operator==(const Started&) const = default;
    };
    // Before a section is read (not for sections finished earlier or disabled).
    struct SectionStarted {
        SectionDefinition section;
        bool operator==(const SectionStarted&) const = default;
    };
    // While a section's items are read.
    struct SectionProgress {
        std::string id;
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const SectionProgress&) const = default;
    };
    // After a section was read or found disabled and its summary saved.
    struct SectionFinished {
        SectionSummary summary;
        bool operator==(const SectionFinished&) const = default;
    };
    // Bytes of package files about to be downloaded.
    struct BytesExpected {
        std::int64_t bytes = 0;
        bool operator==(const BytesExpected&) const = default;
    };
    // A signed change of the bytes of package files downloaded.
    struct BytesTransferred {
        std::int64_t bytes = 0;
        bool operator==(const BytesTransferred&) const = default;
    };
    // A remark for people: a retry notice, packed loose objects, a retention failure.
    struct Note {
        std::string text;
        // A request's retry notice: it speaks of a wait that is over once
        // the request has been sent again or the run has ended.
        bool retry = false;
        bool operator==(const Note&) const = default;
    };
    // After a successful retention.
    struct Retention {
        BackupRepository::CleanupResult result;
        bool operator==(const Retention&) const = default;
    };

    using Payload = std::variant<Started, SectionStarted, SectionProgress, SectionFinished, BytesExpected,
                                 BytesTransferred, Note, Retention>;

    Payload payload;

    template <class Case>
    BackupEvent(Case value) : payload(std::move(value)) {}  // NOLINT: every case converts

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&payload);
    }

    bool operator==(const BackupEvent&) const = default;
};

// Receives every event of a run, from the run's thread and from worker
// threads; must not throw.
using BackupEventSink = std::function<void(const BackupEvent&)>;

}  // namespace velto
