// Whole files of an instance folder written so that readers see the old
// content or the new one, never a part. Stateless; safe from any thread and
// against writers in other processes.
#pragma once

#include <filesystem>

#include <orlim/crypto/byte_view.hpp>

namespace velto {

// Writes `data` to `target` through a hidden temporary file ".<name>.<random>.tmp"
// in the target's folder (created with its missing parents), then rename(2)
// over the target. Two writers racing for one target leave one complete file.
// Throws std::filesystem::filesystem_error of the failing step; the temporary
// file is removed then.
void atomicWrite(orlim::ByteView data, const std::filesystem::path& target);
// The same, also surviving a crash or power loss once it returns: the
// temporary file is flushed before the rename and the folder after it. For
// files whose loss would lose a backup (manifest.json, encryption.json). The
// new file is created `mode` less the umask (0600 for a decrypted copy that
// must stay the user's).
void atomicWriteDurably(orlim::ByteView data, const std::filesystem::path& target, unsigned mode = 0666);

}  // namespace velto
