// The detail pane's content arrives from a background thread, and only for
// the row that is selected when it arrives.
#include "veltomodel/object_detail_loader.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_detail_fixture.hpp"

extern char** environ;

namespace {

using namespace velto;

// How the detail child ended: "exit <n>" or "signal <n>".
std::string runDetailChild(const std::string& instance, const std::string& backupID) {
    std::vector<std::string> args{VELTO_OBJECT_DETAIL_CHILD, instance, backupID};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, VELTO_OBJECT_DETAIL_CHILD, nullptr, nullptr, argv.data(), environ) != 0) {
        return "not started";
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status));
}

class ObjectDetailLoaderTest : public velto::testing::ObjectDetailFixture {};

TEST_F(ObjectDetailLoaderTest, ShowsTheSelectedRowOnceItIsDescribed) {
    ObjectDetailLoader loader(m_main);
    std::vector<std::string> seen;
    loader.content.observe([&](const auto& content) { seen.push_back(content ? content->header.title : "loading"); });
    loader.select(reader(), row("scripts/1"));
    EXPECT_TRUE(loader.isLoading());
    m_main.runUntil([&] { return loader.content.get() != nullptr; });
    EXPECT_FALSE(loader.isLoading());
    EXPECT_EQ(loader.content.get()->header.title, "Install tools 1");
    EXPECT_EQ(seen, (std::vector<std::string>{"Install tools 1"}));
}

TEST_F(ObjectDetailLoaderTest, ALateResultOfAnEarlierSelectionNeverLands) {
    // Both results are held back and applied in either order: only the
    // second selection's content may ever be shown.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "later result first" : "earlier result first");
        ObjectDetailLoader loader(m_main);
        std::vector<std::string> seen;
        loader.content.observe([&](const auto& content) { if (content) seen.push_back(content->header.title); });
        loader.select(reader(), row("scripts/2"));  // 2 MB of script: the slower one
        loader.select(reader(), row("policies/4"));
        auto posted = m_main.takePosted(2);
        ASSERT_EQ(posted.size(), 2u);
        if (reversed) std::reverse(posted.begin(), posted.end());
        for (auto& task : posted) task();
        ASSERT_NE(loader.content.get(), nullptr);
        EXPECT_EQ(loader.content.get()->header.title, "policies 4");
        EXPECT_EQ(seen, (std::vector<std::string>{"policies 4"}));
    }
}

TEST_F(ObjectDetailLoaderTest, NothingLandsAfterClearOrOnceTheLoaderIsGone) {
    std::vector<std::function<void()>> posted;
    {
        ObjectDetailLoader loader(m_main);
        loader.select(reader(), row("computers/1"));
        loader.clear();
        for (auto& task : m_main.takePosted(1)) task();
        EXPECT_EQ(loader.content.get(), nullptr);
        EXPECT_FALSE(loader.entry());
        loader.select(reader(), row("computers/2"));
        posted = m_main.takePosted(1);
    }
    // The loader is gone; its result must not touch it.
    for (auto& task : posted) task();
    m_main.runUntilIdle();
}

TEST_F(ObjectDetailLoaderTest, QuittingWhileAClosedWindowStillDescribesEndsCleanly) {
    // The child closes the window of a 2 MB script while it is described and
    // returns from main at once, as the app does when the user quits then.
    const std::string instance = repository().instanceDirectory().string();
    int clean = 0;
    for (int run = 0; run < 50; ++run) {
        const std::string ended = runDetailChild(instance, s_second->backupID);
        EXPECT_EQ(ended, "exit 0") << "run " << run;
        if (ended == "exit 0") ++clean;
    }
    EXPECT_EQ(clean, 50);
}

}  // namespace
