/*
 * Merges the codes of the day's trace files into the message files of the grid's selected scales
 * and keeps per-scale trace state. ScanTraceFiles lists today's files, reads each one and passes
 * it to MergeTraceCodes together with the rows that file already served; it deletes a file once it
 * has served rows and none are left pending. MergeTraceCodes reads the code and LF fields of each
 * line and finds each scale's PLU sheet and message file. It writes "<@code" into the first blank
 * line of the message block that matches the LF code, and saves the state table after each message
 * file it changes. TLocalConfig holds the trace folder setting; TraceStateTable reads and writes
 * Tracecode.db as TAB-separated lines.
 */
#include "scale_link/trace_codes.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/plu_sheet.h"
#include "scale_link/scale_grid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

namespace {

constexpr int kLinesPerMessage = 16;
// Marks the lines this code writes; on a new day only lines with this prefix are cleared, so other
// message text stays.
const QByteArray kTraceMark = QByteArrayLiteral("<@");

// The file's lines, read within the bound of its kind (a device or a pipe is never read).
QList<tmk::AnsiString> readLines(const QString &path, const tmk::files::ReadBound &bound, bool *ok = nullptr,
                                 QString *why = nullptr)
{
    QByteArray all;
    // On a read failure *ok is false and the list is empty, so callers must check ok to tell a
    // failed read from an empty file.
    if (!tmk::files::readAll(path, all, why, bound)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    QList<tmk::AnsiString> lines;
    // An empty file gives no lines rather than the single empty line that split would return.
    if (all.isEmpty())
        return lines;
    // Splitting on LF and chopping a trailing CR makes CRLF and LF files read alike.
    for (QByteArray l : all.split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        lines.append(l);
    }
    // "a\nb\n" splits into "a", "b", "" and the trailing empty entry is dropped; "a\nb" keeps both
    // lines.
    if (all.endsWith('\n'))
        lines.removeLast();   // the line break of the last line opens no further line
    return lines;
}

bool writeLines(const QString &path, const QList<tmk::AnsiString> &lines, QString *error)
{
    return tmk::files::writeAtomic(path, tmk::files::joinAnsiLines(lines), error);
}

// The text is trimmed first, so " 12 " reads as 12; empty or non-numeric text returns false.
bool readInt(const QByteArray &text, qint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// The LF code of a sheet line; false for lines that are no PLU lines.
bool sheetLfCode(const tmk::AnsiString &line, qint64 *lf, int *messageNo)
{
    // Fields are TAB-separated: index 2 is the LF code and index 13 the message number. A missing
    // message number, or one outside 1..2^24-1, becomes 0, and callers treat 0 as no message.
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 3 || !readInt(fields[2], lf))
        return false;
    qint64 n = 0;
    *messageNo = fields.size() >= 14 && readInt(fields[13], &n) && n > 0 && n < (1 << 24) ? int(n) : 0;
    return true;
}

} // namespace

// --- TLocalConfig -----------------------------------------------------------------------------

TLocalConfig::TLocalConfig(const QString &fileName) : m_ini(std::make_unique<tmk::IniFile>(fileName))
{
    // The folder is read once here; later changes go through SetTraceCodeDir, which keeps this
    // copy and the file in step.
    m_traceCodeDir = m_ini->readString(QStringLiteral("set"), QStringLiteral("TraceCodeDir"), QString());
}

TLocalConfig::~TLocalConfig() = default;

bool TLocalConfig::SetTraceCodeDir(const QString &dir)
{
    // An unchanged value reports success without writing the ini file.
    if (dir == m_traceCodeDir)
        return true;
    // The in-memory value changes even when the write below fails.
    m_traceCodeDir = dir;
    return m_ini->writeString(QStringLiteral("set"), QStringLiteral("TraceCodeDir"), dir);
}

// --- FindPluMessageNo -------------------------------------------------------------------------

int FindPluMessageNo(const QList<tmk::AnsiString> &sheetLines, int hint, qint64 lfCode)
{
    qint64 lf = 0;
    int n = 0;
    // The hint line is used only when its own LF code matches; otherwise the full scan returns the
    // first matching line from the top.
    if (hint >= 0 && hint < sheetLines.size() && sheetLfCode(sheetLines[hint], &lf, &n) && lf == lfCode)
        return n;
    for (const auto &line : sheetLines)
        if (sheetLfCode(line, &lf, &n) && lf == lfCode)
            return n;
    return 0;
}

// --- TraceStateTable --------------------------------------------------------------------------

TraceState *TraceStateTable::find(const QString &ip)
{
    // Matching is by exact IP text, so the first of any duplicate rows wins.
    for (auto &r : rows)
        if (r.ip == ip)
            return &r;
    return nullptr;
}

TraceState &TraceStateTable::findOrAdd(const QString &ip)
{
    if (TraceState *s = find(ip))
        return *s;
    // The returned reference points into rows and holds only until rows is changed again.
    TraceState added;
    added.ip = ip;
    rows.append(added);
    return rows.last();
}

bool TraceStateTable::load(const QString &path, QString *error, int *skipped)
{
    // Rows are cleared first, so a failed read leaves an empty table, not the old one.
    rows.clear();
    int bad = 0;
    // A missing file is not an error; it yields an empty table with zero skipped lines.
    if (QFileInfo::exists(path)) {
        bool ok = false;
        QString why;
        const auto lines = readLines(path, tmk::kinds::shortList(), &ok, &why);
        if (!ok) {
            if (error)
                *error = QStringLiteral("The trace state file %1 cannot be read (%2).").arg(QDir::toNativeSeparators(path), why);
            return false;
        }
        for (const auto &l : lines) {
            const QStringList f = QString::fromUtf8(l).split(u'\t');
            // A line needs exactly five fields and a non-blank IP; anything else is counted in bad
            // and dropped.
            if (f.size() != 5 || f[0].trimmed().isEmpty()) {
                ++bad;
                continue;
            }
            TraceState s;
            s.ip = f[0];
            // Only the exact text "1" reads as true; date texts that do not parse give invalid
            // QDateTimes.
            s.isNewMsg = f[1] == QLatin1String("1");
            s.isDownloadSucc = f[2] == QLatin1String("1");
            s.refreshDate = QDateTime::fromString(f[3], Qt::ISODate);
            s.downloadDate = QDateTime::fromString(f[4], Qt::ISODate);
            rows.append(s);
        }
    }
    if (skipped)
        *skipped = bad;
    return true;
}

bool TraceStateTable::save(const QString &path, QString *error) const
{
    QList<tmk::AnsiString> lines;
    for (const auto &s : rows) {
        // Invalid dates are saved as empty fields, which load reads back as invalid dates.
        const auto date = [](const QDateTime &d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); };
        lines << QStringList{s.ip, s.isNewMsg ? QStringLiteral("1") : QStringLiteral("0"),
                             s.isDownloadSucc ? QStringLiteral("1") : QStringLiteral("0"), date(s.refreshDate),
                             date(s.downloadDate)}
                     .join(u'\t')
                     .toUtf8();
    }
    QString e;
    if (!writeLines(path, lines, &e)) {
        if (error)
            *error = QStringLiteral("The trace state file cannot be written: %1").arg(e);
        return false;
    }
    return true;
}

