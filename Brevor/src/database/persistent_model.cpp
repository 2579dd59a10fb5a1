/*
 * Holds a record's values, one ModelValue per entity attribute in attribute order, and reports
 * reads and writes to observers. The first write to a stored record snapshots its values and tells
 * the owning context. That snapshot lets save clear the change and lets revertValues restore what
 * was stored.
 */
#include "brevor/database/persistent_model.hpp"

#include <algorithm>

#include "brevor/database/model_context.hpp"

namespace brevor {

// The first attribute marked unique wins; the result is empty when none is marked.
std::optional<std::size_t> ModelEntity::uniqueAttribute() const {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].unique) {
            return i;
        }
    }
    return std::nullopt;
}

PersistentModel::PersistentModel(const ModelEntity& entity) : m_entity(&entity) {
    m_values.reserve(entity.attributes.size());
    for (const ModelAttribute& attribute : entity.attributes) {
        // Each attribute starts at its declared default, or at an empty ModelValue when it has
        // none.
        m_values.push_back(attribute.declaredDefault.value_or(ModelValue()));
    }
}

PersistentModel::~PersistentModel() = default;

PersistentModel::ObserverID PersistentModel::addObserver(Observer observer) {
    // Ids only grow and are never reused, so removing one entry never affects another.
    const ObserverID id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void PersistentModel::removeObserver(ObserverID id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void PersistentModel::notify(ModelObservation::Kind kind, std::size_t attribute) const {
    if (m_observers.empty()) {
        return;
    }
    // A copy, so an observer may add or remove observers while called.
    const auto observers = m_observers;
    const ModelObservation observation{kind, m_entity->attributes[attribute].name};
    for (const auto& [id, observer] : observers) {
        observer(observation);
    }
}

const ModelValue& PersistentModel::readValue(std::size_t attribute) const {
    notify(ModelObservation::Kind::access, attribute);
    return m_values.at(attribute);
}

// The snapshot is taken only for a record with a row. An unsaved record has nothing stored to
// revert to, and its context learns of it through insert instead.
void PersistentModel::writeValue(std::size_t attribute, ModelValue value) {
    notify(ModelObservation::Kind::willChange, attribute);
    if (!m_changed) {
        m_changed = true;
        if (m_rowID) {
            m_committed = m_values;
        }
        if (m_context != nullptr && m_rowID) {
            m_context->noteChanged(*this);
        }
    }
    m_values.at(attribute) = std::move(value);
    notify(ModelObservation::Kind::didChange, attribute);
}

void PersistentModel::revertValues() {
    // An unsaved record keeps its current values; only the flag is cleared.
    if (!m_changed || !m_rowID) {
        m_changed = false;
        return;
    }
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        // Observers hear only about attributes that actually differ from the snapshot.
        if (m_values[i] != m_committed[i]) {
            notify(ModelObservation::Kind::willChange, i);
            m_values[i] = m_committed[i];
            notify(ModelObservation::Kind::didChange, i);
        }
    }
    m_changed = false;
    m_committed.clear();
}

}  // namespace brevor
