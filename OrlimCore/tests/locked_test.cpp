/*
 * Exercises a mutex-guarded value wrapper and a one-shot flag from several threads. The Locked
 * tests check that withLock runs its body under the lock and hands back the body's result or
 * exception unchanged. They also check that changes made before a throw are kept, that the lock is
 * released afterwards, and that value returns a copy. The OnceFlag tests check that claim answers
 * true once per flag, both in sequence and when eight threads race for it.
 */
#include "orlim/locked.hpp"
#include "orlim/once_flag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using orlim::Locked;
using orlim::OnceFlag;

TEST(LockedTest, ConcurrentWithLockIncrementsAreNeverLost) {
    // Starting at 5 rather than 0 shows that the increments add to the initial value: 4 threads
    // times 10000 increments plus 5 gives 40005.
    Locked<int> counter(5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                counter.withLock([](int& value) { ++value; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter.value(), 40005);
}

TEST(LockedTest, FailingBodyReleasesTheLockAndKeepsItsChanges) {
    Locked<std::vector<int>> values(std::vector<int>{1});
    // The body pushes before it throws, so the test can see that withLock does not roll the value
    // back when the body fails.
    EXPECT_THROW(values.withLock([](std::vector<int>& v) {
        v.push_back(2);
        throw std::invalid_argument("body failed");
    }),
                 std::invalid_argument);

    // A second thread proves the lock is free; a held lock would block it.
    std::vector<int> seen;
    std::thread reader([&] { seen = values.value(); });
    reader.join();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(LockedTest, WithLockPassesTheBodysErrorUnchanged) {
    Locked<int> value(0);
    try {
        // The explicit int return type gives a value-returning body that never returns, so the
        // error path is checked for non-void bodies as well.
        value.withLock([](int&) -> int { throw std::runtime_error("exact text"); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "exact text");
    }
}

TEST(LockedTest, WithLockReturnsTheBodysResult) {
    Locked<std::map<std::string, int>> table(std::map<std::string, int>{{"a", 1}});

    const bool inserted = table.withLock([](auto& map) { return map.emplace("b", 2).second; });
    EXPECT_TRUE(inserted);

    auto lookup = [&](const std::string& key) {
        return table.withLock([&](auto& map) -> std::optional<int> {
            auto it = map.find(key);
            return it == map.end() ? std::nullopt : std::optional<int>(it->second);
        });
    };
    EXPECT_EQ(lookup("b"), 2);
    EXPECT_EQ(lookup("zz"), std::nullopt);

    // A body that returns nothing makes withLock itself return void, which is checked at compile
    // time without running the body.
    static_assert(std::is_void_v<decltype(table.withLock([](auto&) {}))>);
}

TEST(LockedTest, SetValueReplacesAndValueReturnsACopy) {
    Locked<std::string> text("old");
    text.setValue("new");
    std::string copy = text.value();
    copy += " changed";
    EXPECT_EQ(text.value(), "new");
}

TEST(OnceFlagTest, OnlyTheFirstClaimSucceeds) {
    OnceFlag flag;
    EXPECT_TRUE(flag.claim());
    EXPECT_FALSE(flag.claim());
    EXPECT_FALSE(flag.claim());
}

TEST(OnceFlagTest, ExactlyOneRacingClaimSucceeds) {
    // Fifty fresh flags per run raise the chance that a claim which is not atomic would let two
    // threads win at least once.
    for (int round = 0; round < 50; ++round) {
        OnceFlag flag;
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // Each thread busy-waits until all eight exist, so the claims start together
                // instead of one after another.
                while (!go.load()) {
                }
                if (flag.claim()) {
                    ++winners;
                }
            });
        }
        go = true;
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

}  // namespace
