/*
 * Holds a shared SQLite store built from a schema, either on a file with the given busy timeout or
 * in memory with a zero timeout. schema and storePath read back from that store, so an in-memory
 * container reports no path.
 */
#include "brevor/database/model_container.hpp"

#include "database/sqlite_store.hpp"

namespace brevor {

ModelContainer::ModelContainer(ModelSchema schema, const std::filesystem::path& storePath, Options options)
    : m_store(std::make_shared<detail::SqliteStore>(std::move(schema), storePath, options.busyTimeout)) {}

ModelContainer ModelContainer::inMemory(ModelSchema schema) {
    return ModelContainer(
        std::make_shared<detail::SqliteStore>(std::move(schema), std::nullopt, std::chrono::milliseconds(0)));
}

const ModelSchema& ModelContainer::schema() const {
    return m_store->schema();
}

const std::optional<std::filesystem::path>& ModelContainer::storePath() const {
    return m_store->path();
}

}  // namespace brevor
