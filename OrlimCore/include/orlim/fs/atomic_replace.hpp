// Files replaced whole: the new content goes to a hidden temporary file in
// the destination's folder and is renamed over the destination once it is
// complete, so readers see the old file or the new one. Stateless; safe from
// any thread; two writers of one destination leave one complete file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace orlim::fileio {

class DeferredFlush;  // create_or_replace.hpp

enum class ModeRule {
    lessUmask,  // as any new file: the umask may narrow the mode
    exact,      // the mode whatever the umask
};

enum class Durability {
    none,
    durable,                  // the file on disk before the rename, the folder's entry after it
    durableFolderBestEffort,  // the same, but a folder that cannot be flushed is no failure
};

// What a rename that fails leaves to the caller when a file appeared at the
// destination meanwhile.
enum class RenameRace {
    fail,
    keepNewcomer,  // a file that was not there before is another writer's complete one
    keepAny,       // the destination's name stands for its content: any file there will do
};

// The texts failures carry, one per step (std::filesystem::filesystem_error's
// what). The create, write, sync and close steps name the temporary file,
// the rename step the destination.
struct ReplaceTexts {
    const char* create = "cannot create a temporary file";
    const char* mode = "cannot set the file mode";
    const char* write = "cannot write";
    const char* sync = "cannot write";
    const char* close = "cannot write";
    const char* rename = "cannot replace";
};

struct ReplaceOptions {
    mode_t mode = 0666;
    ModeRule modeRule = ModeRule::lessUmask;
    Durability durability = Durability::none;
    RenameRace race = RenameRace::fail;
    bool createFolder = false;  // make the destination's folders when they are missing
    // The random part of the temporary file's first name, unique to this
    // write (e.g. a writer's own random text and a count), so that a writer
    // of many files draws no randomness per file; a name already taken falls
    // back to fresh random ones. Empty: always fresh ones.
    std::string_view temporaryTag;
    ReplaceTexts texts;
};

// The random part of a hidden file's name.
enum class RandomPart {
    uuid,  // an upper-case UUID
    hex8,  // eight lower-case hexadecimal digits
};

// A new hidden file ".<name>.<random>.<suffix>" beside `destination`, created
// exclusively (never through a planted link) with `mode` less the umask; its
// descriptor, open for reading and writing, goes to `fd`. A name too long to prefix is left out. The first
// attempt uses `firstRandom` when given. Throws filesystem_error with
// `failure`.
std::filesystem::path createHiddenSibling(const std::filesystem::path& destination, std::string_view suffix,
                                          mode_t mode, int& fd,
                                          const char* failure = "cannot create a temporary file",
                                          RandomPart random = RandomPart::uuid, std::string_view firstRandom = {});

// Fills a temporary file ".<name>.<UUID>.tmp" through `fill` and renames it
// over `destination`.
// On any failure the temporary file is removed, the destination keeps what
// it held, and the error (a filesystem_error for the file steps) is passed on.
// With durability and `deferred`, a name nothing held is given to the file
// unflushed and the file noted in `deferred` for one later flush of many (a
// crash of the machine before it may leave the name with a short file, a
// killed process never does); a taken name is replaced as without `deferred`,
// the new file on disk before the rename and the folder after.
void replaceFile(const std::filesystem::path& destination, const ReplaceOptions& options,
                 const std::function<void(int fd)>& fill, DeferredFlush* deferred = nullptr);
void replaceFile(const std::filesystem::path& destination, std::string_view data, const ReplaceOptions& options);

}  // namespace orlim::fileio
