// A fast path to the canonical JSON form that names stored objects: one pass
// over the text into a flat tree, keys sorted, written in the fixed pretty
// layout. It handles the common documents (integers, strings with or
// without escapes, nesting) and declines everything whose bytes it might
// not reproduce exactly (fractions, exponents, very long integers, -0,
// duplicate keys, a byte order mark, very deep nesting), leaving those to the
// general path. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace velto::archive {

// True with the canonical bytes in `out` when the fast path applies; false
// when the caller must take the general path (also for text that is not JSON).
bool tryFastCanonicalJSON(std::string_view text, std::string& out);

}  // namespace velto::archive
