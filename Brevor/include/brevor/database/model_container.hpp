// The local database: one SQLite store (a file, or a private database in
// memory) laid out by a schema. A cheap handle: copies share the store, which
// stays open while a copy or a context of it lives. Thread-safe: contexts on
// several threads may use one container; their reads and saves take turns on
// its one connection.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "brevor/database/model_entity.hpp"

namespace brevor {

namespace detail {
class SqliteStore;
}

class ModelContainer {
public:
    struct Options {
        // How long an open, save or read waits for another connection's lock
        // (another container or process on the same file) before failing.
        std::chrono::milliseconds busyTimeout{5000};
    };

    // The store in the file at `storePath`, created when missing (missing
    // folders 0700, the file 0600) and kept in WAL mode. A store of ours with
    // a newer schema, or a file that is not ours (another database, not a
    // database at all, not a regular file) or is damaged, is refused before
    // anything is written to it or left beside it. Openers of a store not
    // there yet, in this process or others, may come at once: one sets it up
    // while the others wait within the busy timeout. A new file whose set-up
    // fails stays, unmarked, for the next open to set up. Throws
    // PersistenceError.
    ModelContainer(ModelSchema schema, const std::filesystem::path& storePath, Options options);
    ModelContainer(ModelSchema schema, const std::filesystem::path& storePath)
        : ModelContainer(std::move(schema), storePath, Options{}) {}

    // A private, empty database in memory that goes with its last handle.
    // Throws PersistenceError.
    static ModelContainer inMemory(ModelSchema schema);

    const ModelSchema& schema() const;
    // The file; nothing for a store in memory.
    const std::optional<std::filesystem::path>& storePath() const;

    // The application_id every store of ours carries.
    static constexpr int kApplicationID = 0x42525652;

private:
    friend class ModelContext;
    explicit ModelContainer(std::shared_ptr<detail::SqliteStore> store) : m_store(std::move(store)) {}

    std::shared_ptr<detail::SqliteStore> m_store;
};

}  // namespace brevor
