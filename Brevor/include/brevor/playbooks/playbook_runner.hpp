// Brings one Jamf Pro server in line with a playbook: applies each declared
// resource in document order, one request at a time, records what happened
// to each and logs the run under the category "playbook". A value holding
// the client and the clock; any number of threads may run playbooks with it.
#pragma once

#include <memory>
#include <stop_token>

#include <orlim/clock.hpp>

#include "brevor/playbooks/playbook.hpp"
#include "brevor/playbooks/playbook_run_result.hpp"

namespace brevor {

class APIClient;

class PlaybookRunner {
public:
    // Nothing is sent; the clock, which must outlive the runner, stamps the
    // run and times each resource.
    explicit PlaybookRunner(std::shared_ptr<const APIClient> client,
                            const orlim::Clock& clock = orlim::SystemClock::instance());

    // One entry per resource. A resource whose work fails is recorded as
    // failed with the error's text and the run goes on; a dry run sends only
    // reads. The stop token is checked between resources and passed to every
    // request: once a stop is requested the run ends with orlim::Cancelled,
    // the resources applied so far staying applied. Throws nothing else.
    PlaybookRunResult run(const Playbook& playbook, bool dryRun, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
    const orlim::Clock& m_clock;
};

}  // namespace brevor