// --- folder scan and merge ----------------------------------------------------------------------

QStringList TodayTraceFiles(const QString &dir, const QDate &today)
{
    QDir d(dir);
    // The prefix is the eight-digit yyyyMMdd form of today, matched against the start of each
    // name.
    const QString prefix = today.toString(QStringLiteral("yyyyMMdd"));
    QStringList names;
    const QStringList all = d.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System,
                                        QDir::Name | QDir::IgnoreCase);
    for (const QString &n : all)
        if (n.startsWith(prefix))
            names << n;
    return names;
}

QString sheetFileOf(const QString &workDir, const QString &pluFileCell)
{
    return tmk::files::mapWindowsPath(pluFileCell, workDir);
}

QString messageFileOf(const QString &workDir, const QString &pluFileCell)
{
    const QString sheet = sheetFileOf(workDir, pluFileCell);
    const QFileInfo fi(sheet);
    // completeBaseName drops only the last extension, so "a.b.PLU" becomes "a.b.MSG".
    const QString msg = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".MSG");
    // An existing file of another case is the one meant.
    return tmk::files::mapWindowsPath(msg, workDir);
}

MergeResult MergeTraceCodes(const QList<tmk::AnsiString> &traceLines, const ScaleGrid &grid, const QString &workDir,
                            TraceStateTable &states, const QString &statePath, const QDateTime &now,
                            const QSet<QString> &skipRows)
{
    MergeResult result;
    // The trace lines once: code and LF code of the usable lines.
    struct Code { QByteArray code; qint64 lf; };
    QList<Code> codes;
    for (const auto &l : traceLines) {
        const QList<QByteArray> f = l.split(',');
        qint64 lf = 0;
        // Field 9 holds the LF code and field 2 the code; blank lines are skipped without being
        // counted as passed over.
        if (f.size() < 10 || !readInt(f[9], &lf)) {
            if (!l.trimmed().isEmpty())
                ++result.linesPassedOver;
            continue;
        }
        codes.append({f[2], lf});
    }

    // Grid rows are 1-based and run through RowCount.
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const QString address = grid.text(row, ScaleGrid::Address).trimmed();
        const QString pluCell = grid.text(row, ScaleGrid::PluFile);
        if (grid.text(row, ScaleGrid::ScaleFlag) != QLatin1String("Y") || address.isEmpty() || pluCell.isEmpty())
            continue;
        if (skipRows.contains(address))
            continue;
        // The state row is created before the file checks, so a row whose files are missing still
        // gains an in-memory state.
        TraceState &state = states.findOrAdd(address);
        const QString sheetPath = sheetFileOf(workDir, pluCell);
        // A pending row keeps the trace file from being deleted, so the scale gets its codes on a
        // later scan.
        if (!QFileInfo(sheetPath).isFile()) {
            result.pendingRows << address;
            result.problems << QStringLiteral("Trace codes: the PLU file %1 of scale %2 is missing; that scale gets its codes once the file is there.")
                                   .arg(QDir::toNativeSeparators(sheetPath), address);
            continue;
        }
        bool sheetRead = true;
        QString why;
        const QList<tmk::AnsiString> sheet = readLines(sheetPath, tmk::kinds::pluSheet(), &sheetRead, &why);
        if (!sheetRead) {
            result.pendingRows << address;
            result.problems << QStringLiteral("Trace codes: the PLU file %1 cannot be read (%2); scale %3 is passed over.")
                                   .arg(QDir::toNativeSeparators(sheetPath), why, address);
            continue;
        }
        const QString msgPath = messageFileOf(workDir, pluCell);
        bool msgRead = true;
        QList<tmk::AnsiString> msg = QFileInfo::exists(msgPath)
                                         ? readLines(msgPath, tmk::kinds::messageFile(), &msgRead, &why)
                                         : QList<tmk::AnsiString>();
        if (!msgRead) {
            // Never write over messages that could not be read.
            result.pendingRows << address;
            result.problems << QStringLiteral("Trace codes: the message file %1 cannot be read (%2); scale %3 is passed over.")
                                   .arg(QDir::toNativeSeparators(msgPath), why, address);
            continue;
        }
        // The end line is taken off so blocks can be padded and filled; it is added back once
        // after the codes.
        if (!msg.isEmpty() && msg.last() == tmk::MessageEndLine)
            msg.removeLast();
        else if (!msg.isEmpty()) {
            msg = tmk::ExpandMessageLines(msg);
            msg.removeLast();   // one end line only, at the very end
        }
        // Fixed once per row: true when no code was written before or the last write was on an
        // earlier day.
        const bool clearOld = !state.refreshDate.isValid() || state.refreshDate.date() != now.date();
        bool changed = false;
        for (const Code &c : codes) {
            // The grid row number serves as the sheet line hint.
            const int n = FindPluMessageNo(sheet, row, c.lf);
            if (n <= 0)
                continue;
            // For n = 2, first is 16 and the list is padded with empty lines to 32 lines.
            const int first = kLinesPerMessage * (n - 1);
            while (msg.size() < kLinesPerMessage * n)
                msg.append(tmk::AnsiString());
            if (clearOld)
                for (int k = first; k < first + kLinesPerMessage; ++k)
                    if (msg[k].startsWith(kTraceMark))
                        msg[k].clear();
            // The code goes into the first blank line of the block; when all 16 lines hold text,
            // that code is not written.
            for (int k = first; k < first + kLinesPerMessage; ++k)
                if (msg[k].trimmed().isEmpty()) {
                    msg[k] = kTraceMark + c.code;
                    changed = true;
                    break;
                }
        }
        // The end line is restored even when nothing changed, but the file is written only when
        // something changed.
        msg.append(tmk::MessageEndLine);
        result.treated = true;
        // A row counts as served even when none of the codes matched its sheet.
        result.servedRows.insert(address);
        if (changed) {
            QString error;
            if (!writeLines(msgPath, msg, &error)) {
                // Not served: the file stays, and the next scan tries this scale again.
                result.servedRows.remove(address);
                result.pendingRows << address;
                result.problems << QStringLiteral("Trace codes: the message file cannot be written: %1").arg(error);
                continue;
            }
            // The scale now waits for a download of new messages, so the earlier download result
            // is reset.
            state.isNewMsg = true;
            state.isDownloadSucc = false;
            state.refreshDate = now;
            state.downloadDate = QDateTime();
            // A failed state save is only reported; the message file is already written and the
            // merge goes on.
            if (!states.save(statePath, &error))
                result.problems << error;
        }
    }
    return result;
}

