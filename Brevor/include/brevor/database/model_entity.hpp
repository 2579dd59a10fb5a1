// The schema of the local database: each record type's attributes in their
// declared order (the order of the table's columns), with the unique one and
// the declared defaults, and the schema's version. Immutable once built;
// thread-safe to read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevor/database/model_value.hpp"

namespace brevor {

class PersistentModel;

struct ModelAttribute {
    enum class Kind { text, integer, boolean, date, uuid, bytes };

    std::string name;
    Kind kind = Kind::text;
    bool optional = false;
    bool unique = false;
    // The value a new record starts with when the schema declares one.
    std::optional<ModelValue> declaredDefault;
};

struct ModelEntity {
    std::string name;
    std::vector<ModelAttribute> attributes;
    // A record with its declared defaults that adopts a stored row's values.
    std::function<std::shared_ptr<PersistentModel>()> makeForRow;

    // The attribute carrying the uniqueness option, if any.
    std::optional<std::size_t> uniqueAttribute() const;
};

struct ModelSchemaVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // The number kept in the store's user_version: major, minor and patch
    // in three decimal digits each (1.0.0 is 1000000).
    int storedNumber() const { return major * 1000000 + minor * 1000 + patch; }
    bool operator==(const ModelSchemaVersion&) const = default;
};

struct ModelSchema {
    ModelSchemaVersion version;
    // The record types in registration order; they must outlive the schema.
    std::vector<const ModelEntity*> entities;
};

}  // namespace brevor
