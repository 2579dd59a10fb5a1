// How deeply stored JSON may nest before the reader stops treating it as a
// tree: as deep as the archive's canonical form goes. Deeper documents are
// only shown as text, so no walk over a parsed object recurses without bound.
#pragma once

#include <string_view>

namespace velto::reading {

inline constexpr int kMaxJsonDepth = 200;

// Whether no array or object in `text` lies more than `limit` levels deep.
// Brackets inside strings do not count; the text need not be valid JSON.
bool nestsWithin(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace velto::reading
