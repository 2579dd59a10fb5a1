// Exporting a whole section from the explorer: the folder it makes, what the
// user is told, and a failure.
#include <gtest/gtest.h>

#include <functional>

#include "explorer_fixture.hpp"
#include "recording_file_opener.hpp"
#include "veltomodel/explorer_model.hpp"
#include "veltomodel/explorer_section_export.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// Builds an export result with `written` files and `count` skipped names "Package 1" up to
// "Package <count>", so each message can be checked against a known list; a count of 0 leaves the
// skipped list empty.
ObjectExporter::SectionExportResult skipped(std::int64_t written, int count) {
    ObjectExporter::SectionExportResult result;
    result.written = written;
    for (int i = 1; i <= count; ++i) result.skipped.push_back("Package " + std::to_string(i));
    return result;
}

// No message comes when nothing was skipped, even though 4 were written. Skipped names are listed
// up to ten. With skipped(1, 11) the list stops at "Package 10" and a trailing mark follows, while
// the count in parentheses still says 11.
TEST(ExplorerSectionExport, Messages) {
    EXPECT_FALSE(ExplorerSectionExport::message(skipped(4, 0)));
    EXPECT_EQ(ExplorerSectionExport::message(skipped(0, 2)),
              "Exported 0. Not exported (2), e.g. packages whose file isn't in the backup: Package 1, Package 2");
    // Dereferenced at once because a message must exist whenever something was skipped.
    const std::string ten = *ExplorerSectionExport::message(skipped(1, 10));
    EXPECT_TRUE(ten.ends_with("Package 9, Package 10")) << ten;
    const std::string eleven = *ExplorerSectionExport::message(skipped(1, 11));
    EXPECT_TRUE(eleven.ends_with("Package 9, Package 10 \u2026")) << eleven;
    EXPECT_TRUE(eleven.starts_with("Exported 1. Not exported (11), ")) << eleven;
}

// A section id the catalogue knows becomes its title ("policies" to "Policies"). An unknown id is
// kept as typed, and a colon becomes a hyphen, so "a:b" gives "a-b".
TEST(ExplorerSectionExport, FolderNames) {
    EXPECT_EQ(ExplorerSectionExport::folderName("policies"), "Policies");
    EXPECT_EQ(ExplorerSectionExport::folderName("futureWidgets"), "futureWidgets");
    EXPECT_EQ(ExplorerSectionExport::folderName("a:b"), "a-b");
}

// Opens the unencrypted instance's second backup with a recording file opener, so tests can see
// which folders an export asks to show.
class ExplorerSectionExportTest : public testing::ExplorerFixture {
protected:
    // Loads and settles before returning, so every export starts from a fully loaded model.
    std::unique_ptr<ExplorerModel> open() {
        ExplorerModel::Environment environment(m_main);
        environment.locale = "en_US";
        environment.opener = m_opener;
        auto model = std::make_unique<ExplorerModel>(
            ExplorerTarget{testing::ExplorerInstances::root(false).string(), "jamf.test", secondID(false), std::nullopt},
            environment);
        model->load();
        settle(*model);
        return model;
    }
    // Waits up to 60 seconds for background work, then drains the main queue. It repeats while
    // work is pending because main-thread callbacks can queue more background work. On a timeout
    // the ASSERT ends only this helper.
    void settle(ExplorerModel& model) {
        do {
            ASSERT_TRUE(model.waitForWork(60s));
            m_main.runUntilIdle();
        } while (model.pendingWork() > 0);
    }

    // Shared with each model's environment; `shown` records every list of paths the model asked to
    // reveal.
    std::shared_ptr<testing::RecordingFileOpener> m_opener = std::make_shared<testing::RecordingFileOpener>();
};

// An export into "out" makes "out/Policies" and shows that one folder, once, with no message.
// Names are sorted before comparing because directory_iterator gives no order.
TEST_F(ExplorerSectionExportTest, WritesTheSectionIntoAFolderNamedAfterItAndShowsIt) {
    auto model = open();
    model->exportAll("policies", m_temp / "out");
    settle(*model);
    const auto folder = m_temp / "out" / "Policies";
    // ASSERT rather than EXPECT, because iterating a folder that is missing would throw below.
    ASSERT_EQ(m_opener->shown, (std::vector<std::vector<std::filesystem::path>>{{folder}}));
    EXPECT_FALSE(model->exportMessage.get());
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder)) names.push_back(file.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"policies 2.json", "policies 4.json"}));

    // Again into the same folder: the files are replaced, nothing is added.
    model->exportAll("policies", m_temp / "out");
    // After the second export the folder still holds exactly the two files from the first.
    settle(*model);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

// A plain file at the target path stops the folder from being made. Nothing is shown, a non-empty
// message is set, and dismissExportMessage clears it.
TEST_F(ExplorerSectionExportTest, AFolderThatCannotBeMadeIsTheMessage) {
    auto model = open();
    m_temp.write("blocked", "a file where the folder would go");
    model->exportAll("policies", m_temp / "blocked");
    settle(*model);
    EXPECT_TRUE(m_opener->shown.empty());
    ASSERT_TRUE(model->exportMessage.get());
    EXPECT_FALSE(model->exportMessage.get()->empty());
    model->dismissExportMessage();
    EXPECT_FALSE(model->exportMessage.get());
}

// Each case damages a private copy of a backup in its own way and names the phrase the export
// message must contain.
TEST_F(ExplorerSectionExportTest, NothingToReadIsSaidAndNoEmptyFolderIsShown) {
    struct Case {
        const char* name;
        bool encrypted;
        std::function<void(const std::filesystem::path& backup)> damage;
        const char* says;
    } cases[] = {
        {"truncated index", false,
         [](const std::filesystem::path& backup) {
             const auto index = backup / "sections" / "policies.json";
             // Halving the size cuts the JSON part way through, so it cannot be parsed; a
             // 1000-byte index becomes 500 bytes.
             std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
         },
         "the list of Policies in this backup cannot be read"},
        {"locked backup", true, [](const std::filesystem::path&) { forgetKeys(); },
         "no key on this computer opens it"},
    };
    // Each case copies the instance into its own root, so the damage never touches the fixture's
    // shared instance. unlockKeys at the end gives the next case and later tests their keys back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = m_temp / c.name;
        std::filesystem::create_directories(root);
        std::filesystem::copy(instance(c.encrypted).instanceFolder(), root / "jamf.test",
                              std::filesystem::copy_options::recursive);
        c.damage(root / "jamf.test" / "backups" / secondID(c.encrypted));
        ExplorerModel::Environment environment(m_main);
        environment.locale = "en_US";
        environment.opener = m_opener;
        ExplorerModel model(ExplorerTarget{root.string(), "jamf.test", secondID(c.encrypted), std::nullopt},
                            environment);
        model.load();
        settle(model);
        model.exportAll("policies", m_temp / "out");
        settle(model);
        // The opener is shared across both cases, so an empty list here means no case showed
        // anything.
        EXPECT_TRUE(m_opener->shown.empty());
        ASSERT_TRUE(model.exportMessage.get());
        EXPECT_NE(model.exportMessage.get()->find(c.says), std::string::npos) << *model.exportMessage.get();
        // A failed read must leave no empty "Policies" folder behind.
        EXPECT_FALSE(std::filesystem::exists(m_temp / "out" / "Policies"));
        unlockKeys();
    }
}

}  // namespace
}  // namespace velto
