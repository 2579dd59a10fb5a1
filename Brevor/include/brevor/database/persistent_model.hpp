// The base of every record of the local database: its attribute values live
// in backing data laid out by its entity; every read is reported to the
// record's observers as an access and every write between a will-change and a
// did-change notification. Identity is the object itself (and, once saved,
// its row): two records never compare equal by value. Not thread-safe: a
// record is used on the thread of the context that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "brevor/database/model_entity.hpp"
#include "brevor/database/model_value.hpp"

namespace brevor {

class ModelContext;

struct ModelObservation {
    enum class Kind { access, willChange, didChange };

    Kind kind = Kind::access;
    std::string_view attribute;
};

class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    using Observer = std::function<void(const ModelObservation&)>;
    using ObserverID = std::uint64_t;

    virtual ~PersistentModel();
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;

    const ModelEntity& entity() const { return *m_entity; }
    // The row id once the record has been saved or fetched; nothing before.
    std::optional<std::int64_t> persistentID() const { return m_rowID; }
    // The context the record was inserted into or fetched by, if any.
    ModelContext* modelContext() const { return m_context; }

    // Observers are called on the record's thread, synchronously, in the
    // order they were added.
    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

    friend bool operator==(const PersistentModel& a, const PersistentModel& b) { return &a == &b; }

protected:
    // Starts with every attribute at its declared default (absent when none).
    explicit PersistentModel(const ModelEntity& entity);

    template <class T>
    T read(std::size_t attribute) const {
        return ModelCoding<T>::decode(readValue(attribute));
    }
    template <class T>
    void write(std::size_t attribute, T value) {
        writeValue(attribute, ModelCoding<T>::encode(std::move(value)));
    }

    const ModelValue& readValue(std::size_t attribute) const;
    void writeValue(std::size_t attribute, ModelValue value);

private:
    friend class ModelContext;

    void notify(ModelObservation::Kind kind, std::size_t attribute) const;
    // Puts the last saved or fetched values back, notifying each change.
    void revertValues();

    const ModelEntity* m_entity;
    std::vector<ModelValue> m_values;
    std::vector<ModelValue> m_committed;  // a saved record's stored values, kept from its first change
    std::optional<std::int64_t> m_rowID;
    ModelContext* m_context = nullptr;
    bool m_changed = false;          // written since last saved or fetched
    bool m_pendingDeletion = false;  // deleted in its context, not yet saved
    std::vector<std::pair<ObserverID, Observer>> m_observers;
    ObserverID m_nextObserver = 1;
};

}  // namespace brevor
