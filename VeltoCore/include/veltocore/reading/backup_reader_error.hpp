// Why a stored backup cannot be opened for reading, when that is not simply a
// missing or unreadable manifest. Immutable; safe to share between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace velto {

class BackupReaderError : public std::runtime_error {
public:
    enum class Kind { manifestMismatch };

    // "The manifest in backup folder <folder> belongs to backup <claimed>."
    static BackupReaderError manifestMismatch(const std::string& folder, const std::string& claimed);

    Kind kind() const { return m_kind; }

private:
    BackupReaderError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}

    Kind m_kind;
};

}  // namespace velto
