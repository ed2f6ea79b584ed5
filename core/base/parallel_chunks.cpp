#include "parallel_chunks.h"

#include <QtGlobal>
#include <algorithm>
#include <thread>
#include <vector>

namespace tmk {

int chunkCountFor(int count, int minChunk, int maxChunks)
{
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    if (maxChunks > 0)
        cores = std::min(cores, maxChunks);
    const int bySize = count / std::max(1, minChunk);
    return std::max(1, std::min(cores, bySize));
}

void forEachChunk(int count, int minChunk, const std::function<void(int, int, int)> &work, int maxChunks)
{
    if (count <= 0)
        return;
    const int chunks = chunkCountFor(count, minChunk, maxChunks);
    const auto begin = [&](int c) { return int(qint64(count) * c / chunks); };
    std::vector<std::thread> threads;
    threads.reserve(size_t(chunks - 1));
    for (int c = 1; c < chunks; ++c)
        threads.emplace_back([&, c] { work(c, begin(c), begin(c + 1)); });
    work(0, 0, begin(1));
    for (std::thread &t : threads)
        t.join();
}

} // namespace tmk
