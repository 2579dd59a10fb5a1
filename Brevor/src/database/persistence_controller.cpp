/*
 * Builds the program's model containers from one fixed schema: four record entities at version
 * 1.0.0. A container sits either on a file in the user's support folder or in memory for previews.
 * The OrExit variants turn a PersistenceError into a message on the persistence logger and on
 * standard error, then end the process with a failure status. Any other exception passes through
 * them.
 */
#include "brevor/database/persistence_controller.hpp"

#include <cstdio>
#include <cstdlib>

#include <orlim/category_logger.hpp>

#include "brevor/database/backup_schedule_record.hpp"
#include "brevor/database/cached_device.hpp"
#include "brevor/database/jamf_organization.hpp"
#include "brevor/database/persistence_error.hpp"
#include "brevor/database/playbook_record.hpp"

namespace brevor {

namespace {

// Logs the message and prints it to standard error, then ends the process with a failure status
// instead of returning.
[[noreturn]] void stop(const std::string& message) {
    orlim::CategoryLogger("persistence").error(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

}  // namespace

// The static entity descriptions are listed by address, the form in which
// ModelContext::checkEntity looks them up.
ModelSchema PersistenceController::schema() {
    return ModelSchema{
        ModelSchemaVersion{1, 0, 0},
        {&JamfOrganization::entityDescription(), &PlaybookRecord::entityDescription(),
         &BackupScheduleRecord::entityDescription(), &CachedDevice::entityDescription()},
    };
}

// Only builds the path; nothing is created here.
std::filesystem::path PersistenceController::defaultStorePath(const orlim::AppIdentity& host) {
    return host.userSupportDirectory() / kStoreFileName;
}

ModelContainer PersistenceController::makeContainer(const std::filesystem::path& storePath,
                                                    ModelContainer::Options options) {
    return ModelContainer(schema(), storePath, options);
}

ModelContainer PersistenceController::makePreviewContainer() {
    return ModelContainer::inMemory(schema());
}

ModelContainer PersistenceController::makeContainerOrExit(const std::filesystem::path& storePath) {
    try {
        return makeContainer(storePath);
    } catch (const PersistenceError& error) {
        // Called only with a PersistenceError; the program ends here rather than returning a
        // container.
        stop(std::string("Failed to create SwiftData ModelContainer: ") + error.what());
    }
}

ModelContainer PersistenceController::makePreviewContainerOrExit() {
    try {
        return makePreviewContainer();
    } catch (const PersistenceError& error) {
        stop(error.what());
    }
}

}  // namespace brevor
