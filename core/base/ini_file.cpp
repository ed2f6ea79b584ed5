#include "ini_file.h"
#include "ansi_codec.h"
#include "files.h"
#include "rtl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tmk {

namespace {
// Cross-process changes are looked for at most this often; writes in this process are seen at once.
constexpr qint64 kRecheckNs = 20'000'000;

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
};

FileStamp stampOf(const QByteArray &path)
{
    FileStamp s;
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return s;
}

QByteArrayView blankTrim(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.sliced(b, e - b);
}

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

quint64 nameHash(QByteArrayView name, quint64 seed)
{
    quint64 h = 1469598103934665603ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
    for (char c : name) {
        h ^= uchar(lowerAscii(c));
        h *= 1099511628211ULL;
    }
    return h ^ (h >> 29);
}

QByteArray keyLine(QByteArrayView name, QByteArrayView value)
{
    QByteArray out;
    out.reserve(name.size() + 1 + value.size());
    out.append(name).append('=').append(value);
    return out;
}

// A line as written: a section header, a key line or anything else (comments, blanks, text).
struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QByteArrayView name;  // section or key name as written
    QByteArrayView value; // key value, trimmed and unquoted
};

ParsedLine parseLine(QByteArrayView raw)
{
    ParsedLine l;
    const QByteArrayView t = blankTrim(raw);
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0) {
            l.kind = ParsedLine::Section;
            l.name = blankTrim(t.sliced(1, close - 1));
            return l;
        }
    }
    if (t.isEmpty() || t.startsWith(';'))
        return l;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return l;
    l.kind = ParsedLine::Key;
    l.name = blankTrim(t.first(eq));
    QByteArrayView v = blankTrim(t.sliced(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    l.value = v;
    return l;
}

// Open addressing over 32-bit entries (-1 empty, -2 removed); the owner gives hash and match.
class SlotTable {
public:
    void clear(qsizetype expected)
    {
        qsizetype cap = 16;
        while (cap < expected * 2)
            cap *= 2;
        m_slots.assign(size_t(cap), Empty);
        m_used = 0;
    }
    template <typename Match> qint32 find(quint64 hash, Match match) const
    {
        if (m_slots.empty())
            return -1;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const qint32 e = m_slots[i];
            if (e == Empty)
                return -1;
            if (e >= 0 && match(e))
                return e;
        }
    }
    // `hashOf` gives the hash of an entry already in the table (for growing).
    template <typename HashOf> void insert(quint64 hash, qint32 entry, HashOf hashOf)
    {
        if (m_slots.empty() || (m_used + 1) * 2 > qsizetype(m_slots.size())) {
            std::vector<qint32> old;
            old.swap(m_slots);
            qsizetype live = 0;
            for (qint32 e : old)
                live += e >= 0;
            clear(live + 1);
            for (qint32 e : old)
                if (e >= 0)
                    place(hashOf(e), e);
        }
        place(hash, entry);
    }
    void remove(quint64 hash, qint32 entry)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask; m_slots[i] != Empty; i = (i + 1) & mask) {
            if (m_slots[i] == entry) {
                m_slots[i] = Removed;
                return;
            }
        }
    }

private:
    enum : qint32 { Empty = -1, Removed = -2 };
    void place(quint64 hash, qint32 entry)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & mask;
        if (m_slots[i] == Empty)
            ++m_used;
        m_slots[i] = entry;
    }
    std::vector<qint32> m_slots;
    qsizetype m_used = 0; // entries and removed marks
};
} // namespace

// The parsed file. Its bytes stay in one buffer and each line is a small record pointing into
// it, in file order through links; a changed or added line appends its bytes to the buffer, so
// a change never moves other lines and costs no more than the line itself. Opening a file finds
// only its section headers; the keys of a section are indexed (in a hash table of case-folded
// names) when the section is first used. Memory stays near the file's size plus 32 bytes a
// line; opening and writing are linear, and each change costs about its own line.
class IniDocument {
public:
    explicit IniDocument(const QString &path) : path(path), nativePath(QFile::encodeName(path)) {}

