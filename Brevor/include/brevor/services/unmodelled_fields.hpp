// The members of a server object that its record does not model, kept as
// read so that a full-replace update sends them back unchanged. A plain
// value; any thread.
#pragma once

#include <string>
#include <utility>

namespace brevor {

class UnmodelledFields {
public:
    UnmodelledFields() = default;
    // `objectJson`: a compact JSON object of the members; empty for none.
    explicit UnmodelledFields(std::string objectJson) : m_json(std::move(objectJson)) {}

    bool empty() const { return m_json.empty(); }
    const std::string& json() const { return m_json; }

    // Never part of a record's equality: a record built by a caller and the
    // same record read from a server are equal whatever else the server holds.
    bool operator==(const UnmodelledFields&) const { return true; }

private:
    std::string m_json;
};

}  // namespace brevor
