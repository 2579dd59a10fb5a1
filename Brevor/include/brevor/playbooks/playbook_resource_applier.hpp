// Brings one declared resource in line on a Jamf Pro server: looks the object
// up by its exact name, compares it with the declaration, then creates,
// updates or deletes it or leaves it alone; a dry run only says which, sending
// nothing but reads. A value holding the client; any number of threads may
// use it, each call sending one request at a time.
//
// What a playbook does not declare it leaves alone: a smart group's
// undeclared criteria are neither compared nor written (only a declared empty
// list clears them), an update keeps the group's site and the record members
// a playbook cannot declare (script parameters, package hashes, members the
// records do not model).
#pragma once

#include <memory>
#include <stop_token>

#include "brevor/playbooks/playbook_resource.hpp"
#include "brevor/playbooks/playbook_run_result.hpp"

namespace brevor {

class APIClient;

class PlaybookResourceApplier {
public:
    using Outcome = PlaybookRunResult::ResourceOutcome;

    explicit PlaybookResourceApplier(std::shared_ptr<const APIClient> client);

    // Created, updated, unchanged or deleted, never failed. Throws what the
    // failing step throws (APIError, XMLTextError, std::invalid_argument for a
    // name no path can carry); orlim::Cancelled once a stop is requested.
    Outcome apply(const PlaybookResource& resource, bool dryRun, std::stop_token stop = {}) const;

    Outcome applySmartGroup(const PlaybookSmartGroup& group, bool dryRun, std::stop_token stop = {}) const;
    // A 404 on the fetch by name means missing; one on the category step or
    // the update of a found policy takes the create path.
    Outcome applyPolicy(const PlaybookPolicy& policy, bool dryRun, std::stop_token stop = {}) const;
    Outcome applyScript(const PlaybookScript& script, bool dryRun, std::stop_token stop = {}) const;
    // As policies; only the declared settings are compared.
    Outcome applyConfigurationProfile(const PlaybookConfigurationProfile& profile, bool dryRun,
                                      std::stop_token stop = {}) const;
    Outcome applyComputerExtensionAttribute(const PlaybookComputerExtensionAttribute& attribute, bool dryRun,
                                            std::stop_token stop = {}) const;
    // A declared category is made sure of before the lookup, since the
    // comparison needs its id; a dry run only looks it up, and a missing one
    // makes the package differ, as the category a real run creates would.
    Outcome applyPackage(const PlaybookPackage& package, bool dryRun, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
