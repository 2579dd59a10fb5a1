// The bytes of SectionIndex::encode, handed out piece by piece so that a
// large index is written without a whole copy in memory. Stateless; safe
// from any thread.
#pragma once

#include <functional>
#include <string_view>

#include "veltocore/archive/section_index.hpp"

namespace velto::archive {

// Calls `write` with consecutive pieces whose concatenation is
// index.encode(); what `write` throws ends the encoding.
void encodeIndex(const SectionIndex& index, const std::function<void(std::string_view)>& write);

}  // namespace velto::archive
