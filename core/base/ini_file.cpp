#include "ini_file.h"
#include "ansi_codec.h"
#include "files.h"
#include "rtl.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>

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

QByteArray blankTrim(const QByteArray &s)
{
    int b = 0, e = int(s.size());
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}
} // namespace

// The parsed file: its lines as written plus an index of sections and keys by lower-case name.
class IniDocument {
public:
    explicit IniDocument(const QString &path) : path(path), nativePath(QFile::encodeName(path)) {}

    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QByteArray raw;   // the line as in the file (ANSI)
        QByteArray name;  // section or key name as written
        QByteArray value; // key value, trimmed and unquoted
    };
    struct SectionIndex {
        int headerLine = -1;                 // -1: keys before any section header
        int lastLine = -1;                   // last line that belongs to the section
        QHash<QByteArray, int> keys;         // lower-case key -> first line
        QList<int> keyLines;                 // in file order
    };

    QString path;
    QByteArray nativePath;
    QList<Line> lines;
    std::map<QByteArray, SectionIndex> sections; // lower-case name
    QList<QByteArray> sectionOrder;              // lower-case names in file order
    bool utf16 = false;
    FileStamp stamp;
    qint64 checkedAt = 0;
    int updateDepth = 0;
    bool dirty = false;
    QString lastError;
    QMutex mutex;

    void refreshIfChanged(bool force = false)
    {
        const qint64 now = monotonicNs();
        if (!force && checkedAt != 0 && now - checkedAt < kRecheckNs)
            return;
        checkedAt = now;
        if (updateDepth > 0)
            return;
        const FileStamp s = stampOf(nativePath);
        if (s == stamp && !lines.isEmpty())
            return;
        if (s == stamp && !s.exists)
            return;
        load(s);
    }

    void load(const FileStamp &s)
    {
        stamp = s;
        QByteArray bytes;
        if (s.exists)
            files::readAll(path, bytes);
        utf16 = bytes.startsWith("\xFF\xFE");
        QList<QByteArray> raw = files::decodeAnsiLines(bytes);
        lines.clear();
        lines.reserve(raw.size());
        for (QByteArray &r : raw)
            lines.append(parseLine(r));
        reindex();
    }

    static Line parseLine(const QByteArray &raw)
    {
        Line l;
        l.raw = raw;
        const QByteArray t = blankTrim(raw);
        if (t.startsWith('[')) {
            const int close = t.indexOf(']');
            if (close > 0) {
                l.kind = Line::Section;
                l.name = blankTrim(t.mid(1, close - 1));
                return l;
            }
        }
        if (t.isEmpty() || t.startsWith(';'))
            return l;
        const int eq = t.indexOf('=');
        if (eq <= 0)
            return l;
        l.kind = Line::Key;
        l.name = blankTrim(t.left(eq));
        QByteArray v = blankTrim(t.mid(eq + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        l.value = v;
        return l;
    }

    void reindex()
    {
        sections.clear();
        sectionOrder.clear();
        SectionIndex *cur = nullptr;
        for (int i = 0; i < lines.size(); ++i) {
            const Line &l = lines[i];
            if (l.kind == Line::Section) {
                const QByteArray lower = l.name.toLower();
                auto it = sections.find(lower);
                if (it == sections.end()) {
                    it = sections.emplace(lower, SectionIndex{}).first;
                    it->second.headerLine = i;
                    it->second.lastLine = i;
                    sectionOrder.append(lower);
                    cur = &it->second;
                } else {
                    // Only the first section of a name counts; a repeated one is kept as text.
                    cur = nullptr;
                }
            } else if (cur) {
                if (l.kind == Line::Key) {
                    const QByteArray lk = l.name.toLower();
                    if (!cur->keys.contains(lk)) {
                        cur->keys.insert(lk, i);
                        cur->keyLines.append(i);
                    }
                }
                if (l.kind != Line::Other || !blankTrim(l.raw).isEmpty())
                    cur->lastLine = i;
            }
        }
    }

    const Line *find(const QByteArray &section, const QByteArray &key) const
    {
        auto it = sections.find(section.toLower());
        if (it == sections.end())
            return nullptr;
        auto k = it->second.keys.constFind(key.toLower());
        return k == it->second.keys.cend() ? nullptr : &lines[*k];
    }

    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
    {
        Line l;
        l.kind = Line::Key;
        l.name = key;
        l.value = value;
        l.raw = key + '=' + value;
        auto it = sections.find(section.toLower());
        if (it != sections.end()) {
            auto k = it->second.keys.constFind(key.toLower());
            if (k != it->second.keys.cend()) {
                l.name = lines[*k].name; // keep the name as first written
                l.raw = l.name + '=' + value;
                lines[*k] = l;
                return;
            }
            lines.insert(it->second.lastLine + 1, l);
        } else {
            if (!lines.isEmpty() && !blankTrim(lines.last().raw).isEmpty()) {
                Line blank;
                lines.append(blank);
            }
            Line h;
            h.kind = Line::Section;
            h.name = section;
            h.raw = '[' + section + ']';
            lines.append(h);
            lines.append(l);
        }
        reindex();
    }

    bool eraseSection(const QByteArray &section)
    {
        const QByteArray lower = section.toLower();
        QList<Line> kept;
        bool inside = false, changed = false;
        for (const Line &l : lines) {
            if (l.kind == Line::Section)
                inside = l.name.toLower() == lower;
            if (inside) {
                changed = true;
                continue;
            }
            kept.append(l);
        }
        if (changed) {
            lines = kept;
            reindex();
        }
        return changed;
    }

    bool deleteKey(const QByteArray &section, const QByteArray &key)
    {
        auto it = sections.find(section.toLower());
        if (it == sections.end())
            return false;
        auto k = it->second.keys.constFind(key.toLower());
        if (k == it->second.keys.cend())
            return false;
        lines.removeAt(*k);
        reindex();
        return true;
    }

    // Writes the lines under the lock file; the caller holds `mutex`.
    bool save()
    {
        if (updateDepth > 0) {
            dirty = true;
            return true;
        }
        QList<QByteArray> out;
        out.reserve(lines.size());
        for (const Line &l : lines)
            out.append(l.raw);
        QByteArray bytes = files::joinAnsiLines(out);
        if (utf16)
            bytes = files::encodeUtf16Lines(QStringList(files::decodeLines(bytes)));
        lastError.clear();
        const bool ok = files::writeAtomic(path, bytes, &lastError);
        stamp = stampOf(nativePath);
        checkedAt = monotonicNs();
        dirty = false;
        return ok;
    }

    // Serialises read-modify-write between processes: a lock file beside the settings file.
    class CrossProcessLock {
    public:
        explicit CrossProcessLock(const QString &path)
        {
            const QFileInfo fi(path);
            const QByteArray lockPath = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".lock"));
            m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd >= 0)
                ::flock(m_fd, LOCK_EX);
        }
        ~CrossProcessLock()
        {
            if (m_fd >= 0) {
                ::flock(m_fd, LOCK_UN);
                ::close(m_fd);
            }
        }

    private:
        int m_fd = -1;
    };

    template <typename Change> bool modify(Change change)
    {
        QMutexLocker lock(&mutex);
        if (updateDepth > 0) {
            change();
            dirty = true;
            return true;
        }
        CrossProcessLock fileLock(path);
        // Take in what another program wrote since our last look, then change and write.
        const FileStamp s = stampOf(nativePath);
        if (!(s == stamp))
            load(s);
        if (!change())
            return true;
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
IniFile::~IniFile() = default;

QByteArray IniFile::readBytes(const QString &section, const QString &key, const QByteArray &def) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    const auto *l = m_doc->find(enc(section), enc(key));
    return l ? l->value : def;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    const auto *l = m_doc->find(enc(section), enc(key));
    return l ? dec(l->value) : def;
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
    const QByteArray s = enc(section), k = enc(key);
    QByteArray v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    const bool ok = m_doc->modify([&] {
        const auto *l = m_doc->find(s, k);
        if (l && l->value == v && l->raw == l->name + '=' + v)
            return false; // unchanged: no write
        m_doc->setValue(s, k, v);
        return true;
    });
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
    return m_doc->sections.count(enc(section).toLower()) > 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    return m_doc->find(enc(section), enc(key)) != nullptr;
}

