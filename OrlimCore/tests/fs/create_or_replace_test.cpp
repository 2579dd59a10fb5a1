#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "orlim/file_io.hpp"
#include "orlim/fs/create_or_replace.hpp"
#include "orlim/fs/write_all.hpp"
#include "testsupport/scoped_umask.hpp"
#include "testsupport/file_mode.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orlim::fileio::DeferredFlush;
using orlim::fileio::Durability;
using orlim::fileio::ModeRule;
using orlim::fileio::ReplaceOptions;
using orlim::fileio::createOrReplaceFile;

using velto::testing::modeOf;

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

ReplaceOptions withMode(mode_t mode, ModeRule rule) {
    ReplaceOptions options;
    options.mode = mode;
    options.modeRule = rule;
    return options;
}

// The same rules whether the name is new or taken: the umask narrows a mode
// under lessUmask and never an exact one.
TEST(CreateOrReplaceFile, ModesFollowTheirRuleForNewAndReplacedFiles) {
    struct Case {
        ModeRule rule;
        mode_t mode;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {ModeRule::lessUmask, 0666, 022, 0644}, {ModeRule::lessUmask, 0755, 077, 0700},
        {ModeRule::lessUmask, 0666, 002, 0664}, {ModeRule::exact, 0600, 0, 0600},
        {ModeRule::exact, 0644, 077, 0644},
    };
    for (const Case& c : cases) {
        for (const bool taken : {false, true}) {
            velto::testing::TempDir dir;
            const fs::path file = dir.path() / "a.json";
            if (taken) {
                put(file, "an older and longer content");
                ::chmod(file.c_str(), 0400);
            }
            {
                const velto::testing::ScopedUmask mask(c.umask);
                createOrReplaceFile(file, "{}", withMode(c.mode, c.rule));
            }
            EXPECT_EQ(modeOf(file), c.expected) << std::oct << c.mode << " umask " << c.umask << " taken " << taken;
            EXPECT_EQ(orlim::fileio::readFile(file), "{}");
            EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"a.json"});
        }
    }
}

// Whatever holds the name is replaced by a new file: a second name of an
// existing file, a link's target and a dangling link's target stay untouched.
TEST(CreateOrReplaceFile, AnExistingFileOrLinkIsReplacedNotWrittenThrough) {
    velto::testing::TempDir dir;
    const fs::path target = dir.path() / "target";
    put(target, "target");
    const fs::path linked = dir.path() / "linked.json";
    fs::create_symlink(target, linked);
    const fs::path dangling = dir.path() / "dangling.json";
    fs::create_symlink(dir.path() / "missing", dangling);
    const fs::path existing = dir.path() / "existing.json";
    put(existing, "existing");
    const fs::path secondName = dir.path() / "second-name";
    fs::create_hard_link(existing, secondName);

    for (const fs::path& file : {linked, dangling, existing}) {
        createOrReplaceFile(file, "new", ReplaceOptions{});
        EXPECT_FALSE(fs::is_symlink(file)) << file;
        EXPECT_EQ(orlim::fileio::readFile(file), "new") << file;
    }
    EXPECT_EQ(orlim::fileio::readFile(target), "target");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_EQ(orlim::fileio::readFile(secondName), "existing");
    EXPECT_EQ(fs::hard_link_count(existing), 1u);
    EXPECT_EQ(orlim::fileio::listNames(dir.path()).size(), 5u);  // no temporary file left
}

// A fill that fails halfway leaves a new name free and a taken one as it
// was, with no temporary file beside it.
TEST(CreateOrReplaceFile, AFailureLeavesNothingHalfNamed) {
    velto::testing::TempDir dir;
    const fs::path taken = dir.path() / "taken.json";
    put(taken, "old");
    for (const fs::path& file : {dir.path() / "new.json", taken}) {
        const auto failHalfway = [&](int fd) {
            orlim::fileio::writeAll(fd, "half of it", file, "cannot write");
            throw std::runtime_error("disk full");
        };
        EXPECT_THROW(createOrReplaceFile(file, ReplaceOptions{}, failHalfway), std::runtime_error);
    }
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"taken.json"});
    EXPECT_EQ(orlim::fileio::readFile(taken), "old");

    // A missing folder is an error unless the options ask for it.
    EXPECT_THROW(createOrReplaceFile(dir.path() / "no" / "a.json", "{}", ReplaceOptions{}), fs::filesystem_error);
    ReplaceOptions making;
    making.createFolder = true;
    createOrReplaceFile(dir.path() / "no" / "a.json", "{}", making);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "no" / "a.json"), "{}");
}

// Durable new files wait for the deferred flush; a replaced file is flushed
// before its rename and never waits, and files without durability are never
// noted.
TEST(CreateOrReplaceFile, OnlyDurableNewFilesAreLeftToTheDeferredFlush) {
    velto::testing::TempDir dir;
    put(dir.path() / "taken.json", "old");
    ReplaceOptions durable;
    durable.durability = Durability::durable;

    DeferredFlush deferred;
    createOrReplaceFile(dir.path() / "a.json", "{}", ReplaceOptions{}, &deferred);
    createOrReplaceFile(dir.path() / "taken.json", "{}", durable, &deferred);
    EXPECT_FALSE(deferred.pending());
    for (const char* name : {"b.json", "c.json"}) {
        createOrReplaceFile(dir.path() / name, "{}", durable, &deferred);
        EXPECT_TRUE(deferred.pending());
    }
    deferred.flush();
    EXPECT_FALSE(deferred.pending());
    deferred.flush();  // nothing left: no work, no error
    EXPECT_EQ(orlim::fileio::listNames(dir.path()).size(), 4u);
}

}  // namespace
