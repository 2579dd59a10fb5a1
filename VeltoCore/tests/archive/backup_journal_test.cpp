/*
 * Checks the append-only journal of a running backup and the saved state of a partial one.
 * BackupJournal writes one JSON line per entry into journal.jsonl, sealed when given a cipher, and
 * each later run reopens and continues the same file; read skips what it cannot decode, while
 * readStrictly gives nothing when damage lies before the last line. The tests tear, damage and
 * interleave lines to pin down these crash rules, then round-trip PartialBackupState through
 * state.json.
 */
#include "archive/backup_journal.hpp"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <orlim/crypto/secure_random.hpp>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/partial_backup_state.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

// The object hash is 64 copies of one letter from a to f picked by n modulo 6, so n = 1 gives the
// 64 b's the plain-line test expects.
JournalEntry entry(const std::string& section, int n) {
    IndexItem item;
    item.id = std::to_string(n);
    item.name = "Item/" + std::to_string(n);
    item.objects = {{"pro", std::string(64, static_cast<char>('a' + n % 6))}};
    return JournalEntry(section, item);
}

// Flattens entries to section:id so that order and duplicates show in comparisons.
std::vector<std::string> ids(const std::vector<JournalEntry>& entries) {
    std::vector<std::string> result;
    for (const JournalEntry& e : entries) {
        result.push_back(e.section + ":" + e.item.id);
    }
    return result;
}

class BackupJournalTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_dir / "backups/2025-03-14T093015Z.partial"; }
    fs::path file() const { return folder() / "journal.jsonl"; }
    std::string contents() const { return TempDir::read(file()); }

    // A new journal per call, so each call acts as a separate run continuing the same file.
    void appendAll(const std::optional<BackupCipher>& cipher, std::initializer_list<int> numbers) {
        BackupJournal journal(folder(), cipher);
        for (int n : numbers) {
            journal.append(entry("scripts", n));
        }
        journal.close();
    }
    // Counts how often a reader asks for the cipher.
    BackupJournal::CipherSource source(std::optional<BackupCipher> cipher) {
        return [this, cipher] {
            ++m_asked;
            return cipher;
        };
    }

    TempDir m_dir;
    BackupCipher m_cipher{orlim::randomBytes(32)};
    int m_asked = 0;
};

TEST_F(BackupJournalTest, CreatingAndClosingWithoutAppendLeavesNoFile) {
    fs::create_directories(folder());
    BackupJournal journal(folder(), std::nullopt);
    journal.close();
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(BackupJournalTest, PlainLinesAreCompactSortedJsonAndANewRunContinuesTheFile) {
    fs::create_directories(folder());
    appendAll(std::nullopt, {1});
    // Compact JSON with keys sorted at every level; change is new even though entry never sets it,
    // and the line ends in one line feed.
    EXPECT_EQ(contents(),
              R"({"item":{"change":"new","id":"1","name":"Item/1","objects":{"pro":")" + std::string(64, 'b') +
                  R"("}},"section":"scripts"})" + "\n");
    appendAll(std::nullopt, {2, 3});
    EXPECT_EQ(ids(BackupJournal::read(folder(), {})),
              (std::vector<std::string>{"scripts:1", "scripts:2", "scripts:3"}));
}

TEST_F(BackupJournalTest, MixedSealedAndPlainLines) {
    fs::create_directories(folder());
    appendAll(std::nullopt, {1});
    appendAll(m_cipher, {2});
    appendAll(std::nullopt, {3});
    // The second line came from the sealed run; it must neither start with a brace nor show the
    // section name.
    const std::string text = contents();
    const std::size_t start = text.find('\n') + 1;
    const std::string sealedLine = text.substr(start, text.find('\n', start) - start);
    EXPECT_NE(sealedLine.front(), '{');
    EXPECT_EQ(sealedLine.find("scripts"), std::string::npos) << "sealed lines do not show their content";

    // With the key all three come back in file order, and the cipher is asked for once, not once
    // per sealed line.
    EXPECT_EQ(ids(BackupJournal::read(folder(), source(m_cipher))),
              (std::vector<std::string>{"scripts:1", "scripts:2", "scripts:3"}));
    EXPECT_EQ(m_asked, 1);

    m_asked = 0;
    // Without a key, read drops only the sealed line, while readStrictly refuses the whole
    // journal.
    EXPECT_EQ(ids(BackupJournal::read(folder(), source(std::nullopt))),
              (std::vector<std::string>{"scripts:1", "scripts:3"}));
    EXPECT_EQ(m_asked, 1);
    EXPECT_FALSE(BackupJournal::readStrictly(folder(), source(std::nullopt)))
        << "a sealed line that a resumed run could use must stop garbage collection";
    EXPECT_EQ(BackupJournal::readStrictly(folder(), source(m_cipher))->size(), 3u);

    m_asked = 0;
    // A journal of plain lines only never calls the source, so the cipher is fetched only when a
    // sealed line turns up.
    fs::remove(file());
    appendAll(std::nullopt, {5});
    BackupJournal::read(folder(), source(m_cipher));
    EXPECT_EQ(m_asked, 0) << "a journal of plain lines never asks for the cipher";
}

