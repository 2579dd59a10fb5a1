// The content-addressed store of an instance folder, and the type-level
// facilities every writer of the archive uses: the atomic write of whole files,
// the canonical JSON form that names stored objects, and hexadecimal SHA-256.
// The static operations share no state and are safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <orlim/crypto/byte_view.hpp>

namespace velto {

class ObjectStore {
public:
    // Writes `data` to `target` so that readers see the old content or the new
    // one, never a part: a hidden temporary file ".<name>.<UUID>.tmp" in the
    // target's folder (created with its missing parents), then rename(2) over
    // the target. Two writers racing for one target leave one complete file.
    // Throws std::filesystem::filesystem_error of the failing step; the
    // temporary file is removed then.
    static void atomicWrite(orlim::ByteView data, const std::filesystem::path& target);
    // The same, also surviving a crash or power loss once it returns: the
    // temporary file is flushed before the rename and the folder after it.
    // For files whose loss would lose a backup (manifest.json, encryption.json).
    static void atomicWriteDurably(orlim::ByteView data, const std::filesystem::path& target);

    // The form from which object names are computed: the bytes parsed as JSON
    // (a top-level scalar allowed) and written pretty-printed with keys sorted
    // by their UTF-8 bytes, slashes unescaped and whole numbers as integers.
    // Documents that differ only in key order, whitespace or escaping give the
    // same bytes. Nothing when `data` is not JSON. Fixed for ever: names rest
    // on it.
    static std::optional<std::string> canonicalJSON(orlim::ByteView data);

    // 64 lower-case hexadecimal digits.
    static std::string sha256(orlim::ByteView data);
};

}  // namespace velto