    // Key and DuplicateKey are told apart when the section is indexed; until then a key line
    // is Other.
    enum Kind : quint8 { Other, Section, Key, DuplicateKey };
    struct Line {
        qint64 off = 0; // bytes in `store`
        qint32 len = 0;
        qint32 next = -1, prev = -1; // file order
        qint32 section = -1; // the section the line counts in (a header: its own); -1 none
        Kind kind = Other;
    };
    struct SectionInfo {
        qint32 header;        // line of the first header of the name
        qint32 last;          // last line that belongs to the section and is not blank
        bool indexed = false; // its keys are in keyIndex
        qint32 duplicates = 0; // key lines that repeat a name of the section
    };
    // One change of a batch, kept so that it can be made again on a newer copy of the file.
    struct Change {
        enum Op { Set, DeleteKey, EraseSection } op;
        QByteArray section, key, value;
    };

    QString path;
    QByteArray nativePath;
    QByteArray store;
    std::vector<Line> lines;
    qint32 head = -1, tail = -1;
    qint32 lineCount = 0;
    qint64 garbage = 0; // bytes of the store that no line uses any more
    std::vector<SectionInfo> sections; // in file order
    SlotTable sectionIndex;           // entries: section numbers
    SlotTable keyIndex;               // entries: line numbers
    bool utf16 = false;
    FileStamp stamp;
    qint64 checkedAt = 0;
    int updateDepth = 0;
    bool dirty = false;
    std::vector<Change> pending; // the changes of the running batch
    QString lastError;
    files::ReadBound bound = IniFile::settingsBound();
    QString readError; // why the file on disk was not read; empty when it was or is not there
    QMutex mutex;

    QByteArrayView raw(qint32 i) const { return QByteArrayView(store).sliced(lines[size_t(i)].off, lines[size_t(i)].len); }
    QByteArrayView nameOf(qint32 i) const { return parseLine(raw(i)).name; }
    bool isBlank(qint32 i) const { return blankTrim(raw(i)).isEmpty(); }
    bool empty() const { return lineCount == 0; }
    qint32 next(qint32 i) const { return lines[size_t(i)].next; }
    qint32 prev(qint32 i) const { return lines[size_t(i)].prev; }

    quint64 sectionHash(qint32 sec) const { return nameHash(nameOf(sections[size_t(sec)].header), 0); }
    quint64 keyHash(qint32 line) const { return nameHash(nameOf(line), quint64(lines[size_t(line)].section) + 1); }

    void refreshIfChanged(bool force = false)
    {
        const qint64 now = monotonicNs();
        if (!force && checkedAt != 0 && now - checkedAt < kRecheckNs)
            return;
        checkedAt = now;
        if (updateDepth > 0)
            return;
        const FileStamp s = stampOf(nativePath);
        if (s == stamp && (!empty() || !readError.isEmpty()))
            return;
        if (s == stamp && !s.exists)
            return;
        load(s);
    }

    void load(const FileStamp &s)
    {
        stamp = s;
        QByteArray bytes;
        readError.clear();
        // A device, a pipe or a file past the bound reads as empty and is told (readError); so
        // does a link to nothing or a loop of links, which no write may make a file behind.
        struct stat ls {};
        const bool brokenLink = !s.exists && ::lstat(nativePath.constData(), &ls) == 0 && S_ISLNK(ls.st_mode);
        if ((s.exists || brokenLink) && !files::readAll(path, bytes, &readError, bound)) {
            bytes.clear();
            readError = files::namedReadError(path, readError);
        }
        utf16 = bytes.startsWith("\xFF\xFE");
        setText(files::decodeAnsiText(bytes));
    }