QStringList IniFile::readSection(const QString &section) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    auto it = m_doc->sections.find(enc(section).toLower());
    if (it != m_doc->sections.end())
        for (int i : it->second.keyLines)
            out.append(dec(m_doc->lines[i].name));
    return out;
}

QStringList IniFile::readSections() const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    for (const QByteArray &lower : m_doc->sectionOrder)
        out.append(dec(m_doc->lines[m_doc->sections.at(lower).headerLine].name));
    return out;
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    QMutexLocker lock(&m_doc->mutex);
    m_doc->refreshIfChanged();
    QStringList out;
    auto it = m_doc->sections.find(enc(section).toLower());
    if (it != m_doc->sections.end())
        for (int i : it->second.keyLines)
            out.append(dec(m_doc->lines[i].name + '=' + m_doc->lines[i].value));
    return out;
}

bool IniFile::eraseSection(const QString &section)
{
    const QByteArray s = enc(section);
    const bool ok = m_doc->modify([&] { return m_doc->eraseSection(s); });
    m_lastWriteFailed = !ok;
    return ok;
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    const QByteArray s = enc(section), k = enc(key);
    const bool ok = m_doc->modify([&] { return m_doc->deleteKey(s, k); });
    m_lastWriteFailed = !ok;
    return ok;
}

void IniFile::beginUpdate()
{
    QMutexLocker lock(&m_doc->mutex);
    if (m_doc->updateDepth == 0) {
        // Start from what is on disk now.
        const FileStamp s = stampOf(m_doc->nativePath);
        if (!(s == m_doc->stamp) || m_doc->lines.isEmpty())
            m_doc->load(s);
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
    IniDocument::CrossProcessLock fileLock(m_doc->path);
    const bool ok = m_doc->save();
    m_lastWriteFailed = !ok;
    return ok;
}

QString IniFile::lastError() const
{
    QMutexLocker lock(&m_doc->mutex);
    return m_doc->lastError;
}

} // namespace tmk
