#pragma once
// Work on many rows spread over the machine's cores. The rows are cut into contiguous chunks; the
// calling thread and the program's worker threads take them in turn (the caller does the ones no
// worker has reached). The caller gathers what each chunk gives in chunk order, so the result is
// the one a single pass would give.
#include <QThreadPool>
#include <functional>
#include <future>
#include <memory>

namespace tmk {

// How many chunks `count` items are cut into: at most one a core (and at most `maxChunks` when
// it is above 0), each of at least `minChunk` items; 1 for small counts.
int chunkCountFor(int count, int minChunk, int maxChunks = 0);

// Where chunk `chunk` of `chunks` begins when [0, count) is cut into them (chunk `chunks` begins
// at `count`): the cut forEachChunk() makes.
inline int chunkBegin(int count, int chunks, int chunk) { return int(qint64(count) * chunk / chunks); }

// Runs work(chunk, begin, end) for every chunk of [0, count) cut as chunkCountFor() says and
// returns when all have ended. `work` may read shared state that nothing writes meanwhile and
// write only what belongs to its own chunk.
void forEachChunk(int count, int minChunk, const std::function<void(int chunk, int begin, int end)> &work,
                  int maxChunks = 0);

// Runs `task` on the program's thread for work set aside and returns at once. The tasks run
// one after another, in the order given.
void postAside(std::function<void()> task);

// Runs `f` on the thread for work set aside; its result (or what it threw) comes through the
// future. Unlike std::async's, the future does not wait in its destructor: what `f` refers to
// must outlive the work, or be waited for.
template <class F>
auto startAside(F f) -> std::future<decltype(f())>
{
    using Result = decltype(f());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(f));
    std::future<Result> result = task->get_future();
    postAside([task] { (*task)(); });
    return result;
}

// Frees `value` on a pool thread: a large list or sheet takes milliseconds to give back, which
// the caller need not wait for. Only for a value nothing else points into (what it shares with
// other values is counted atomically). The pool ends its work before the program ends.
template <class T>
void freeAside(T &&value)
{
    // The task holds the only reference, so the value is freed on the pool thread even when
    // the task runs before this call returns.
    QThreadPool::globalInstance()->start(
        [held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

} // namespace tmk