TEST_F(BackupJournalTest, LineTornByACrashIsDroppedAndTheNextAppendStartsOnItsOwnLine) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        std::optional<BackupCipher> cipher = sealed ? std::optional(m_cipher) : std::nullopt;
        fs::remove_all(folder());
        fs::create_directories(folder());
        appendAll(cipher, {1, 2});
        const std::string whole = contents();
        // A crash in the middle of the second line.
        fs::resize_file(file(), whole.size() - 20);

        // Cutting 20 bytes leaves the first line whole and a fragment of the second without a line
        // feed; both readers keep only the first.
        EXPECT_EQ(ids(BackupJournal::read(folder(), source(cipher))), (std::vector<std::string>{"scripts:1"}));
        EXPECT_EQ(ids(*BackupJournal::readStrictly(folder(), source(cipher))), (std::vector<std::string>{"scripts:1"}))
            << "a torn last line is no reason to stop";

        // The next run must start clean: strict reading gives 1 and 3, so the fragment counts as
        // neither an entry nor damage, and the file ends in a line feed.
        appendAll(cipher, {3});
        EXPECT_EQ(ids(BackupJournal::read(folder(), source(cipher))),
                  (std::vector<std::string>{"scripts:1", "scripts:3"}));
        auto strict = BackupJournal::readStrictly(folder(), source(cipher));
        ASSERT_TRUE(strict) << "the fragment must not turn into damage in the middle of the journal";
        EXPECT_EQ(strict->size(), 2u);
        EXPECT_EQ(contents().back(), '\n');
    }
}

TEST_F(BackupJournalTest, DamagedLastLineIsCutOffBeforeTheNextAppendWithOrWithoutItsLineFeed) {
    for (bool sealed : {false, true}) {
        // Zero, one or two trailing line feeds: trailing blank lines must not turn the damaged
        // line into one that lies before the last.
        for (const char* ending : {"", "\n", "\n\n"}) {
            SCOPED_TRACE(std::string(sealed ? "sealed" : "plain") + ", " + std::to_string(std::strlen(ending)) +
                         " line feeds");
            std::optional<BackupCipher> cipher = sealed ? std::optional(m_cipher) : std::nullopt;
            fs::remove_all(folder());
            fs::create_directories(folder());
            appendAll(cipher, {1, 2});
            const std::string whole = contents();
            // The second line's bytes torn in its middle, its line feed on disk.
            std::string damaged = whole.substr(0, whole.size() - 1);
            damaged.replace(damaged.size() - 20, 10, std::string(10, '\0'));
            m_dir.write(fs::relative(file(), m_dir.path()).string(), damaged + ending);
            ASSERT_TRUE(BackupJournal::readStrictly(folder(), source(cipher))) << "a damaged last line stops nothing";

            appendAll(cipher, {3});
            auto strict = BackupJournal::readStrictly(folder(), source(cipher));
            ASSERT_TRUE(strict) << "the damaged line must not end up in the middle of the journal";
            // Only 1 and 3 remain, so the damaged line was removed rather than left between them.
            EXPECT_EQ(ids(*strict), (std::vector<std::string>{"scripts:1", "scripts:3"}));
        }
    }
}

TEST_F(BackupJournalTest, CompleteLastLineWithoutItsLineFeedIsKept) {
    fs::create_directories(folder());
    appendAll(std::nullopt, {1});
    // Only the line feed is lost, so the line still decodes; the next run keeps it and writes its
    // own entry on a new line.
    fs::resize_file(file(), contents().size() - 1);
    appendAll(std::nullopt, {2});
    EXPECT_EQ(ids(BackupJournal::read(folder(), {})), (std::vector<std::string>{"scripts:1", "scripts:2"}));
}

