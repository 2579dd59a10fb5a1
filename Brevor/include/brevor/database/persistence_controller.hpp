// Builds the local database's container: the schema of organisations,
// playbooks, export schedules and cached devices at version 1.0.0, kept in a
// file or in memory only. Holds no state; safe from any thread.
#pragma once

#include <filesystem>

#include <orlim/app_identity.hpp>

#include "brevor/database/model_container.hpp"

namespace brevor {

class PersistenceController {
public:
    PersistenceController() = delete;

    static constexpr const char* kStoreFileName = "default.store";

    // The four record types in registration order, version 1.0.0.
    static ModelSchema schema();
    // "<the host's user data folder>/default.store".
    static std::filesystem::path defaultStorePath(const orlim::AppIdentity& host);

    // A container on the store at `storePath`; every call opens its own
    // connection, so two containers on one file share it under WAL.
    // Throws PersistenceError (see ModelContainer).
    static ModelContainer makeContainer(const std::filesystem::path& storePath,
                                        ModelContainer::Options options = {});
    // A private, empty store in memory. Throws PersistenceError.
    static ModelContainer makePreviewContainer();

    // For programs that cannot go on without their database: as above, but
    // a failure writes "Failed to create SwiftData ModelContainer: <reason>"
    // (the in-memory variant: the reason alone) to standard error and ends
    // the process with status 1.
    static ModelContainer makeContainerOrExit(const std::filesystem::path& storePath);
    static ModelContainer makePreviewContainerOrExit();
};

}  // namespace brevor
