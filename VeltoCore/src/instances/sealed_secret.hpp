// How a managed client secret is told apart from a plain one. A pure
// function; safe from any thread.
#pragma once

#include <string_view>

namespace velto {

// True when the secret is a sealed envelope. White space and line breaks
// around it are ignored, exactly as opening the envelope ignores them, so an
// envelope pasted with a stray space or a final line break is still opened,
// never sent to the server as it stands.
bool isSealedSecret(std::string_view secret);

}  // namespace velto
