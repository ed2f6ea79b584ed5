#include "core/base/parallel_chunks.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every item is visited once, by the chunk that owns it, and the chunks tile the range in order.
TEST(ParallelChunks, ChunksCoverTheRangeOnceInOrder)
{
    for (const auto &[count, minChunk, maxChunks] : std::vector<std::tuple<int, int, int>>{
             {0, 1, 0}, {1, 1, 0}, {7, 100, 0}, {20000, 1000, 0}, {20001, 1, 3}, {5, 1, 8}}) {
        std::vector<int> owner(size_t(count), -1);
        std::vector<std::pair<int, int>> ranges(64, {-1, -1});
        tmk::forEachChunk(count, minChunk, [&](int chunk, int begin, int end) {
            ranges[size_t(chunk)] = {begin, end};
            for (int i = begin; i < end; ++i)
                owner[size_t(i)] = chunk;
        }, maxChunks);
        const int chunks = count > 0 ? tmk::chunkCountFor(count, minChunk, maxChunks) : 0;
        int next = 0;
        for (int c = 0; c < chunks; ++c) {
            EXPECT_EQ(ranges[size_t(c)].first, next) << count << " chunk " << c;
            next = ranges[size_t(c)].second;
        }
        EXPECT_EQ(next, count);
        for (int i = 0; i < count; ++i)
            ASSERT_GE(owner[size_t(i)], 0) << count << " item " << i;
        if (maxChunks > 0) {
            EXPECT_LE(chunks, maxChunks);
        }
        if (count > 0 && count < minChunk) {
            EXPECT_EQ(chunks, 1);
        }
    }
}

// Chunks are lent to the program's worker threads. When every one of them is busy (here with the
// outer chunks, each running a chunked pass of its own, and with passes started from other
// threads at the same time), each caller does its chunks itself and every pass still ends with
// every item done once. Calls that end while workers are still on their way to them are
// repeated many times over.
TEST(ParallelChunks, EveryPassEndsWhenAllWorkersAreBusy)
{
    const int outer = 2 * int(std::max(1u, std::thread::hardware_concurrency()));
    const auto nestedPass = [outer] {
        std::vector<std::vector<int>> done(static_cast<size_t>(outer));
        tmk::forEachChunk(outer, 1, [&](int, int begin, int end) {
            for (int o = begin; o < end; ++o) {
                std::vector<int> &items = done[size_t(o)];
                items.assign(5000, 0);
                tmk::forEachChunk(5000, 100, [&](int, int b, int e) {
                    for (int i = b; i < e; ++i)
                        items[size_t(i)] += i;
                });
            }
        });
        long long sum = 0;
        for (const std::vector<int> &items : done)
            sum += std::accumulate(items.begin(), items.end(), 0LL);
        return sum;
    };
    const long long expected = outer * (4999LL * 5000 / 2);
    std::vector<long long> sums(4, 0);
    std::vector<std::thread> callers;
    for (size_t t = 0; t < sums.size(); ++t)
        callers.emplace_back([&, t] { sums[t] = nestedPass(); });
    for (std::thread &t : callers)
        t.join();
    for (long long sum : sums)
        EXPECT_EQ(sum, expected);

    for (int round = 0; round < 2000; ++round) {
        std::vector<int> items(64, 0);
        tmk::forEachChunk(64, 1, [&](int, int begin, int end) {
            for (int i = begin; i < end; ++i)
                ++items[size_t(i)];
        });
        ASSERT_EQ(std::accumulate(items.begin(), items.end(), 0), 64) << "round " << round;
    }
}

// Work set aside runs on another thread; its result, or what it threw, comes through the future.
TEST(ParallelChunks, WorkSetAsideGivesItsResultOrItsError)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::future<std::thread::id> where = tmk::startAside([] { return std::this_thread::get_id(); });
    std::future<int> failed = tmk::startAside([]() -> int { throw std::runtime_error("no sheet"); });
    std::future<long long> sum = tmk::startAside([] {
        long long s = 0;
        tmk::forEachChunk(100000, 1000, [&](int, int begin, int end) {
            long long part = 0;
            for (int i = begin; i < end; ++i)
                part += i;
            static std::mutex m;
            std::lock_guard lock(m);
            s += part;
        });
        return s;
    });
    EXPECT_NE(where.get(), caller);
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(sum.get(), 99999LL * 100000 / 2);
}

} // namespace
