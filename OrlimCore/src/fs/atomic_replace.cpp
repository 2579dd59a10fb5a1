#include "orlim/fs/atomic_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "orlim/file_io.hpp"
#include "orlim/fs/create_or_replace.hpp"
#include "orlim/fs/rename_no_replace.hpp"
#include "orlim/fs/write_all.hpp"
#include "destination_folder.hpp"
#include "orlim/uuid.hpp"

namespace orlim::fileio {

namespace fs = std::filesystem;

namespace {

constexpr int kCreateAttempts = 16;
constexpr std::size_t kLongestName = 255;

std::string randomHex() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr std::string_view digits = "0123456789abcdef";
    std::uint64_t bits = generator();
    std::string text(8, '0');
    for (char& c : text) {
        c = digits[bits & 0xF];
        bits >>= 4;
    }
    return text;
}

using detail::fail;
using detail::folderOf;

}  // namespace

fs::path createHiddenSibling(const fs::path& destination, std::string_view suffix, mode_t mode, int& fd,
                             const char* failure, RandomPart random, std::string_view firstRandom) {
    std::string name = destination.filename().string();
    const auto randomText = [random] { return random == RandomPart::uuid ? Uuid::random().string() : randomHex(); };
    const std::size_t randomSize = std::max<std::size_t>(random == RandomPart::uuid ? 36 : 8, firstRandom.size());
    // Too long to prefix: the random part alone.
    if (name.size() + suffix.size() + randomSize + 3 > kLongestName) name.clear();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::string randomPart = attempt == 0 && !firstRandom.empty() ? std::string(firstRandom) : randomText();
        const fs::path candidate =
            destination.parent_path() / ("." + name + "." + randomPart + "." + std::string(suffix));
        // O_EXCL: never opens what is already there, a planted link included.
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return candidate;
        if (errno != EEXIST) fail(failure, candidate, errno);
    }
    fail(failure, destination, EEXIST);
}

void replaceFile(const fs::path& destination, const ReplaceOptions& options, const std::function<void(int fd)>& fill,
                 DeferredFlush* deferred) {
    const ReplaceTexts& texts = options.texts;
    int raw = -1;
    fs::path temporary;
    try {
        temporary = createHiddenSibling(destination, "tmp", options.mode, raw, texts.create, RandomPart::uuid,
                                        options.temporaryTag);
    } catch (const fs::filesystem_error& error) {
        // The folder almost always exists already: it is made only when the
        // create says it is missing, which saves a lookup on every write.
        if (!options.createFolder || error.code() != std::errc::no_such_file_or_directory) throw;
        fs::create_directories(folderOf(destination));
        temporary = createHiddenSibling(destination, "tmp", options.mode, raw, texts.create, RandomPart::uuid,
                                        options.temporaryTag);
    }
    FileDescriptor fd(raw);
    try {
        if (options.modeRule == ModeRule::exact && ::fchmod(fd.get(), options.mode) != 0) {
            fail(texts.mode, temporary, errno);
        }
        fill(fd.get());
        const bool durable = options.durability != Durability::none;
        if (durable && deferred) {
            deferred->note(folderOf(destination), fd.get());
            if (const int error = fd.close(); error != 0) fail(texts.close, temporary, error);
            // The file is whole before it has the name, so a free name waits
            // for the deferred flush.
            const int error = renameNoReplace(temporary, destination);
            if (error == 0) return;
            if (error != EEXIST) fail(texts.rename, destination, error);
            // A file is there: flushed first, as below.
            fd.reset(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.valid() || ::fsync(fd.get()) != 0) fail(texts.sync, temporary, errno);
            fd.reset();
        } else {
            // On disk before the rename, so a crash leaves the old file or
            // the whole new one, never an empty one under the old name.
            if (durable && ::fsync(fd.get()) != 0) fail(texts.sync, temporary, errno);
            if (const int error = fd.close(); error != 0) fail(texts.close, temporary, error);
        }
        const bool existed = options.race == RenameRace::keepNewcomer && isRegularFile(destination);
        // rename(2) replaces an existing destination in one step.
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            // Another writer's complete file took the name meanwhile, and the
            // later writer wins: here that is the other one.
            if (options.race != RenameRace::fail && !existed && isRegularFile(destination)) {
                ::unlink(temporary.c_str());
                return;
            }
            fail(texts.rename, destination, error);
        }
    } catch (...) {
        fd.reset();
        ::unlink(temporary.c_str());
        throw;
    }
    detail::flushFolderOf(destination, options.durability);
}

void replaceFile(const fs::path& destination, std::string_view data, const ReplaceOptions& options) {
    replaceFile(destination, options, [&](int fd) { writeAll(fd, data, destination, options.texts.write); });
}

}  // namespace orlim::fileio
