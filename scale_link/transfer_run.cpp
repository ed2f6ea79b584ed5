#include "transfer_run.h"

#include "core/base/ansi_codec.h"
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
    QFile f(todayPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = f.fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QByteArray bytes;
    for (QString l : lines) {
        // Names and texts from files may hold NUL bytes or other control characters; the log
        // stays plain text.
        for (QChar &c : l)
            if (c.category() == QChar::Other_Control)
                c = c == u'\t' ? u' ' : u'?';
        bytes += tmk::toAnsi(l) + "\r\n";
    }
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = f.fileName() + QStringLiteral(": ") + f.errorString();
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
    if (m_held)
        m_control.end();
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

} // namespace tmk5824