    // Takes ANSI text as the lines and finds the sections. Line ends are CR LF, LF or CR; a
    // last empty line is dropped.
    void setText(const QByteArray &text)
    {
        store = text;
        garbage = 0;
        lines.clear();
        sections.clear();
        sectionIndex.clear(16);
        keyIndex.clear(16);
        head = tail = -1;
        lineCount = 0;
        const qsizetype n = store.size();
        const char *d = store.constData();
        auto count = [&](char c) {
            qsizetype k = 0;
            for (const char *p = d; (p = static_cast<const char *>(std::memchr(p, c, size_t(d + n - p)))); ++p)
                ++k;
            return k;
        };
        qsizetype estimate = count('\n');
        if (estimate == 0)
            estimate = count('\r');
        lines.reserve(size_t(estimate + 1));
        qsizetype begin = 0;
        qint32 cur = -1;
        auto take = [&](qsizetype off, qsizetype len) {
            const qint32 i = appendRaw(off, len);
            const QByteArrayView t = blankTrim(raw(i));
            if (t.isEmpty()) {
                lines[size_t(i)].section = cur;
                return;
            }
            if (t.front() == '[') {
                const ParsedLine p = parseLine(t);
                if (p.kind == ParsedLine::Section) {
                    lines[size_t(i)].kind = Section;
                    if (findSection(p.name) < 0) {
                        cur = qint32(sections.size());
                        sections.push_back({i, i});
                        sectionIndex.insert(nameHash(p.name, 0), cur, [this](qint32 e) { return sectionHash(e); });
                    } else {
                        cur = -1; // only the first section of a name counts; a repeated one is kept as text
                    }
                    lines[size_t(i)].section = cur;
                    return;
                }
            }
            lines[size_t(i)].section = cur;
            if (cur >= 0)
                sections[size_t(cur)].last = i;
        };
        while (begin < n) {
            // The line ends at the first CR or LF.
            const char *lf = static_cast<const char *>(std::memchr(d + begin, '\n', size_t(n - begin)));
            const qsizetype upTo = lf ? lf - d : n;
            const char *cr = static_cast<const char *>(std::memchr(d + begin, '\r', size_t(upTo - begin)));
            const qsizetype end = cr ? cr - d : upTo;
            take(begin, end - begin);
            if (end == n)
                break;
            begin = end + 1;
            if (d[end] == '\r' && begin < n && d[begin] == '\n')
                ++begin;
        }
    }

    qint32 appendRaw(qsizetype off, qsizetype len)
    {
        Line l;
        l.off = off;
        l.len = qint32(len);
        l.prev = tail;
        const qint32 i = qint32(lines.size());
        lines.push_back(l);
        if (tail >= 0)
            lines[size_t(tail)].next = i;
        else
            head = i;
        tail = i;
        ++lineCount;
        return i;
    }

    // Sorts the section's key lines into the first of each name (indexed) and repeats.
    void ensureIndexed(qint32 sec)
    {
        SectionInfo &info = sections[size_t(sec)];
        if (info.indexed)
            return;
        info.indexed = true;
        for (qint32 i = next(info.header); i >= 0 && lines[size_t(i)].kind != Section; i = next(i)) {
            const ParsedLine p = parseLine(raw(i));
            Line &l = lines[size_t(i)];
            l.kind = Other;
            if (p.kind != ParsedLine::Key)
                continue;
            if (findKey(sec, p.name) >= 0) {
                l.kind = DuplicateKey;
                ++info.duplicates;
                continue;
            }
            l.kind = Key;
            keyIndex.insert(keyHash(i), i, [this](qint32 e) { return keyHash(e); });
        }
    }

    qint32 findSection(QByteArrayView name) const
    {
        return sectionIndex.find(nameHash(name, 0),
                                 [&](qint32 e) { return sameName(nameOf(sections[size_t(e)].header), name); });
    }

    qint32 findKey(qint32 sec, QByteArrayView key)
    {
        ensureIndexed(sec);
        return keyIndex.find(nameHash(key, quint64(sec) + 1), [&](qint32 e) {
            return lines[size_t(e)].section == sec && lines[size_t(e)].kind == Key && sameName(nameOf(e), key);
        });
    }

    qint32 find(QByteArrayView section, QByteArrayView key)
    {
        const qint32 sec = findSection(section);
        return sec < 0 ? -1 : findKey(sec, key);
    }

