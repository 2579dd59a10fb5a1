/*
 * Tracks records between the program and a shared SQLite store. Inserts, removals and property
 * writes wait in three lists and reach the store only when save runs them in one transaction.
 * Fetched rows are kept per entity as weak pointers by rowid, so a row fetched twice gives the
 * same record while anyone still holds it. fetchModels merges stored rows with pending changes and
 * inserts, then sorts in memory. rollback and discardChanges undo pending work, and the destructor
 * detaches every record still tied to the context.
 */
#include "brevor/database/model_context.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

#include <orlim/text.hpp>
#include <orlim/user_locale.hpp>

#include "database/sqlite_store.hpp"

namespace brevor {

namespace {

// True when each predicate's attribute equals its value; an empty predicate list matches every
// record.
bool matches(const std::vector<ModelValue>& values, const std::vector<ModelPredicate>& predicates) {
    return std::all_of(predicates.begin(), predicates.end(),
                       [&](const ModelPredicate& p) { return values.at(p.attribute) == p.value; });
}

// Removes by identity, not by value, so only that exact record leaves the list.
template <class Models>
void eraseModel(Models& models, const PersistentModel* model) {
    std::erase_if(models, [model](const auto& held) { return held.get() == model; });
}

}  // namespace

ModelContext::ModelContext(const ModelContainer& container) : m_store(container.m_store) {}

// Records may outlive the context, so every one still reachable has its context pointer cleared.
// Otherwise a later write would call a destroyed context.
ModelContext::~ModelContext() {
    for (auto& [entity, rows] : m_registered) {
        for (auto& [rowID, weak] : rows) {
            if (auto model = weak.lock()) {
                detach(*model);
            }
        }
    }
    for (auto& model : m_inserted) {
        detach(*model);
    }
}

// Also clears the pending-deletion flag, so a detached record can be inserted into any context
// afresh.
void ModelContext::detach(PersistentModel& model) {
    model.m_context = nullptr;
    model.m_pendingDeletion = false;
}

// Compared by address: the entity must be the very object listed in the store's schema, not an
// equal copy.
void ModelContext::checkEntity(const ModelEntity& entity) const {
    const auto& entities = m_store->schema().entities;
    if (std::find(entities.begin(), entities.end(), &entity) == entities.end()) {
        throw std::invalid_argument("The record type " + entity.name + " is not part of this database's schema");
    }
}

void ModelContext::insert(const std::shared_ptr<PersistentModel>& model) {
    // Inserting a record that is already here only cancels a pending removal; nothing is queued
    // twice.
    if (model->m_context == this) {
        if (model->m_pendingDeletion) {
            model->m_pendingDeletion = false;
            eraseModel(m_deleted, model.get());
        }
        return;
    }
    if (model->m_context != nullptr) {
        throw std::invalid_argument("The record belongs to another model context");
    }
    checkEntity(model->entity());
    // A record whose row was deleted and saved comes back as a new row.
    model->m_rowID.reset();
    // The values stay as set; only the bookkeeping is reset, so save writes the whole record as
    // one insert.
    model->m_changed = false;
    model->m_committed.clear();
    model->m_context = this;
    m_inserted.push_back(model);
}

// A record of no context is ignored, and a record of another context is refused. A never-saved
// record simply leaves the inserted list.
void ModelContext::remove(const std::shared_ptr<PersistentModel>& model) {
    if (model->m_context == nullptr) {
        return;
    }
    if (model->m_context != this) {
        throw std::invalid_argument("The record belongs to another model context");
    }
    if (!model->m_rowID) {
        eraseModel(m_inserted, model.get());
        detach(*model);
        return;
    }
    // The flag keeps a record that is removed twice from being queued twice for deletion.
    if (!model->m_pendingDeletion) {
        model->m_pendingDeletion = true;
        m_deleted.push_back(model);
    }
}

void ModelContext::noteChanged(PersistentModel& model) {
    // shared_from_this needs the record to be owned by a shared_ptr. writeValue calls this only on
    // the first change, so each record is listed once.
    m_changed.push_back(model.shared_from_this());
}

bool ModelContext::hasChanges() const {
    return !m_inserted.empty() || !m_deleted.empty() || !m_changed.empty();
}

std::shared_ptr<PersistentModel> ModelContext::registered(const ModelEntity& entity, std::int64_t rowID) const {
    auto rows = m_registered.find(&entity);
    if (rows == m_registered.end()) return nullptr;
    auto it = rows->second.find(rowID);
    // Null when the row was never fetched or when its record has since been destroyed.
    return it == rows->second.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchModels(const ModelEntity& entity,
                                                                        const std::vector<ModelPredicate>& predicates,
                                                                        const std::vector<SortDescriptor>& sortBy) {
    checkEntity(entity);
    std::vector<std::size_t> columns;
    columns.reserve(predicates.size());
    for (const ModelPredicate& predicate : predicates) {
        columns.push_back(predicate.attribute);
    }
    const std::size_t attributeCount = entity.attributes.size();
    // Creates the entity's map on its first fetch; rows are looked up by rowid below.
    auto& rows = m_registered[&entity];
    std::vector<std::shared_ptr<PersistentModel>> result;
    {
        // The store's mutex is held only while rows are read; the in-memory merging below runs
        // without it.
        std::lock_guard lock(m_store->mutex());
        detail::StatementUse use(m_store->statement(detail::SqliteStore::selectSQL(entity, columns)));
        for (std::size_t i = 0; i < predicates.size(); ++i) {
            // SQL parameters count from 1, in the same order as the "IS ?" terms selectSQL writes
            // for these columns.
            use->bind(static_cast<int>(i + 1), predicates[i].value);
        }
        while (use->step()) {
            // Column 0 is the rowid, and attribute i is read from column i + 1.
            const std::int64_t rowID = use->columnInt64(0);
            std::weak_ptr<PersistentModel>& slot = rows[rowID];
            std::shared_ptr<PersistentModel> model = slot.lock();
            // No live record holds this row, so a new one is made and registered. An existing one
            // is reused, which keeps record identity.
            if (!model) {
                model = entity.makeForRow();
                model->m_rowID = rowID;
                model->m_context = this;
                slot = model;
            }
            if (!model->m_changed) {
                // Another container may have saved since: an unchanged
                // record shows what is stored now.
                for (std::size_t i = 0; i < attributeCount; ++i) {
                    model->m_values[i] = use->column(static_cast<int>(i + 1));
                }
            }
            // Stored rows matched the query, but a record pending deletion is hidden, and so is a
            // changed record whose current values no longer match.
            if (model->m_pendingDeletion || (model->m_changed && !matches(model->m_values, predicates))) {
                continue;
            }
            result.push_back(std::move(model));
        }
    }
    // Changed records whose stored values did not match may match now.
    std::unordered_set<const PersistentModel*> listed;
    for (const auto& changed : m_changed) {
        if (&changed->entity() != &entity || changed->m_pendingDeletion || !matches(changed->m_values, predicates)) {
            continue;
        }
        // The set of listed records is built lazily, only once a changed record could be added. A
        // changed record already listed from the stored rows is then not added twice.
        if (listed.empty()) {
            for (const auto& model : result) listed.insert(model.get());
        }
        if (listed.insert(changed.get()).second) {
            result.push_back(changed);
        }
    }
    // Unsaved inserts have no row yet, so they are matched in memory only.
    for (const auto& inserted : m_inserted) {
        if (&inserted->entity() == &entity && matches(inserted->m_values, predicates)) {
            result.push_back(inserted);
        }
    }
    if (sortBy.empty() || result.size() < 2) {
        return result;
    }

    // Sort keys are made once per record, not once per comparison.
    std::vector<std::vector<std::optional<std::string>>> keys(sortBy.size());
    const std::string locale = orlim::userLocale();
    for (std::size_t d = 0; d < sortBy.size(); ++d) {
        // Only localized comparisons get precomputed keys; other descriptors compare the raw
        // ModelValues.
        if (sortBy[d].comparison != SortDescriptor::Comparison::localizedStandard) continue;
        keys[d].reserve(result.size());
        for (const auto& model : result) {
            const auto* text = std::get_if<std::string>(&model->m_values.at(sortBy[d].attribute));
            // A value that is not text gets no key. An empty optional orders before any key, so
            // such records come first when sorting ascending.
            keys[d].push_back(text ? std::optional(orlim::localizedStandardCaseInsensitiveSortKey(*text, locale))
                                   : std::nullopt);
        }
    }
    std::vector<std::size_t> order(result.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indexes are sorted rather than records. The stable sort keeps fetch order for records that
    // tie on every descriptor.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t d = 0; d < sortBy.size(); ++d) {
            const SortDescriptor& descriptor = sortBy[d];
            int compared = 0;
            if (descriptor.comparison == SortDescriptor::Comparison::localizedStandard) {
                const auto& left = keys[d][a];
                const auto& right = keys[d][b];
                compared = left == right ? 0 : left < right ? -1 : 1;
            } else {
                const ModelValue& left = result[a]->m_values[descriptor.attribute];
                const ModelValue& right = result[b]->m_values[descriptor.attribute];
                compared = left == right ? 0 : left < right ? -1 : 1;
            }
            if (compared != 0) {
                // For example, with keys "a" and "b", compared is -1: ascending puts a first, and
                // descending puts b first.
                return descriptor.ascending ? compared < 0 : compared > 0;
            }
        }
        return false;
    });
    std::vector<std::shared_ptr<PersistentModel>> sorted;
    sorted.reserve(result.size());
    for (std::size_t index : order) {
        sorted.push_back(std::move(result[index]));
    }
    return sorted;
}

