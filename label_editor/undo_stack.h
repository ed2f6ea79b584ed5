#pragma once
// Undo snapshots of a label's background picture, for the Background tab's editor.
#include <QImage>
#include <deque>

namespace tagsmith {

// Undo snapshots of the label picture, newest last. Each is kept at one bit a dot (at most
// about 122 KB for the largest label) and the count is bounded: the oldest goes first.
class UndoStack {
public:
    static constexpr int Limit = 32;
    void push(const QImage &picture);
    // The newest snapshot as an RGB32 picture; null when there is none.
    QImage pop();
    bool isEmpty() const { return m_snapshots.empty(); }
    int count() const { return int(m_snapshots.size()); }
    void clear() { m_snapshots.clear(); }

private:
    std::deque<QImage> m_snapshots;
};

} // namespace tagsmith