    // Appends the bytes and gives them to line i.
    void setRaw(qint32 i, const QByteArray &bytes)
    {
        Line &l = lines[size_t(i)];
        garbage += l.len;
        l.off = store.size();
        l.len = qint32(bytes.size());
        store += bytes;
    }

    // A new line after line `after` (-1: at the end).
    qint32 insertLine(qint32 after, const QByteArray &bytes, Kind kind, qint32 section)
    {
        if (after < 0 || after == tail) {
            const qint32 i = appendRaw(store.size(), bytes.size());
            store += bytes;
            lines[size_t(i)].kind = kind;
            lines[size_t(i)].section = section;
            return i;
        }
        Line l;
        l.off = store.size();
        l.len = qint32(bytes.size());
        l.kind = kind;
        l.section = section;
        l.next = lines[size_t(after)].next;
        l.prev = after;
        store += bytes;
        const qint32 i = qint32(lines.size());
        lines.push_back(l);
        lines[size_t(after)].next = i;
        lines[size_t(l.next)].prev = i;
        ++lineCount;
        return i;
    }

    void setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
    {
        qint32 sec = findSection(section);
        if (sec >= 0) {
            const qint32 k = findKey(sec, key);
            if (k >= 0) {
                // Keep the name as first written.
                setRaw(k, keyLine(nameOf(k).toByteArray(), value));
                return;
            }
        } else {
            if (tail >= 0 && !isBlank(tail))
                insertLine(-1, QByteArray(), Other, -1);
            sec = qint32(sections.size());
            QByteArray header;
            header.append('[').append(section).append(']');
            const qint32 h = insertLine(-1, header, Section, sec);
            sections.push_back({h, h, true});
            sectionIndex.insert(nameHash(section, 0), sec, [this](qint32 e) { return sectionHash(e); });
        }
        SectionInfo &info = sections[size_t(sec)];
        const qint32 k = insertLine(info.last, keyLine(key, value), Key, sec);
        info.last = k;
        keyIndex.insert(keyHash(k), k, [this](qint32 e) { return keyHash(e); });
    }

    bool deleteKey(QByteArrayView section, QByteArrayView key)
    {
        const qint32 sec = findSection(section);
        const qint32 k = sec < 0 ? -1 : findKey(sec, key);
        if (k < 0)
            return false;
        keyIndex.remove(keyHash(k), k);
        SectionInfo &info = sections[size_t(sec)];
        const qint32 before = prev(k); // the header at least
        const qint32 after = next(k);
        lines[size_t(before)].next = after;
        if (after >= 0)
            lines[size_t(after)].prev = before;
        else
            tail = before;
        garbage += lines[size_t(k)].len;
        lines[size_t(k)].section = -1;
        lines[size_t(k)].kind = Other;
        --lineCount;
        // A later line of the same name in the section now counts.
        for (qint32 i = after; info.duplicates > 0 && i >= 0 && lines[size_t(i)].kind != Section; i = next(i)) {
            if (lines[size_t(i)].kind == DuplicateKey && sameName(nameOf(i), key)) {
                lines[size_t(i)].kind = Key;
                --info.duplicates;
                keyIndex.insert(keyHash(i), i, [this](qint32 e) { return keyHash(e); });
                break;
            }
        }
        if (info.last == k) {
            qint32 i = before;
            while (i != info.header && isBlank(i))
                i = prev(i);
            info.last = i;
        }
        return true;
    }

    // Removes every section of the name (repeated ones too) with its lines.
    bool eraseSection(QByteArrayView section)
    {
        bool inside = false, changed = false;
        QByteArray kept;
        kept.reserve(store.size() - garbage + 2 * qsizetype(lineCount));
        for (qint32 i = head; i >= 0; i = next(i)) {
            if (lines[size_t(i)].kind == Section)
                inside = sameName(nameOf(i), section);
            if (inside) {
                changed = true;
                continue;
            }
            kept += raw(i);
            kept += '\n';
        }
        if (changed)
            setText(kept);
        return changed;
    }

    QByteArray text() const
    {
        QByteArray out;
        out.reserve(store.size() - garbage + 2 * qsizetype(lineCount));
        for (qint32 i = head; i >= 0; i = next(i)) {
            out += raw(i);
            out += "\r\n";
        }
        return out;
    }

