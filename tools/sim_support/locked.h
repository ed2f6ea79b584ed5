#pragma once
// A simulator's state is guarded by one mutex, since its own thread answers the line while a
// test reads what it took and sets its faults: one member read or set under that lock.
#include <mutex>
#include <utility>

namespace sim {

template <typename T>
T readLocked(std::mutex &mutex, const T &member)
{
    std::lock_guard lock(mutex);
    return member;
}

template <typename T, typename V>
void writeLocked(std::mutex &mutex, T &member, V &&value)
{
    std::lock_guard lock(mutex);
    member = std::forward<V>(value);
}

} // namespace sim
