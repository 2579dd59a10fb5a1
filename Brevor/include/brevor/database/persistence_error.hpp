// The one error of the local database: a store that cannot be opened, is not
// ours or was written by a newer version, and a statement or save that failed.
// An immutable value; safe to share.
#pragma once

#include <stdexcept>
#include <string>

namespace brevor {

class PersistenceError : public std::runtime_error {
public:
    enum class Case {
        cannotOpen,      // the file or its folder cannot be made or opened
        foreignStore,    // a file that is not a store of ours
        newerStore,      // a store of ours written by a newer schema
        statementFailed, // a read or write of the database failed
    };

    PersistenceError(Case errorCase, const std::string& message)
        : std::runtime_error(message), m_case(errorCase) {}

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

}  // namespace brevor