    // Writes the lines; the caller holds `mutex` and the lock file.
    bool save()
    {
        if (updateDepth > 0) {
            dirty = true;
            return true;
        }
        QByteArray bytes = text();
        // Changed lines leave their old bytes behind: start afresh from the text when that
        // waste outgrows the text.
        if (garbage > bytes.size())
            setText(bytes);
        if (utf16)
            bytes = files::encodeUtf16Lines(QStringList(files::decodeLines(bytes)));
        lastError.clear();
        const bool ok = files::writeAtomic(path, bytes, &lastError);
        stamp = stampOf(nativePath);
        checkedAt = monotonicNs();
        dirty = false;
        return ok;
    }

    bool apply(const Change &c)
    {
        switch (c.op) {
        case Change::Set: {
            const qint32 l = find(c.section, c.key);
            if (l >= 0) {
                const ParsedLine p = parseLine(raw(l));
                if (p.value == c.value && raw(l) == keyLine(p.name, c.value))
                    return false; // unchanged: no write
            }
            setValue(c.section, c.key, c.value);
            return true;
        }
        case Change::DeleteKey: return deleteKey(c.section, c.key);
        case Change::EraseSection: return eraseSection(c.section);
        }
        return false;
    }

    // Serialises read-modify-write between processes: a lock file beside the settings file,
    // opened as a regular file only (never through a link). Another program holding it is
    // waited for a bounded time; after that, and at once while an earlier wait of this process
    // on it ran out, the write is refused with who holds it, so that no program hangs on it.
    class CrossProcessLock {
    public:
        static constexpr int kWaitMs = 2000;
        explicit CrossProcessLock(const QString &path)
        {
            const QFileInfo fi(path);
            const QString lockPath = fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock");
            HeldLocks heldElsewhere(lockPath);
            QString why;
            m_fd = files::openLockFile(lockPath, &why);
            if (m_fd < 0) {
                m_error = QStringLiteral("%1, so %2 is not written.").arg(why, QDir::toNativeSeparators(path));
                return;
            }
            const QDeadlineTimer deadline(heldElsewhere ? 0 : kWaitMs);
            while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EWOULDBLOCK && !deadline.hasExpired()) {
                    ::usleep(20 * 1000);
                    continue;
                }
                if (errno == EWOULDBLOCK) {
                    heldElsewhere = true;
                    const QString holder = files::lockHolder(m_fd);
                    m_error = QStringLiteral("%1 is held by %2 and was not let go within %3 seconds, so %4 is not "
                                             "written; changes to it hold in this program only.")
                                  .arg(QDir::toNativeSeparators(lockPath),
                                       holder.isEmpty() ? QStringLiteral("another program") : holder)
                                  .arg(kWaitMs / 1000)
                                  .arg(QDir::toNativeSeparators(path));
                } else {
                    m_error = QStringLiteral("%1: %2, so %3 is not written.")
                                  .arg(QDir::toNativeSeparators(lockPath), qt_error_string(errno), QDir::toNativeSeparators(path));
                }
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            heldElsewhere = false;
        }
        ~CrossProcessLock()
        {
            if (m_fd >= 0) {
                ::flock(m_fd, LOCK_UN);
                ::close(m_fd);
            }
        }
        bool held() const { return m_fd >= 0; }
        QString error() const { return m_error; }

    private:
        // Whether the last wait of this process for the lock ran out (any settings object of
        // the file, made and dropped many times at a start, shares it): read and set as a bool.
        class HeldLocks {
        public:
            explicit HeldLocks(QString lockPath) : m_path(std::move(lockPath))
            {
                QMutexLocker lock(&mutex());
                m_value = set().contains(m_path);
            }
            operator bool() const { return m_value; }
            HeldLocks &operator=(bool held)
            {
                m_value = held;
                QMutexLocker lock(&mutex());
                if (held)
                    set().insert(m_path);
                else
                    set().remove(m_path);
                return *this;
            }

