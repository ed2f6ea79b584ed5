#pragma once
// File helpers shared by every program: names found without regard to case, Windows-style
// paths from settings and link files mapped onto this system, atomic replacement of files a
// user would lose, and text files in UTF-16 LE with byte-order mark or in the ANSI code page.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODeviceBase>
#include <QString>
#include <QStringList>
#include <QList>
#include <functional>
#include <utility>

class QFile;
class QSaveFile;

namespace tmk::files {

// Path of `name` inside `dir`, matched without regard to case ("User.Idx" finds "USER.IDX").
// `name` may hold sub-folders ("DB\\TMK5824.db"); each part is matched on its own. When nothing
// matches, the plain joined path is returned so that a new file gets the name as given.
QString findNoCase(const QString &dir, const QString &name);
bool existsNoCase(const QString &dir, const QString &name);

// A path as written by the programs on Windows ("C:\\shop\\a.txp", "data\\a.txp", "a.txp"):
// back-slashes become slashes; a relative path is taken against `baseDir`; a drive path is
// kept under `driveRoot` when one is given ("C:\\x" -> driveRoot + "/C/x"), else the drive
// letter is dropped. Every part is then matched without regard to case.
QString mapWindowsPath(const QString &path, const QString &baseDir, const QString &driveRoot = QString());

// What a writer may replace or write into. Only a regular file, or a name where nothing is,
// is written; a symbolic link to a regular file is written at the file it names (the link stays
// a link, as a settings file kept on a shared folder is). A device, pipe, socket or folder, a
// link to one, a link to nothing and a link loop are refused: *error names the file and what it
// is, and nothing is written. *target is the path to write at: `path` itself, or the file the
// link names.
bool checkWritable(const QString &path, QString *target, QString *error = nullptr);

// Opens `file` for writing in place (a log appended to, a list grown line by line) after
// checkWritable: `mode` is WriteOnly with Append, Truncate, ExistingOnly or NewOnly as QFile
// takes them. The open never waits (a pipe put in the file's place would wait for a reader) and
// what it opened is checked to be a regular file. False with *error (the file's name and why).
// The file is opened on its handle, so `file` no longer knows its name: the caller keeps it.
bool openWritable(QFile &file, QIODeviceBase::OpenMode mode, QString *error = nullptr);

// Opens a lock file (made when it is not there) for flock: never through a link, and only a
// regular file (a pipe, device or folder in its place is not opened). Its descriptor, or -1
// with *error naming the file and why.
int openLockFile(const QString &path, QString *error = nullptr);
// Who holds a flock on the open file `fd` ("TMK5824, process 1234"), from the system's list of
// locks; empty when that cannot be told.
QString lockHolder(int fd);

// The temporaries a stopped writeAtomic or writeRebuiltFile leaves beside `path`
// (<name>.saving-XXXXXX), removed; for a link, those beside the file it names.
void removeStaleTemporaries(const QString &path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it over `path`.
// Returns false (and sets *error to the file's name and the system's reason) when any step
// fails; the old file is then untouched. What is written where follows checkWritable; a
// replaced file keeps its permissions.
bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// writeAtomic without the flush to the disk, for working files rebuilt from others on every run
// (the download images) and for a log that every job replaces: a stop leaves the old file or
// the new one, never part of one, and a power loss may cost only a file the next run writes
// again. A new file gets the permissions of a new file, a replaced one keeps its own. False
// with *error as above.
bool writeRebuiltFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// writeAtomic in two steps, for a writer that opens its file before it gathers the bytes (a
// long upload) or sets the file's permissions. openForReplace opens the QSaveFile unbuffered,
// so every write meets the disk; commitReplace writes the bytes, checks that all of them reached
// the file and only then commits. QSaveFile's own commit would put a short file in place
// after a full disk. False with *error as above (the temporary file is then dropped).
bool openForReplace(QSaveFile &file, QString *error = nullptr);
bool commitReplace(QSaveFile &file, const QByteArray &bytes, QString *error = nullptr);

// For files a library writes itself by name (.xlsx workbooks): `write` writes the whole file
// to the temporary path it is given, beside `path`, and returns false with the reason. The
// file is then flushed to the disk and renamed over `path` in one step, so the old file stays
// whole until the new one is complete. False with *error as above.
bool writeAtomicBy(const QString &path, const std::function<bool(const QString &temp, QString *reason)> &write,
                   QString *error = nullptr);

// Writes the bytes to <path>.merging (flushed to the disk) and renames it over `path`: for
// files that change in step with another, whose writer removes such a file left by a killed
// run (see removeStaleReplacement). What is written where follows checkWritable (for a link,
// <file it names>.merging); whatever stands at <path>.merging is removed, never written
// through. False with *error (the file's name and the system's reason).
bool writeThroughTemp(const QString &path, const QByteArray &bytes, QString *error = nullptr);
QString replacementPath(const QString &path);
void removeStaleReplacement(const QString &path);

// For tests that stop the program at a file replacement: called with the path just before
// writeAtomic or writeThroughTemp puts the new file in place. Null by default.
void setReplaceHook(std::function<void(const QString &path)> hook);

// A set of files that belong together (a sheet and its side files), replaced as one. Its
// members are the anchor and the anchor's side files in its folder: the anchor's base name with
// .REB, .MSG, .INFO, .RSC, .RSN or .Key (any case); commit refuses any other file. Every new
// file is first written to replacementPath(file) (for a member that is a link, beside the file
// it names) and flushed to the disk; only then are they renamed over the old files.
// <anchor>.replacing lists the set while it is replaced, so that a stop at any moment leaves the
// old set, or a set that finishReplacement (run before the set is read or written again)
// completes to the new one. The replace hook sees the list, then every file, just before each
// is put in place.
class ReplacementSet {
public:
    explicit ReplacementSet(QString anchor) : m_anchor(std::move(anchor)) {}
    // A file of the set and its new bytes; a file added twice takes the later bytes.
    void add(const QString &path, const QByteArray &bytes);
    // Takes a file out of the set again (one that must be left as it is); false when it was
    // not in the set.
    bool drop(const QString &path);
    // False with *error (the file's name and the system's reason). A failure before the first
    // rename leaves the old set and no temporary file.
    bool commit(QString *error = nullptr);

private:
    QString m_anchor;
    QList<std::pair<QString, QByteArray>> m_files;
};
QString replacementListPath(const QString &anchor);
// Completes the set a stopped ReplacementSet of `anchor` had begun to put in place, or removes
// the temporary files of one that had not got that far. Nothing to do is success. A list that
// names anything but a member of the anchor's set (another folder, another file), a member that
// is no regular file, or a new file that is no regular file is not acted on: it is renamed to
// <anchor>.replacing.refused (a number added when that name is taken) and false is returned with
// *error saying so.
bool finishReplacement(const QString &anchor, QString *error = nullptr);

// What a reader may take from a file that a user names. Only a regular file is read (a link is
// followed to what it names): a device, pipe, socket or folder is refused before any read, as
// /dev/zero would never end and a pipe would wait for a writer. `maxBytes` is the most a real
// file of the kind holds; a larger file is refused with its size and the bound, before it
// fills the memory. A text kind also refuses NUL bytes (a file of zeros is no text), except in
// UTF-16 with byte-order mark, more line ends than `maxLines` (a few megabytes of empty lines
// would cost a record each in a reader), and UTF-16 that ends in half a character (a file cut
// short). `kind` names the kind in the refusal: "a Yamato PLU file". The kinds of the programs'
// files and their bounds are in core/file_kinds.h.
struct ReadBound {
    qint64 maxBytes = -1;   // -1: any size
    QString kind;
    bool text = false;
    qint64 maxLines = -1;   // text only; -1: any number (line ends CR, LF or CR LF)
    // Also when not `text`: UTF-16 with byte-order mark that ends in half a character is
    // refused as cut (settings, which are read line by line but never in part).
    bool wholeUtf16 = false;
};
// The refusal of the bound, or true; *error names the file and why it is not read.
bool checkReadable(const QString &path, const ReadBound &bound, QString *error = nullptr);
// Reads the regular file at `path` piece by piece (64 KB at a time), without a copy of it, giving
// each piece to `piece` until it returns false. False when the file cannot be opened, is no
// regular file or a read fails; true otherwise (also when `piece` stopped the read).
bool scanFile(const QString &path, const std::function<bool(QByteArrayView)> &piece);
// A size as a person reads it: "17 bytes", "512 KB", "40 MB", "2.0 GB".
QString sizeText(qint64 bytes);

// Reads the whole file. Returns false when it cannot be opened, is not a regular file (any
// bound) or is refused by the bound.
bool readAll(const QString &path, QByteArray &bytes, QString *error = nullptr, const ReadBound &bound = {});

// The reason of a failed read as a message that names the file: a refusal of the bound names
// it already, a reason of the system ("Permission denied") gets "<file>: " in front.
QString namedReadError(const QString &path, const QString &why);

// A text file's lines: UTF-16 LE when it starts with FF FE (UTF-16 BE with FE FF, UTF-8 with
// EF BB BF), the ANSI code page otherwise. Line ends CR LF, LF or CR; a last empty line is dropped.
QStringList decodeLines(const QByteArray &bytes);
bool readLines(const QString &path, QStringList &lines, QString *error = nullptr, const ReadBound &bound = {});

// The same for files whose lines must stay ANSI bytes (records, sheets): UTF-16 files are
// converted to the ANSI code page.
QList<QByteArray> decodeAnsiLines(const QByteArray &bytes);
bool readAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error = nullptr,
                   const ReadBound &bound = {});

// For readers of large files that want no copy per line: the bytes in the ANSI code page (a
// file with a byte-order mark converted, any other as it is) and views of their lines by the
// rules above. The views point into the bytes given.
QByteArray decodeAnsiText(const QByteArray &bytes);
QList<QByteArrayView> lineViews(const QByteArray &ansi);

// UTF-16 LE with byte-order mark and CR LF after every line.
QByteArray encodeUtf16Lines(const QStringList &lines);
// ANSI code page with CR LF after every line.
QByteArray encodeAnsiLines(const QStringList &lines);
QByteArray joinAnsiLines(const QList<QByteArray> &lines);

} // namespace tmk::files
