// Reading and listing inside an instance folder that others may write (a
// share): nothing below the instance folder is followed out of it through a
// link, and nothing that is not a regular file or a real folder is opened or
// waited on. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <orlim/file_io.hpp>

namespace velto::archive {

// The instance folder of `backupFolder` when it is "<instance>/backups/<name>",
// else the backup folder itself (a work folder elsewhere).
std::filesystem::path rootOfBackupFolder(const std::filesystem::path& backupFolder);

// `file` must lie below `root`; anything else is refused as outside.
orlim::fileio::FileDescriptor openInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                         std::error_code& error);
orlim::fileio::FileDescriptor openFolderInside(const std::filesystem::path& root,
                                               const std::filesystem::path& folder, std::error_code& error);
std::optional<std::string> readInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                      std::error_code& error);
std::optional<std::string> readInside(const std::filesystem::path& root, const std::filesystem::path& file);
bool listInside(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<std::string>& names, std::error_code& error);
bool listInside(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<std::string>& names);
// Whether `folder` below `root` is missing or a real folder reached without
// a link: what may be written or deleted in.
bool isMissingOrRealFolder(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace velto::archive