        private:
            static QMutex &mutex()
            {
                static QMutex m;
                return m;
            }
            static QSet<QString> &set()
            {
                static QSet<QString> s;
                return s;
            }
            QString m_path;
            bool m_value = false;
        };
        int m_fd = -1;
        QString m_error;
    };

    bool modify(Change change)
    {
        QMutexLocker lock(&mutex);
        if (updateDepth > 0) {
            if (apply(change)) {
                pending.push_back(std::move(change));
                dirty = true;
            }
            return true;
        }
        CrossProcessLock fileLock(path);
        // Take in what another program wrote since our last look, then change and write.
        const FileStamp s = stampOf(nativePath);
        if (!(s == stamp))
            load(s);
        const bool changed = apply(change);
        // What was not read is not written over with what little this change knows; the
        // change holds in this process only. So it does while the lock cannot be had.
        if (!readError.isEmpty()) {
            lastError = writeRefusal(readError);
            return false;
        }
        if (!changed)
            return true;
        if (!fileLock.held()) {
            lastError = fileLock.error();
            return false;
        }
        return save();
    }

    // A write refused because the file was not read: the read's reason, saying that the file is
    // therefore not written over.
    static QString writeRefusal(const QString &readReason)
    {
        static const QString notRead = QStringLiteral(", so it is not read.");
        if (readReason.endsWith(notRead))
            return readReason.chopped(notRead.size()) + QStringLiteral(", so it was not read and is not written over.");
        return readReason + QStringLiteral(" It was not read, so it is not written over.");
    }

    // The end of a batch: under the lock, a file another program changed since the batch began
    // is read again and the batch's changes are made on it, so that its change is kept.
    bool commitBatch()
    {
        CrossProcessLock fileLock(path);
        const FileStamp s = stampOf(nativePath);
        if (!(s == stamp)) {
            load(s);
            for (const Change &c : pending)
                apply(c);
        }
        pending.clear();
        if (!fileLock.held()) {
            lastError = fileLock.error();
            dirty = false;
            return false;
        }
        if (!readError.isEmpty()) {
            lastError = writeRefusal(readError);
            dirty = false;
            return false;
        }
        return save();
    }
};

namespace {
QMutex g_registryMutex;
QHash<QString, std::weak_ptr<IniDocument>> g_registry;

std::shared_ptr<IniDocument> documentFor(const QString &path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&g_registryMutex);
    if (auto existing = g_registry.value(key).lock())
        return existing;
    auto doc = std::make_shared<IniDocument>(key);
    g_registry.insert(key, doc);
    return doc;
}

// Names and most values are plain ASCII, which reads the same in every code page: those skip
// the codec, so that a read served from memory stays cheap.
QByteArray enc(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return AnsiCodec::current().fromUnicode(s);
    return s.toLatin1();
}
QString dec(const QByteArray &b)
{
    for (char c : b)
        if (uchar(c) >= 0x80)
            return AnsiCodec::current().toUnicode(b);
    return QString::fromLatin1(b);
}
} // namespace

IniFile::IniFile(const QString &path) : m_path(path), m_doc(documentFor(path)) {}

IniFile::IniFile(const QString &path, const files::ReadBound &bound) : m_path(path), m_doc(documentFor(path))
{
    QMutexLocker lock(&m_doc->mutex);
    if (m_doc->bound.maxBytes != bound.maxBytes || m_doc->bound.maxLines != bound.maxLines
        || m_doc->bound.text != bound.text || m_doc->bound.kind != bound.kind) {
        m_doc->bound = bound;
        m_doc->stamp = FileStamp(); // read again within the new bound
        m_doc->checkedAt = 0;
    }
}

files::ReadBound IniFile::settingsBound()
{
    // A text bound without a line bound: NUL bytes (outside UTF-16) mark a file that is no
    // settings file, or one damaged past knowing which lines are whole, so it is not read and
    // never written over.
    files::ReadBound bound{1024 * 1024, QStringLiteral("a settings file"), true};
    bound.wholeUtf16 = true;
    return bound;
}

QString IniFile::readError() const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged(true);
    return m_doc->readError;
}
IniFile::~IniFile() = default;

