// What the file writers of this folder share about the folder a file lands in.
// Free functions without state; safe from any thread.
#pragma once

#include <filesystem>

#include "orlim/fs/atomic_replace.hpp"

namespace orlim::fileio::detail {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error);

std::filesystem::path folderOf(const std::filesystem::path& destination);

// A new name is durable only once the folder's entry is on disk: flushes the
// folder of destination as durability asks (a best-effort flush that fails
// leaves the file in place all the same).
void flushFolderOf(const std::filesystem::path& destination, Durability durability);

}  // namespace orlim::fileio::detail
