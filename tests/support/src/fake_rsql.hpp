// The strict RSQL subset the fake server understands, so that a client whose
// escaping is wrong gets a 400 rather than a quiet wrong answer. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <orlim/json.hpp>

namespace velto::testing {

struct FakeRsqlTerm {
    std::string field;  // dotted path into the object: "hardware.serialNumber"
    std::string value;  // unescaped; "*" is a wildcard
};

// field=="value" terms joined by ";"; nothing when the text is malformed.
std::optional<std::vector<FakeRsqlTerm>> parseFakeRsql(const std::string& text);

// Whether every term matches: case-insensitive, canonically equivalent, as a
// database collation compares; a missing field matches nothing.
bool fakeRsqlMatches(const std::vector<FakeRsqlTerm>& terms, const orlim::Json& object);

// The value at a dotted path, or nullptr.
const orlim::Json* fakeJsonAt(const orlim::Json& object, const std::string& dottedPath);

}  // namespace velto::testing
