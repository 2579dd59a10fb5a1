// A working set of records over a container. Inserts, deletions and changes
// stay pending, visible to this context's fetches, until save() writes them
// all in one transaction; a failed save leaves them pending. Within a context
// one row is one record object. Not thread-safe: a context and its records
// belong to the thread that uses them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <utility>
#include <vector>

#include "brevor/database/fetch_descriptor.hpp"
#include "brevor/database/model_container.hpp"
#include "brevor/database/persistent_model.hpp"

namespace brevor {

class ModelContext {
public:
    explicit ModelContext(const ModelContainer& container);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Adds a new record, or takes back a pending deletion. Throws
    // std::invalid_argument for a record of another context or of a type the
    // schema does not hold.
    void insert(const std::shared_ptr<PersistentModel>& model);
    // Deletes a saved record at the next save; a record inserted since the
    // last save is simply dropped. Throws std::invalid_argument for a record
    // of another context.
    void remove(const std::shared_ptr<PersistentModel>& model);

    // The stored records that match, with this context's pending changes
    // applied (pending inserts included, pending deletions left out).
    // Throws PersistenceError.
    template <class Model>
    std::vector<std::shared_ptr<Model>> fetch(const FetchDescriptor<Model>& descriptor = {}) {
        std::vector<std::shared_ptr<PersistentModel>> found =
            fetchModels(Model::entityDescription(), descriptor.predicates, descriptor.sortBy);
        std::vector<std::shared_ptr<Model>> result;
        result.reserve(found.size());
        for (auto& model : found) {
            result.push_back(std::static_pointer_cast<Model>(std::move(model)));
        }
        return result;
    }

    bool hasChanges() const;

    // Writes every pending change in one BEGIN IMMEDIATE ... COMMIT. An
    // insert whose unique attribute matches a stored row updates that row,
    // and the record takes the row's identity. Throws PersistenceError;
    // nothing is written and every change stays pending.
    void save();

    // Forgets every pending change: inserts are dropped, deletions taken
    // back, changed records get their saved values back (observers see the
    // changes).
    void rollback();
    // The same for one record's own pending change only.
    void discardChanges(const std::shared_ptr<PersistentModel>& model);

private:
    friend class PersistentModel;

    std::vector<std::shared_ptr<PersistentModel>> fetchModels(const ModelEntity& entity,
                                                              const std::vector<ModelPredicate>& predicates,
                                                              const std::vector<SortDescriptor>& sortBy);
    void noteChanged(PersistentModel& model);
    void checkEntity(const ModelEntity& entity) const;
    void detach(PersistentModel& model);
    std::shared_ptr<PersistentModel> registered(const ModelEntity& entity, std::int64_t rowID) const;

    std::shared_ptr<detail::SqliteStore> m_store;
    // Weakly held, so fetched records that nobody keeps can go.
    std::unordered_map<const ModelEntity*, std::unordered_map<std::int64_t, std::weak_ptr<PersistentModel>>>
        m_registered;
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;
    std::vector<std::shared_ptr<PersistentModel>> m_deleted;
    std::vector<std::shared_ptr<PersistentModel>> m_changed;
};

}  // namespace brevor