TEST_F(BackupJournalTest, DamageBeforeTheLastLineStopsStrictReadingOnly) {
    fs::create_directories(folder());
    appendAll(std::nullopt, {1});
    // A good line, two blank lines, a JSON line that is no valid entry, then the good line again.
    m_dir.write("backups/2025-03-14T093015Z.partial/journal.jsonl",
                contents() + "\n\n" + R"({"item":{"id":"x"},"section":"s"})" + "\n" + contents());
    EXPECT_EQ(ids(BackupJournal::read(folder(), {})), (std::vector<std::string>{"scripts:1", "scripts:1"}))
        << "blank and undecodable lines are skipped";
    // The invalid line lies before the last one, so strict reading refuses.
    EXPECT_FALSE(BackupJournal::readStrictly(folder(), {}));
}

TEST_F(BackupJournalTest, MissingJournalReadsEmpty) {
    // The folder does not exist here; both readers give an empty list and strict reading still
    // succeeds.
    EXPECT_TRUE(BackupJournal::read(folder(), {}).empty());
    auto strict = BackupJournal::readStrictly(folder(), {});
    ASSERT_TRUE(strict);
    EXPECT_TRUE(strict->empty());
}

TEST_F(BackupJournalTest, ConcurrentAppendsNeverShareALine) {
    fs::create_directories(folder());
    BackupJournal journal(folder(), m_cipher);
    std::vector<std::thread> threads;
    // Eight threads of 100 sealed appends share one journal; 800 lines under strict reading show
    // that no two writes were mixed within a line.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&journal, t] {
            for (int i = 0; i < 100; ++i) {
                journal.append(entry("s" + std::to_string(t), i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    journal.close();
    auto strict = BackupJournal::readStrictly(folder(), source(m_cipher));
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->size(), 800u);
}

PartialBackupState sampleState() {
    BackupOptions options;
    options.disabledSections = {"computers"};
    options.maxConcurrentRequests = 4;
    options.maxRequestsPerSecond = 2.5;
    options.maxConcurrentDownloads = 2;
    // 1741944615 s after the epoch is 2025-03-14 09:30:15 UTC, matching the backup ID and the
    // startedAt text checked below.
    PartialBackupState state("2025-03-14T093015Z", orlim::SysTime{} + std::chrono::seconds(1741944615),
                             "2025-03-01T101500Z", options, 17);
    // Optional parts are filled in so that the round-trip covers them.
    state.encrypted = true;
    state.instance = InstanceDescriptor{*orlim::Uuid::parse("0A6F3E1C-0D2B-4C55-9E61-7B1A2C3D4E5F"), "Prod",
                                        "https://jamf.example.com:8443", "jamf.example.com", "client-1"};
    return state;
}

TEST(PartialBackupStateTest, SavedStateLoadsEqual) {
    TempDir dir;
    const PartialBackupState state = sampleState();
    state.save(dir.path());
    // The loaded state is compared whole, so every field must survive save and load.
    EXPECT_EQ(PartialBackupState::load(dir.path()), state);
    const std::string text = TempDir::read(dir / "state.json");
    EXPECT_NE(text.find("\"startedAt\" : \"2025-03-14T09:30:15Z\""), std::string::npos) << text;
    // The instance as a manifest records it.
    EXPECT_EQ(orlim::parseJson(text)["instance"], state.instance->toJson());
}

TEST(PartialBackupStateTest, OptionalKeysMayBeMissingRequiredOnesMayNot) {
    TempDir dir;
    orlim::Json doc = sampleState().toJson();
    // parentBackupID, encrypted and instance may be absent and load as empty or false; requests,
    // options and startedAt may not, nor may a missing file.
    doc.erase("parentBackupID");
    doc.erase("encrypted");
    doc.erase("instance");
    dir.write("state.json", doc.dump());
    auto loaded = PartialBackupState::load(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->parentBackupID);
    EXPECT_FALSE(loaded->encrypted);
    EXPECT_FALSE(loaded->instance);

    // An instance that is no instance record makes the state unreadable, as
    // any other key of the wrong kind does.
    orlim::Json damaged = sampleState().toJson();
    damaged["instance"].erase("id");
    dir.write("state.json", damaged.dump());
    EXPECT_FALSE(PartialBackupState::load(dir.path()));

    for (const char* key : {"requests", "options", "startedAt"}) {
        orlim::Json broken = sampleState().toJson();
        broken.erase(key);
        dir.write("state.json", broken.dump());
        EXPECT_FALSE(PartialBackupState::load(dir.path())) << key;
    }
    fs::remove(dir / "state.json");
    EXPECT_FALSE(PartialBackupState::load(dir.path()));
}

}  // namespace
}  // namespace velto
