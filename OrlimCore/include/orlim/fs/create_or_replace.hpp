// Files that are usually new (an export into a folder): a name nothing holds
// yet is created and written in place, which spares the temporary file and
// the rename; anything already at the name is replaced whole as
// atomic_replace.hpp does, so an existing file is never written through or
// lost. createOrReplaceFile is safe from any thread; a DeferredFlush belongs
// to one writer at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "orlim/file_io.hpp"
#include "orlim/fs/atomic_replace.hpp"

namespace orlim::fileio {

// New files whose flush is left to one syncfs(2) of their file system, made
// by flush(): many small files cost one flush instead of one each and one for
// their folder.
class DeferredFlush {
public:
    DeferredFlush() = default;
    DeferredFlush(const DeferredFlush&) = delete;
    DeferredFlush& operator=(const DeferredFlush&) = delete;

    // Flushes each file system that holds a file noted since the last flush,
    // its folders' entries included, then forgets them. Throws
    // filesystem_error("cannot write", <a noted file's folder>, errno).
    void flush();
    bool pending() const { return !m_fileSystems.empty(); }

    // Notes the open file `fd`, written in `folder`. Throws filesystem_error
    // when the file cannot be examined.
    void note(const std::filesystem::path& folder, int fd);

private:
    struct FileSystem {
        dev_t device = 0;
        std::filesystem::path folder;  // for errors
        FileDescriptor fd;             // any descriptor on it serves syncfs
    };
    std::vector<FileSystem> m_fileSystems;
    std::filesystem::path m_lastFolder;  // spares an fstat per file of one folder
};

// Writes `destination` through `fill`. When nothing is at the name, creates it
// there (O_CREAT|O_EXCL|O_NOFOLLOW, `options.mode` under `options.modeRule`)
// and fills it in place; when anything is, a file or a link included, falls
// back to replaceFile with the same options, which renames over the name and
// never writes through it. With durability, a new file is flushed and then
// its folder, or, given `deferred`, noted there for one later flush.
// On any failure a file this call created is removed (the name is left free)
// and the error, a filesystem_error for the file steps, is passed on; a name
// that was taken keeps what it held. options.race applies to the replacement
// only: of two writers of one new name, the one that finds it taken renames
// its file over the other's.
void createOrReplaceFile(const std::filesystem::path& destination, const ReplaceOptions& options,
                         const std::function<void(int fd)>& fill, DeferredFlush* deferred = nullptr);
void createOrReplaceFile(const std::filesystem::path& destination, std::string_view data,
                         const ReplaceOptions& options, DeferredFlush* deferred = nullptr);

}  // namespace orlim::fileio
