/*
 * Applies each resource of a playbook in declared order through a resource applier, timing and
 * logging each one. The outcomes are collected into a run result stamped with start and finish
 * times from the injected clock. An error thrown while applying one resource becomes a failed
 * outcome for that resource, and the run goes on. Only cancellation aborts the whole run.
 */
#include "brevor/playbooks/playbook_runner.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>

#include "brevor/playbooks/playbook_resource_applier.hpp"
#include "brevor/transport/api_error.hpp"

namespace brevor {

namespace {

const orlim::CategoryLogger& logger() {
    static const orlim::CategoryLogger log("playbook");
    return log;
}

std::string inQuotes(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Formats with one decimal place, e.g. 2.36 seconds prints as "2.4".
std::string oneDecimal(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return buffer;
}

}  // namespace

PlaybookRunner::PlaybookRunner(std::shared_ptr<const APIClient> client, const orlim::Clock& clock)
    : m_client(std::move(client)), m_clock(clock) {}

PlaybookRunResult PlaybookRunner::run(const Playbook& playbook, bool dryRun, std::stop_token stop) const {
    using Outcome = PlaybookRunResult::ResourceOutcome;
    PlaybookRunResult result;
    result.startedAt = m_clock.now();
    const std::size_t total = playbook.resources.size();
    logger().notice("playbook " + inQuotes(playbook.name) + " starting: " + std::to_string(total) +
                    " resources, dryRun=" + (dryRun ? "true" : "false"));
    const PlaybookResourceApplier applier(m_client);
    std::size_t position = 0;
    for (const PlaybookResource& resource : playbook.resources) {
        // Checked before every resource, so a stop request ends the run between resources by
        // throwing, and no partial result is returned.
        orlim::throwIfCancelled(stop);
        const orlim::SysTime start = m_clock.now();
        Outcome outcome = Outcome::unchanged();
        try {
            outcome = applier.apply(resource, dryRun, stop);
        } catch (const orlim::Cancelled&) {
            throw;
        } catch (const APIError& error) {
            // API errors report their own description and other standard exceptions report what();
            // a thrown value not derived from std::exception is not caught here.
            outcome = Outcome::failed(error.errorDescription());
        } catch (const std::exception& error) {
            outcome = Outcome::failed(error.what());
        }
        const double seconds = std::chrono::duration<double>(m_clock.now() - start).count();
        // The position is 1-based, e.g. "[3/5]" for the third of five resources.
        logger().notice("[" + std::to_string(++position) + "/" + std::to_string(total) + "] " +
                        std::string(resource.typeLabel()) + " " + inQuotes(resource.name()) + ": " +
                        outcome.inWords() + " in " + oneDecimal(seconds) + "s");
        result.entries.push_back({std::string(resource.typeLabel()), resource.name(), std::move(outcome)});
    }
    logger().notice("playbook " + inQuotes(playbook.name) + " finished: " + std::to_string(result.entries.size()) +
                    " resources");
    result.finishedAt = m_clock.now();
    return result;
}

}  // namespace brevor
