#include "transfer_run.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/program_env.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "core/transfer_confirm.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "core/base/rtl.h"
#include "core/routines.h"

#include <QDir>
#include <QFile>

namespace tmk5824 {

bool TransferControl::tryBegin()
{
    if (!tmk::TryBeginSystemBusy())
        return false;
    m_abort = false;
    return true;
}

void TransferControl::end()
{
    tmk::SetSystemBusy(false);
    emit released();
}

bool TransferControl::isBusy() const
{
    return tmk::IsSystemBusy();
}

void TransferControl::requestAbort()
{
    // A stop belongs to the run it was asked in: closing the window of a run that ended stops
    // nothing, and the next run never sees it.
    if (!isBusy())
        return;
    m_abort = true;
    if (m_transportAbort)
        m_transportAbort();
}

QString countLine(const QString &text, int current, int total)
{
    return total < 1 ? tmk::rtl::format(QStringLiteral("%s(%d)"), {text, current})
                     : tmk::rtl::format(QStringLiteral("%s(%d/%d)"), {text, current, total});
}

DayLog::DayLog(QString workDir, Clock clock) : m_workDir(std::move(workDir)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

QString DayLog::todayPath() const
{
    return QDir(m_workDir).filePath(m_clock().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"));
}

bool DayLog::append(const QStringList &lines, QString *error) const
{
    const QString path = todayPath();
    QFile f(path);
    if (!tmk::files::openWritable(f, QIODevice::WriteOnly | QIODevice::Append, error))
        return false;
    QByteArray bytes;
    for (QString l : lines) {
        // Names and texts from files may hold NUL bytes or other control characters; the log
        // stays plain text, one line a line. TABs stay: the security log's lines are TAB-separated.
        for (QChar &c : l)
            if (c.category() == QChar::Other_Control && c != u'\t')
                c = u'?';
        bytes += tmk::toAnsi(l) + "\r\n";
    }
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

TransferRun::TransferRun(TransferControl &control, StatusSink &status, const DayLog &log)
    : m_control(control), m_status(status), m_log(log), m_held(control.tryBegin())
{
    if (m_held)
        m_status.beginRun();
}

TransferRun::~TransferRun()
{
    if (!m_held)
        return;
    m_control.end();
    // A large download builds and frees tens of megabytes, in the heaps of several threads,
    // which keep it for their next use; runs that follow each other all day would hold the most
    // any run took, and more as those heaps go apart. What the run kept goes back at its end.
    tmk::giveBackFreedMemory();
}

bool TransferRun::finish(const QString &closingText, QString *error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_status.addLine(QString());
    m_status.addLine(QString());
    m_status.addLine(closingText + u' ' + stamp);
    const QString stars(58, u'*');
    m_status.addLine(stars);
    m_status.addLine(stars);
    return m_log.append(m_status.lines(), error);
}

bool TransferRun::acquiredOrTellBusy(const std::function<void(const QString &)> &message,
                                     const tmk::LanguageFile &language) const
{
    if (!m_held && message)
        message(systemBusyText([&language](const char *key) { return language.LangStr(QLatin1String(key)); }));
    return m_held;
}

QString systemBusyText(const RunText &text)
{
    return text("sSystemBusy");
}

bool lockFreeOrTellBusy(const TransferControl &control, const std::function<void(const QString &)> &tell,
                        const RunText &text)
{
    if (!control.isBusy())
        return true;
    if (tell)
        tell(systemBusyText(text));
    return false;
}

bool takeLockOrTellBusy(TransferControl &control, const std::function<void(const QString &)> &tell,
                        const RunText &text)
{
    if (control.tryBegin())
        return true;
    if (tell)
        tell(systemBusyText(text));
    return false;
}

WalkResult forEachMarkedScale(const ScaleWalk &walk, const PerScaleRules &rules,
                              const std::function<Visit(MarkedScale &)> &visit)
{
    StatusSink &s = walk.status;
    tmk::TScaleBusComm &comm = walk.comm;
    const ScaleGrid &grid = walk.grid;
    const auto &text = walk.text;
    const auto status = [&] {
        if (rules.statusAfterFailure)
            s.addLine(comm.lastStatus());
    };
    const auto tellNotSent = [&](const MarkedScale &scale) {
        if (scale.notSent.isEmpty())
            return;
        // The run's words, or ours when its language file lacks them or has a pattern that does
        // not fit.
        const QString list = scale.notSent.join(QStringLiteral(", "));
        const QString pattern = text("sNotSentToScale");
        bool ok = false;
        QString told = pattern != QLatin1String("sNotSentToScale") ? tmk::rtl::format(pattern, {list}, &ok) : QString();
        if (!ok)
            told = QStringLiteral("Not sent to this scale: %1.").arg(list);
        s.addLine(told);
    };
    WalkResult result;
    // After a failure: true when the walk stops.
    const auto stopsAfterFailure = [&] {
        result.aborted = walk.control.abortRequested();
        return result.aborted;
    };
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        if (rules.abortBeforeEachRow && stopsAfterFailure())
            break;
        if (rules.passing)
            rules.passing(row);
        MarkedScale scale;
        scale.row = row;
        scale.target = grid.target(row);
        if ((rules.needFlag && grid.text(row, ScaleGrid::ScaleFlag) != QLatin1String("Y")) || scale.target.isEmpty()
            || (rules.passOver && rules.passOver(row))) {
            s.setRowMark(row, MarkSkipped);
            continue;
        }
        const auto names = [&] {
            s.addLine(text("sDeptment") + grid.text(row, ScaleGrid::Dept));
            s.addLine(text("sLabelScale") + grid.text(row, ScaleGrid::Name));
        };
        if (!scale.target.usable()) {
            s.addLine(QString(rules.dashes, u'-'));
            if (rules.refusalAfterNames)
                names();
            if (rules.sayInvalid)
                s.addLine(text("sInvalidSerialNo"));
            s.setRowMark(row, MarkSkipped);
            s.addLine(scale.target.refusal(text("sNoUsableAddress")));
            continue;
        }
        result.served = true;
        if (rules.before) {
            const PerScaleRules::Before ready = rules.before(row);
            if (ready == PerScaleRules::Before::StopRun) {
                result.stopped = true;
                break;
            }
            if (ready == PerScaleRules::Before::RowFailed) {
                if (stopsAfterFailure())
                    break;
                continue;
            }
        }
        s.addLine(QString(rules.dashes, u'-'));
        names();
        scale.target.applyTo(comm, walk.udpPort);
        s.addLine(text("sSerialNo") + scale.target.text);
        s.addLine(QString());
        if (rules.startTime) {
            s.addLine(QString());
            const QDateTime now = rules.clock ? rules.clock() : QDateTime::currentDateTime();
            s.addLine(text("sStartAt") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        s.setRowMark(row, MarkBusy);
        s.addLine(text("sConnect") + QStringLiteral("..."));
        const quint32 number = scale.target.serialNumber;
        if (!comm.ConnectScale(number)) {
            s.setRowMark(row, MarkError);
            s.addLine(text("sConnect") + QStringLiteral("...") + text("sError"));
            status();
            if (rules.unreached)
                rules.unreached(row, false);
            if (stopsAfterFailure())
                break;
            continue;
        }
        if (walk.transfer && !walk.transfer->IdentifyScale()) {
            s.setRowMark(row, MarkError);
            s.addLine(text("sCommunicateError"));
            status();
            if (rules.letGoAfterIdentifyFailure)
                comm.DisconnectScale(number);
            if (rules.unreached)
                rules.unreached(row, true);
            if (stopsAfterFailure())
                break;
            continue;
        }
        const Visit outcome = visit(scale);
        if (outcome == Visit::Done)
            continue;
        if (outcome == Visit::DoneFailed) {
            if (stopsAfterFailure())
                break;
            continue;
        }
        if (outcome == Visit::Failed) {
            tellNotSent(scale);
            s.setRowMark(row, MarkError);
            if (rules.letGoAfterFailedVisit)
                comm.DisconnectScale(number);   // the scale is let go for the next program
            if (stopsAfterFailure())
                break;
            continue;
        }
        s.addLine(text("sDisconnect") + QStringLiteral("..."));
        // After a run that proved what it wrote, a disconnect is believed only on its own
        // acknowledgement (a copy of a clear landing late acknowledges too, having erased it).
        const tmk::confirm::LetGo how =
            tmk::confirm::letGo(comm, number, walk.transfer ? walk.transfer->ProvenAreas() : tmk::confirm::ClearWatch());
        if (how == tmk::confirm::LetGo::Erased) {
            s.setRowMark(row, MarkError);
            s.addLine(text("sErasedSinceWritten"));
            s.addLine(comm.lastStatus());
            tellNotSent(scale);
            comm.DisconnectScale(number);
            if (rules.letGo)
                rules.letGo(row, false);
            if (stopsAfterFailure())
                break;
            continue;
        }
        const bool letGo = how == tmk::confirm::LetGo::Done;
        if (rules.letGo)
            rules.letGo(row, letGo && outcome == Visit::Ok && scale.notSent.isEmpty());
        if (!letGo) {
            // The row stays marked an error: a scale that did not answer its disconnect may not
            // have been let go. When everything the visit sent was confirmed on the scale, that is
            // said, so the user knows the data need not be sent again.
            s.setRowMark(row, MarkError);
            s.addLine(text("sDisconnect") + QStringLiteral("...") + text("sError"));
            if (rules.visitConfirms && outcome == Visit::Ok && scale.notSent.isEmpty()) {
                s.addLine(text("sDataHeldDisconnectUnanswered"));
                s.addLine(comm.lastStatus());
            } else {
                status();
            }
            tellNotSent(scale);
            if (rules.disconnectErrorEndsRun) {
                result.ended = true;
                break;
            }
            if (stopsAfterFailure())
                break;
            continue;
        }
        if (outcome == Visit::EndRun) {
            s.setRowMark(row, MarkError);
            result.ended = true;
            break;
        }
        if (outcome == Visit::Incomplete) {
            s.setRowMark(row, MarkError);
            s.addLine(text("sIncomplete"));
            continue;
        }
        if (!scale.notSent.isEmpty()) {
            tellNotSent(scale);
            s.setRowMark(row, MarkError);
            if (stopsAfterFailure())
                break;
            continue;
        }
        s.setRowMark(row, MarkOk);
        s.addLine(text(rules.okKey));
        ++result.ok;
    }
    return result;
}

} // namespace tmk5824
