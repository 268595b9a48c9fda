// Handle counters: first numbers, the wrap at the top value, and unique numbers under
// concurrent draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sdk_ctx.h"
#include "sdk_test_support.h"
#include "sdk_vod_find.h"

namespace {

// Runs the same three tests over four handle counters, each described by a table row that pairs a
// draw function with the context counter it advances and the base of its range. A counter holds
// the last number given out, so storing a value through the member pointer decides what the next
// draw returns. Numbers run from base + 1 to base + 100000000 and then start again. A last test
// checks that new search nodes take their handles from the search range.
struct CounterCase {
    const char *name;
    uint32_t (*draw)();
    std::atomic<uint32_t> SDK_CTX_S::*counter;
    uint32_t base;
};

void PrintTo(const CounterCase &c, std::ostream *os)
{
    *os << c.name;
}

const CounterCase kCounters[] = {
    {"Users", SDK_DrawUserID, &SDK_CTX_S::ulUserIDCounter, 100000000u},
    {"LiveViews", SDK_DrawLiveHandle, &SDK_CTX_S::ulLiveHandleCounter, 200000000u},
    {"Playbacks", SDK_DrawVodHandle, &SDK_CTX_S::ulVodHandleCounter, 300000000u},
    {"Searches", SDK_DrawFindHandle, &SDK_CTX_S::ulFindHandleCounter, 500000000u},
};

class HandleCounter : public SdkTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(HandleCounter, FirstNumberIsBasePlusOne)
{
    EXPECT_EQ(GetParam().base + 1, GetParam().draw());
    EXPECT_EQ(GetParam().base + 2, GetParam().draw());
}

TEST_P(HandleCounter, WrapsAfterTheTopValueToBasePlusOne)
{
    // With one number left, Users stores 199999999 and then draws 200000000, 100000001 and
    // 100000002. The wrap skips the base itself, which is what keeps 200000000 from also turning
    // up as a live handle.
    const CounterCase &c = GetParam();
    (Ctx()->*c.counter).store(c.base + 99999999u);
    EXPECT_EQ(c.base + 100000000u, c.draw());
    EXPECT_EQ(c.base + 1, c.draw());
    EXPECT_EQ(c.base + 2, c.draw());
}

TEST_P(HandleCounter, ConcurrentDrawsGetUniqueNumbers)
{
    constexpr int kThreads = 8;
    constexpr int kDrawsPerThread = 100000;
    const CounterCase &c = GetParam();
    // Start close to the top so that the wrap happens in the middle of the run.
    (Ctx()->*c.counter).store(c.base + 100000000u - 400000u);
    // Sized before the threads start, so the outer vector does not move and each thread writes
    // only to its own slot.
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            drawn[t].reserve(kDrawsPerThread);
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kDrawsPerThread; ++i) {
                drawn[t].push_back(c.draw());
            }
        });
    }
    go = true;
    for (auto &th : threads) {
        th.join();
    }
    std::vector<uint32_t> all;
    all.reserve(kThreads * kDrawsPerThread);
    for (const auto &v : drawn) {
        all.insert(all.end(), v.begin(), v.end());
    }
    // The 800000 draws give 400000 numbers up to the top and 400000 from base + 1 to base +
    // 400000. Sorting puts a repeated number next to its twin.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    EXPECT_EQ(c.base + 1, all.front());
    EXPECT_EQ(c.base + 100000000u, all.back());
    for (uint32_t v : all) {
        ASSERT_TRUE(v > c.base && v <= c.base + 100000000u) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, HandleCounter, ::testing::ValuesIn(kCounters),
                         [](const auto &info) { return std::string(info.param.name); });

// A search draws its number when it is created.
TEST_F(SdkTest, SearchNodesTakeSearchNumbers)
{
    SDK_VOD_FIND_S *a = nullptr;
    SDK_VOD_FIND_S *b = nullptr;
    ASSERT_EQ(0u, SDK_AddVodFind(&a, 1));
    ASSERT_EQ(0u, SDK_AddVodFind(&b, 2));
    EXPECT_EQ(500000001u, a->ulFindHandle);
    EXPECT_EQ(500000002u, b->ulFindHandle);
}

} // namespace