QByteArray IniFile::readBytes(const QString &section, const QString &key, const QByteArray &def) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    const qint32 l = m_doc->find(enc(section), enc(key));
    return l >= 0 ? parseLine(m_doc->raw(l)).value.toByteArray() : def;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    const qint32 l = m_doc->find(enc(section), enc(key));
    return l >= 0 ? dec(parseLine(m_doc->raw(l)).value.toByteArray()) : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QByteArray v = readBytes(section, key, QByteArray());
    if (v.isEmpty())
        return def;
    return rtl::tryStrToInt(QString::fromLatin1(v)).value_or(def);
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    const QByteArray v = readBytes(section, key, QByteArray());
    if (v.isEmpty())
        return def;
    return rtl::tryStrToFloat(QString::fromLatin1(v)).value_or(def);
}

bool IniFile::writeBytes(const QString &section, const QString &key, const QByteArray &value)
{
    QByteArray v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    const bool ok = m_doc->modify({IniDocument::Change::Set, enc(section), enc(key), v});
    m_lastWriteFailed = !ok;
    return ok;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeBytes(section, key, enc(value));
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeBytes(section, key, QByteArray::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeBytes(section, key, value ? "1" : "0");
}

bool IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    return writeString(section, key, rtl::floatToStr(value));
}

bool IniFile::sectionExists(const QString &section) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    return m_doc->findSection(enc(section)) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    return m_doc->find(enc(section), enc(key)) >= 0;
}

namespace {
// Calls fn(line) for the keys that count in the section, in file order.
template <typename Fn> void forEachKey(IniDocument &doc, qint32 sec, Fn fn)
{
    if (sec < 0)
        return;
    doc.ensureIndexed(sec);
    const auto &lines = doc.lines;
    for (qint32 i = lines[size_t(doc.sections[size_t(sec)].header)].next; i >= 0 && lines[size_t(i)].kind != IniDocument::Section;
         i = lines[size_t(i)].next)
        if (lines[size_t(i)].kind == IniDocument::Key)
            fn(i);
}
} // namespace

QStringList IniFile::readSection(const QString &section) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    forEachKey(*m_doc, m_doc->findSection(enc(section)),
               [&](qint32 i) { out.append(dec(m_doc->nameOf(i).toByteArray())); });
    return out;
}

QStringList IniFile::readSections() const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    for (const auto &info : m_doc->sections)
        out.append(dec(m_doc->nameOf(info.header).toByteArray()));
    return out;
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    forEachKey(*m_doc, m_doc->findSection(enc(section)), [&](qint32 i) {
        const ParsedLine p = parseLine(m_doc->raw(i));
        out.append(dec(keyLine(p.name, p.value)));
    });
    return out;
}

bool IniFile::eraseSection(const QString &section)
{
    const bool ok = m_doc->modify({IniDocument::Change::EraseSection, enc(section), {}, {}});
    m_lastWriteFailed = !ok;
    return ok;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    const bool ok = m_doc->modify({IniDocument::Change::DeleteKey, enc(section), enc(key), {}});
    m_lastWriteFailed = !ok;
    return ok;
}

void IniFile::beginUpdate()
{
    QMutexLocker lock(&m_doc->mutex);
    if (m_doc->updateDepth == 0) {
        // Start from what is on disk now.
        const FileStamp s = stampOf(m_doc->nativePath);
        if (!(s == m_doc->stamp) || m_doc->empty())
            m_doc->load(s);
        m_doc->pending.clear();
    }
    ++m_doc->updateDepth;
}

bool IniFile::endUpdate()
{
    QMutexLocker lock(&m_doc->mutex);
    if (m_doc->updateDepth == 0)
        return true;
    if (--m_doc->updateDepth > 0 || !m_doc->dirty)
        return true;
    const bool ok = m_doc->commitBatch();
    m_lastWriteFailed = !ok;
    return ok;
}

QString IniFile::lastError() const
{
    QMutexLocker lock(&m_doc->mutex);
    return m_doc->lastError;
}

} // namespace tmk
