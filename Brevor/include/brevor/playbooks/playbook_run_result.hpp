// What one playbook run did: an entry per declared resource in document
// order with its outcome, when the run started and ended, whether every
// resource succeeded and a one-line summary. A value; safe to share once built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>

namespace brevor {

struct PlaybookRunResult {
    // What happened to one resource; in a dry run, created, updated and
    // deleted say what a real run would do.
    class ResourceOutcome {
    public:
        enum class Case { created, updated, unchanged, deleted, failed };

        static ResourceOutcome created() { return ResourceOutcome(Case::created, {}); }
        static ResourceOutcome updated() { return ResourceOutcome(Case::updated, {}); }
        static ResourceOutcome unchanged() { return ResourceOutcome(Case::unchanged, {}); }
        static ResourceOutcome deleted() { return ResourceOutcome(Case::deleted, {}); }
        static ResourceOutcome failed(std::string message) { return ResourceOutcome(Case::failed, std::move(message)); }

        Case outcomeCase() const { return m_case; }
        // The failure's message; empty for the other cases.
        const std::string& message() const { return m_message; }
        // "created", "updated", "unchanged", "deleted" or "failed".
        static std::string_view word(Case outcomeCase);
        // The word, and for a failure the message after it: failed ("…").
        std::string inWords() const;

        bool operator==(const ResourceOutcome&) const = default;

    private:
        ResourceOutcome(Case outcomeCase, std::string message) : m_case(outcomeCase), m_message(std::move(message)) {}

        Case m_case;
        std::string m_message;
    };

    struct Entry {
        std::string typeLabel;  // "Smart Group", "Policy", …
        std::string name;
        ResourceOutcome outcome;

        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    orlim::SysTime startedAt;
    orlim::SysTime finishedAt;

    // No entry failed; also true without entries.
    bool succeeded() const;
    // "2 created, 1 unchanged, 1 failed": counts in the fixed order created,
    // updated, unchanged, deleted, failed, leaving out those of none;
    // "No resources declared" without entries.
    std::string summary() const;
};

}  // namespace brevor
