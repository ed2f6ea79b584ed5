#include "core/base/parallel_chunks.h"

#include <gtest/gtest.h>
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

} // namespace