TraceScanner::Result TraceScanner::ScanTraceFiles(const QString &traceDir, const ScaleGrid &grid,
                                                  const QString &workDir, TraceStateTable &states,
                                                  const QString &statePath, const QDateTime &now,
                                                  const std::function<void()> &pump)
{
    Result r;
    if (traceDir.trimmed().isEmpty())
        return r;
    // A new day forgets which rows each file served, because only that day's files are scanned.
    if (m_day != now.date()) {
        m_served.clear();
        m_day = now.date();
    }
    if (!QFileInfo(traceDir).isDir()) {
        r.problems << QStringLiteral("Trace codes: the trace folder %1 does not exist.").arg(QDir::toNativeSeparators(traceDir));
        return r;
    }
    for (const QString &name : TodayTraceFiles(traceDir, now.date())) {
        const QString path = traceDir + u'/' + name;
        bool ok = false;
        QString why;
        const QList<tmk::AnsiString> lines = readLines(path, tmk::kinds::pluList(), &ok, &why);
        if (!ok) {
            r.problems << QStringLiteral("Trace codes: the trace file %1 cannot be read (%2).")
                              .arg(QDir::toNativeSeparators(path), why);
            continue;
        }
        ++r.filesRead;
        if (!lines.isEmpty()) {
            // The first lookup of a path creates an empty set, so a new file skips no rows.
            QSet<QString> &served = m_served[path];
            const MergeResult m = MergeTraceCodes(lines, grid, workDir, states, statePath, now, served);
            // The union keeps rows served in earlier scans, so a kept file never writes its codes
            // twice to one scale.
            served.unite(m.servedRows);
            r.anyTreated = r.anyTreated || m.treated;
            if (m.linesPassedOver > 0)
                r.problems << QStringLiteral("Trace codes: %1 line(s) of %2 passed over (fewer than 10 fields or an LF code that is no number).")
                                  .arg(m.linesPassedOver)
                                  .arg(name);
            r.problems << m.problems;
            // A file stays while any row of this merge is pending; a file that has served no rows,
            // for example when no row is selected, is never deleted.
            if (!served.isEmpty() && m.pendingRows.isEmpty()) {
                if (QFile::remove(path)) {
                    ++r.filesDeleted;
                    // The deleted file's memory is dropped so the map does not grow.
                    m_served.remove(path);
                } else {
                    r.problems << QStringLiteral("Trace codes: the trace file %1 cannot be deleted.").arg(QDir::toNativeSeparators(path));
                }
            }
        }
        // The pump runs only after files that were read; unreadable files continue straight to the
        // next name.
        if (pump)
            pump();
    }
    return r;
}

} // namespace tmk5824