void ModelContext::save() {
    if (!hasChanges()) {
        return;
    }
    // Rowids are collected here and given to the records only after COMMIT succeeds.
    std::vector<std::int64_t> insertedRows(m_inserted.size());
    {
        std::lock_guard lock(m_store->mutex());
        // IMMEDIATE takes the write lock at once, so no other writer can slip in between the
        // statements below.
        m_store->execute("BEGIN IMMEDIATE");
        try {
            // Runs deletions, then updates, then inserts.
            for (const auto& model : m_deleted) {
                detail::StatementUse use(m_store->writeStatement(model->entity(), detail::SqliteStore::Write::remove));
                use->bind(1, ModelValue(*model->m_rowID));
                use->step();
            }
            for (const auto& model : m_changed) {
                // Skips records queued for deletion, whose row is about to go, and records no
                // longer marked as changed.
                if (model->m_pendingDeletion || !model->m_changed) continue;
                const std::size_t count = model->m_values.size();
                detail::StatementUse use(m_store->writeStatement(model->entity(), detail::SqliteStore::Write::update));
                for (std::size_t i = 0; i < count; ++i) {
                    use->bind(static_cast<int>(i + 1), model->m_values[i]);
                }
                // The rowid is bound after every attribute, to match the trailing "WHERE rowid =
                // ?".
                const ModelValue rowID(*model->m_rowID);
                use->bind(static_cast<int>(count + 1), rowID);
                use->step();
            }
            for (std::size_t n = 0; n < m_inserted.size(); ++n) {
                const auto& model = m_inserted[n];
                detail::StatementUse use(m_store->writeStatement(model->entity(), detail::SqliteStore::Write::insert));
                for (std::size_t i = 0; i < model->m_values.size(); ++i) {
                    use->bind(static_cast<int>(i + 1), model->m_values[i]);
                }
                // The insert ends in RETURNING rowid, so success yields a row. With a unique
                // attribute, a conflicting insert updates the existing row and returns that row's
                // id.
                if (!use->step()) {
                    throw PersistenceError(PersistenceError::Case::statementFailed, "An insert returned no row");
                }
                insertedRows[n] = use->columnInt64(0);
                // The statement is stepped to its end so that it finishes before the next use or
                // COMMIT.
                while (use->step()) {
                }
            }
            m_store->execute("COMMIT");
        } catch (...) {
            m_store->rollbackQuietly();
            throw;
        }
    }
    // Only now, with the transaction committed, do the records take on
    // their new state; a failed save above leaves every change pending.
    for (const auto& model : m_deleted) {
        if (auto rows = m_registered.find(&model->entity()); rows != m_registered.end()) {
            // The row is dropped from the registry so that a later fetch never maps the removed
            // rowid to this record.
            rows->second.erase(*model->m_rowID);
        }
        detach(*model);
        model->m_rowID.reset();
        model->m_changed = false;
        model->m_committed.clear();
    }
    for (const auto& model : m_changed) {
        model->m_changed = false;
        model->m_committed.clear();
    }
    for (std::size_t n = 0; n < m_inserted.size(); ++n) {
        const auto& model = m_inserted[n];
        // The record takes the id its insert returned.
        model->m_rowID = insertedRows[n];
        model->m_changed = false;
        m_registered[&model->entity()][insertedRows[n]] = model;
    }
    m_deleted.clear();
    m_changed.clear();
    m_inserted.clear();
}

// Detaches unsaved inserts, cancels pending deletions and restores changed records to their
// committed values.
void ModelContext::rollback() {
    for (const auto& model : m_inserted) {
        detach(*model);
    }
    for (const auto& model : m_deleted) {
        model->m_pendingDeletion = false;
    }
    // The changed list is moved out first, so every list is already empty when revertValues
    // notifies observers.
    auto changed = std::move(m_changed);
    m_inserted.clear();
    m_deleted.clear();
    m_changed.clear();
    for (const auto& model : changed) {
        model->revertValues();
    }
}

// Undoes pending work for one record only; a record of another context is ignored.
void ModelContext::discardChanges(const std::shared_ptr<PersistentModel>& model) {
    if (model->m_context != this) {
        return;
    }
    if (!model->m_rowID) {
        eraseModel(m_inserted, model.get());
        detach(*model);
        return;
    }
    if (model->m_pendingDeletion) {
        model->m_pendingDeletion = false;
        eraseModel(m_deleted, model.get());
    }
    // Leaves the changed list and gets its stored values back.
    if (model->m_changed) {
        eraseModel(m_changed, model.get());
        model->revertValues();
    }
}

}  // namespace brevor
