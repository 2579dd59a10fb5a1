// Keeps the app's stored lists from being lost: a file that exists but cannot
// be read as its list is moved aside before the next save replaces it.
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include <orlim/clock.hpp>

namespace velto {

struct UnreadableFile {
    // When `file` exists and `decodes` is false for its bytes (or it cannot be
    // read), renames it to "<file>.unreadable-<UTC time>" (a "-2", "-3", …
    // suffix when that name is taken; nothing existing is ever replaced) and
    // logs where it went under `category`. A missing file is left alone.
    // Throws std::filesystem::filesystem_error when the file cannot be moved,
    // so the caller does not write over it.
    static void moveAsideIfUndecodable(const std::filesystem::path& file,
                                       const std::function<bool(std::string_view)>& decodes, orlim::SysTime now,
                                       std::string_view category);
};

}  // namespace velto
