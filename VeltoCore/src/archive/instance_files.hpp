// Reading and listing inside an instance folder that others may write (a
// share): nothing below the instance folder is followed out of it through a
// link, and nothing that is not a regular file or a real folder is opened or
// waited on. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <orlim/file_io.hpp>

namespace velto::archive {

// The instance folder of `backupFolder` when it is "<instance>/backups/<name>",
// else the backup folder itself (a work folder elsewhere).
std::filesystem::path rootOfBackupFolder(const std::filesystem::path& backupFolder);

// The instance folder of "<instance>/store/packs", else the folder itself.
std::filesystem::path rootOfPacksFolder(const std::filesystem::path& packsFolder);
// The instance (or staging) folder of a loose object or package file,
// "<root>/store/<objects|files>/<xx>/<name>", else the file's own folder.
std::filesystem::path rootOfStoreFile(const std::filesystem::path& file);

// The folder `folder` below `root`, made when missing, reached without a link;
// a folder refused as not real leaves its path in `refused`.
orlim::fileio::FileDescriptor makeFolderInside(const std::filesystem::path& root,
                                               const std::filesystem::path& folder, std::error_code& error,
                                               std::filesystem::path* refused = nullptr);
// The same, or throws filesystem_error(step, the folder refused or `folder`,
// error): "<step>: Not a real folder [<instance>/store]".
orlim::fileio::FileDescriptor requireFolderInside(const std::filesystem::path& root,
                                                  const std::filesystem::path& folder, const char* step);
// A file of a backup or work folder written as writeInside writes it, below
// the folder's instance folder (rootOfBackupFolder).
void writeInBackupFolder(const std::filesystem::path& backupFolder, std::string_view name, std::string_view bytes,
                         bool durable = false);
// Replaces `file` below `root` whole (a hidden temporary beside it, then a
// rename), its folders made when missing, never through a link. Throws
// filesystem_error naming what was refused.
void writeInside(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view bytes,
                 bool durable = false);

// Opens `file` of a backup or work folder for appending (and reading with
// `readable`), made when missing, in its folder reached without a link from
// the instance folder; a link or FIFO at the name is refused
// (FileIoError::notRegularFile) without waiting. The descriptor is blocking.
// Nothing, with `error` set and a refused folder's path in `refused`, when it
// cannot.
orlim::fileio::FileDescriptor openAppendingInBackupFolder(const std::filesystem::path& file, bool readable,
                                                          std::error_code& error,
                                                          std::filesystem::path* refused = nullptr);

// `file` must lie below `root`; anything else is refused as outside.
orlim::fileio::FileDescriptor openInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                         std::error_code& error);
orlim::fileio::FileDescriptor openFolderInside(const std::filesystem::path& root,
                                               const std::filesystem::path& folder, std::error_code& error,
                                               std::filesystem::path* refused = nullptr);
std::optional<std::string> readInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                      std::error_code& error);
std::optional<std::string> readInside(const std::filesystem::path& root, const std::filesystem::path& file);
// As readInside, refusing a file of more than `maxBytes` (EFBIG) without
// reading or allocating past that.
std::optional<std::string> readInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                      std::size_t maxBytes, std::error_code& error);
bool listInside(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<std::string>& names, std::error_code& error);
bool listInside(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<std::string>& names);
// Whether `folder` below `root` is missing or a real folder reached without
// a link: what may be written or deleted in.
bool isMissingOrRealFolder(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace velto::archive
