#include "parallel_chunks.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tmk {

namespace {

// Threads kept for the program's life. A thread started for each piece of work may wait
// milliseconds for a processor while its starter is busy; a waiting thread is woken sooner. A
// thread also keeps the memory it has used: a large list built again on the same thread reuses
// it, where a new thread often got memory that the system had to hand out afresh, page by page.
class WorkerPool {
public:
    static WorkerPool &instance()
    {
        static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()));
        return pool;
    }
    // One thread for the work set aside, so that what it builds each time (a parsed sheet)
    // comes from the same memory. Work set aside may pass chunks to the other pool, which is
    // therefore made first and so ends last.
    static WorkerPool &aside()
    {
        instance();
        static WorkerPool pool(1);
        return pool;
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            if (m_tasks.size() > m_idle && m_threads.size() < m_size)
                m_threads.emplace_back([this] { serve(); });
        }
        m_wake.notify_one();
    }

    ~WorkerPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    explicit WorkerPool(size_t size) : m_size(size) {}

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            --m_idle;
            if (m_tasks.empty())
                return;   // stopping, and nothing is left to do
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    const size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stop = false;
};

} // namespace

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
    const auto begin = [&](int c) { return chunkBegin(count, chunks, c); };
    if (chunks == 1) {
        work(0, 0, count);
        return;
    }
    // The caller and the pool's threads take the chunks in turn; the caller takes any that no
    // pool thread has reached, so the work ends even when every pool thread is busy elsewhere.
    // A pool thread that comes after the last chunk was taken touches nothing of this call.
    struct Shared {
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable done;
        int ended = 0;
    };
    const auto shared = std::make_shared<Shared>();
    // As with a thread of its own, work that throws ends the program.
    const auto takeChunks = [&work, &begin, chunks](Shared &s) noexcept {
        for (int c; (c = s.next.fetch_add(1)) < chunks;) {
            work(c, begin(c), begin(c + 1));
            std::lock_guard lock(s.mutex);
            if (++s.ended == chunks)
                s.done.notify_one();
        }
    };
    for (int c = 1; c < chunks; ++c)
        WorkerPool::instance().post([shared, takeChunks] { takeChunks(*shared); });
    takeChunks(*shared);
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->ended == chunks; });
}

void postAside(std::function<void()> task)
{
    WorkerPool::aside().post(std::move(task));
}

} // namespace tmk
