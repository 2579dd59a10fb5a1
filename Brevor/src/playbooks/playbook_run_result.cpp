/*
 * Turns the outcome of each resource in a playbook run into words. Each outcome case has a fixed
 * word, and a failure adds its quoted message. The run result judges success and builds a count
 * summary from its entries.
 */
#include "brevor/playbooks/playbook_run_result.hpp"

#include <algorithm>
#include <array>

namespace brevor {

using Outcome = PlaybookRunResult::ResourceOutcome;

std::string_view Outcome::word(Case outcomeCase) {
    switch (outcomeCase) {
        case Case::created:
            return "created";
        case Case::updated:
            return "updated";
        case Case::unchanged:
            return "unchanged";
        case Case::deleted:
            return "deleted";
        case Case::failed:
            break;
    }
    // Leaving the switch returns "failed", so the failed case and any case value not listed both
    // read as "failed".
    return "failed";
}

std::string Outcome::inWords() const {
    std::string words(word(m_case));
    if (m_case == Case::failed) words += " (\"" + m_message + "\")";
    return words;
}

// Success means no entry failed, so an empty entry list also counts as succeeded.
bool PlaybookRunResult::succeeded() const {
    return std::none_of(entries.begin(), entries.end(),
                        [](const Entry& e) { return e.outcome.outcomeCase() == Outcome::Case::failed; });
}

std::string PlaybookRunResult::summary() const {
    if (entries.empty()) return "No resources declared";
    // Counts follow this fixed order and zero counts are left out, e.g. two created and one failed
    // entry give "2 created, 1 failed".
    constexpr std::array kOrder{Outcome::Case::created, Outcome::Case::updated, Outcome::Case::unchanged,
                                Outcome::Case::deleted, Outcome::Case::failed};
    std::string text;
    for (Outcome::Case outcomeCase : kOrder) {
        const auto count = std::count_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return e.outcome.outcomeCase() == outcomeCase; });
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + std::string(Outcome::word(outcomeCase));
    }
    return text;
}

}  // namespace brevor
