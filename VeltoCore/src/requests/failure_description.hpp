// How the audit log records a failed request or download: the HTTP status the
// error carries and the outcome word that RequestOutcome's classification
// gives it, so the log itself need not know the errors of the layers above it.
// Stateless; safe from any thread.
#pragma once

#include <exception>

#include "veltocore/audit/audit_entry.hpp"

namespace velto {

// The status (an HTTP status when the error carries one) and outcome word of
// a failed action. Accepts any error, null included; never throws.
AuditEntry::Description describeFailure(const std::exception_ptr& error) noexcept;

}  // namespace velto
