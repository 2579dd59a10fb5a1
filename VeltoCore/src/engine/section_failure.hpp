// Gives the error that ends a run inside a section the section's name, so the
// message the user reads says where it happened. Safe from any thread.
#pragma once

#include <exception>
#include <string_view>

namespace velto {

// Whether `error` is a refusal of the instance folder itself (a link or
// special file where the run writes): no item or section can be written
// there, so the run ends with it rather than recording an item error.
bool endsTheRun(const std::exception_ptr& error) noexcept;

// Rethrows the exception being handled with "Section <title>: " in front of
// its message, as an exception of the same type with the same payload (kind,
// code, paths), so whoever tells errors apart by type or kind still can.
// Cancellation, and exceptions of a type it cannot copy faithfully, pass on
// unchanged. Call only from a catch block.
[[noreturn]] void rethrowInSection(std::string_view title);

}  // namespace velto
