#include "external_sources.h"

#include "core/lang_fmt.h"
#include "core/base/event_wait.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/des_cipher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <thread>

namespace tmk5824 {

ExternalProgramSettings readExternalProgramSettings(const tmk::IniFile &cfg)
{
    const QString s = QStringLiteral("External Program");
    ExternalProgramSettings e;
    e.start = cfg.readBool(s, QStringLiteral("Start"), false);
    e.app1 = tmk::rtl::trim(cfg.readString(s, QStringLiteral("App1"), QString()));
    e.app2 = tmk::rtl::trim(cfg.readString(s, QStringLiteral("App2"), QString()));
    return e;
}

ProcessOutcome RunAndWait(const QString &command, const QString &parameters, const std::function<bool()> &aborted)
{
    ProcessOutcome out;
    QStringList args = QProcess::splitCommand(command);
    if (!parameters.isEmpty())
        args += QProcess::splitCommand(parameters);
    if (args.isEmpty())
        return out;
    const QString program = args.takeFirst();

    // The process object lives until the program ended, also when the wait was left before.
    auto *proc = new QProcess;
    proc->setProgram(program);
    proc->setArguments(args);
    if (program.contains(u'/'))
        proc->setWorkingDirectory(QFileInfo(program).absolutePath());
    // No standard handles, as the program always got.
    proc->setStandardInputFile(QProcess::nullDevice());
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardErrorFile(QProcess::nullDevice());

    tmk::EventWait wait;
    bool failedToStart = false;
    bool finished = false;
    QObject::connect(proc, &QProcess::finished, proc, [&] {
        finished = true;
        wait.wake();
    });
    QObject::connect(proc, &QProcess::errorOccurred, proc, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            wait.wake();
        }
    });
    proc->start();

    while (!finished) {
        if (failedToStart) {
            out.detail = proc->errorString();
            delete proc;
            return out;
        }
        if (aborted && aborted()) {
            QObject::disconnect(proc, nullptr, nullptr, nullptr);
            QObject::connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
            out.kind = ProcessOutcome::Aborted;
            return out;
        }
        wait.wait(100);
    }
    out.kind = ProcessOutcome::Finished;
    delete proc;
    return out;
}

bool RunExternalProgram(const tmk::IniFile &cfg, bool update, StatusSink &status,
                        const tmk::LanguageFile &language, const std::function<bool()> &aborted)
{
    const ExternalProgramSettings s = readExternalProgramSettings(cfg);
    const QString command = update ? s.app2 : s.app1;
    if (!s.start || command.isEmpty())
        return true;
    status.addLine(language.LangStr(QStringLiteral("sExecute")) + command);
    const ProcessOutcome r = RunAndWait(command, QString(), aborted);
    if (r.ok())
        return true;
    status.addLine(language.LangStr(QStringLiteral("sExecuteError")) + command);
    if (r.kind == ProcessOutcome::NotStarted)
        status.addLine(r.detail);
    return false;
}

FtpSettings readFtpSettings(const tmk::IniFile &cfg)
{
    const QString s = QStringLiteral("FTP");
    FtpSettings f;
    f.useFtp = cfg.readBool(s, QStringLiteral("UseFtp"), false);
    f.host = tmk::rtl::trim(cfg.readString(s, QStringLiteral("Host"), QString()));
    const int port = tmk::rtl::strToIntDef(cfg.readString(s, QStringLiteral("Port"), QStringLiteral("21")), 21);
    f.port = port > 0 && port < 65536 ? quint16(port) : 21;
    f.user = cfg.readString(s, QStringLiteral("User"), f.user);
    f.password = tmk::passwordFromStored(cfg.readBytes(s, QStringLiteral("Pass"), QByteArray()));
    f.dir = cfg.readString(s, QStringLiteral("Dir"), f.dir);
    f.binaryMode = cfg.readBool(s, QStringLiteral("Binary Mode"), false);
    return f;
}

namespace {

// libcurl's process-wide set-up, done once before the first handle.
void curlGlobalInit()
{
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

// Where a body goes, and the most it may hold.
struct BodySink {
    QByteArray *body = nullptr;
    qint64 maxBytes = -1;
    bool tooLarge = false;
};

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    auto *sink = static_cast<BodySink *>(target);
    const size_t n = size * count;
    if (sink->maxBytes >= 0 && sink->body->size() + qint64(n) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;   // ends the transfer with a write error
    }
    sink->body->append(data, qsizetype(n));
    return n;
}

// The length the server gives for the file it sends: its answer to SIZE ("213 100000") or the
// one its RETR answer names ("150 Opening BINARY mode data connection (100000 bytes)").
size_t noteAnnouncedLength(char *data, size_t size, size_t count, void *target)
{
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    bool ok = false;
    qint64 length = -1;
    if (line.startsWith("213 ")) {
        length = line.mid(4).trimmed().toLongLong(&ok);
    } else if (line.startsWith("150") || line.startsWith("125")) {
        static const QRegularExpression bytes(QStringLiteral("\\((\\d+) bytes\\)"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = bytes.match(QString::fromLatin1(line));
        if (m.hasMatch())
            length = m.captured(1).toLongLong(&ok);
    }
    if (ok && length >= 0)
        *static_cast<qint64 *>(target) = length;
    return n;
}

int progress(void *cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(cancel)->load() ? 1 : 0;
}

// The server folder as the path of an URL: the folder text with every character outside the
// unreserved set and the slash encoded, a leading slash (an absolute folder) as %2F, and a
// closing slash, so that one CWD takes the server there.
QByteArray folderUrlPath(const QString &dir)
{
    QString d = dir;
    d.replace(u'\\', u'/');
    QByteArray path;
    if (d.startsWith(u'/')) {
        path = "%2F";
        d.remove(0, 1);
    }
    path += QUrl::toPercentEncoding(d, "/");
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

} // namespace

struct FtpSource::Session {
    CURL *curl = nullptr;
    ~Session()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

FtpSource::FtpSource(QString workDir, StatusSink &status, const tmk::LanguageFile &language)
    : m_workDir(std::move(workDir)), m_status(status), m_language(language)
{
}

FtpSource::~FtpSource() = default;

int FtpSource::perform(const QByteArray &url, bool noBody, QByteArray *body, QString *error, const QString &name,
                       qint64 *lengthGiven)
{
    CURL *c = m_session->curl;
    char errorText[CURL_ERROR_SIZE] = {0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    const long secs = std::max(1, (m_settings.timeoutMs + 999) / 1000);
    BodySink sink{body, m_settings.maxFileBytes};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::max<qint64>(0, m_settings.maxFileBytes)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max(1, m_settings.transferLimitSecs)) * 1000L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // The body is read to its end whatever length the server gave, so that a body longer than
    // that length is seen and refused below rather than cut to it. The length itself is asked
    // for without a body, where libcurl must still send SIZE.
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, noBody ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.timeoutMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, secs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, secs);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    qint64 announced = -1;
    const qint64 asked = lengthGiven ? *lengthGiven : -1;
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, noteAnnouncedLength);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &announced);

    CURLcode rc = CURLE_OK;
    QElapsedTimer clock;
    clock.start();
    QObject context;
    tmk::EventWait wait;
    std::thread worker([&] {
        rc = curl_easy_perform(c);
        done = true;
        QMetaObject::invokeMethod(&context, [&wait] { wait.wake(); }, Qt::QueuedConnection);
    });
    while (!done) {
        wait.wait(100);
        if (m_aborted && m_aborted())
            cancel = true;
    }
    worker.join();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    if (lengthGiven)
        *lengthGiven = announced;
    // The length SIZE gave decides: the one a server names as it starts sending is only a
    // remark on its way (it may count another transfer type, or the part it means to send), so
    // it stands in only where SIZE gave none.
    if (asked >= 0)
        announced = asked;
    // A body of another length than the server gave is a transfer cut short (or run on),
    // whatever the server said at its end: the bytes came as stored, so they match exactly.
    if ((rc == CURLE_OK || rc == CURLE_PARTIAL_FILE) && !noBody && body && announced >= 0 && body->size() != announced) {
        const qint64 received = body->size();
        const QString what = name.isEmpty() ? QStringLiteral("the server's answer") : name;
        if (error)
            *error = received < announced
                         ? tmk::LangFmtOr(&m_language, QStringLiteral("sFtpBodyCutShort"),
                                                QStringLiteral("%s: the server gave its length as %d bytes but sent %d; "
                                                               "the file is cut short, so it is not used."),
                                                {what, announced, received})
                         : m_language.LangFmt(QStringLiteral("sFtpBodyNotItsLength"), {what, announced, received});
        return CURLE_PARTIAL_FILE;
    }
    if (rc == CURLE_OK || !error)
        return rc;
    // Which bound stopped the transfer, in words; other failures in libcurl's.
    const QString most = tmk::files::sizeText(m_settings.maxFileBytes);
    const QString what = name.isEmpty() ? QStringLiteral("the server's answer") : name;
    if (sink.tooLarge)
        *error = QStringLiteral("%1 is larger than %2, the most a file fetched from the server may hold; "
                                "it was not fetched.").arg(what, most);
    else if (rc == CURLE_FILESIZE_EXCEEDED)
        *error = QStringLiteral("The server gives %1 as larger than %2, the most a file fetched from the "
                                "server may hold; it was not fetched.").arg(what, most);
    else if (rc == CURLE_OPERATION_TIMEDOUT && clock.elapsed() >= qint64(m_settings.transferLimitSecs) * 1000)
        *error = QStringLiteral("The transfer of %1 took longer than %2 seconds, the most one transfer may take; "
                                "it was stopped.").arg(what).arg(m_settings.transferLimitSecs);
    else
        *error = QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(rc));
    return rc;
}

bool FtpSource::ConnectFtpServer(const FtpSettings &settings)
{
    DisconnectFtpServer();
    if (!settings.useFtp)
        return true;
    curlGlobalInit();
    m_settings = settings;
    m_session = std::make_unique<Session>();
    m_session->curl = curl_easy_init();
    CURL *c = m_session->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    const QByteArray user = m_settings.user.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_settings.password.constData());

    QString host = m_settings.host;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QByteArray base = "ftp://" + QUrl::toPercentEncoding(host, "[]:") + ':'
                            + QByteArray::number(m_settings.port) + '/';
    m_dirUrl = base + folderUrlPath(m_settings.dir);

    QString error;
    m_status.addLine(LangStr("sConnectTo") + m_settings.host + QStringLiteral("..."));
    QByteArray ignored;
    if (perform(base, true, &ignored, &error) != CURLE_OK) {
        m_status.addLine(LangStr("sCanNotConnectToServer"));
        m_status.addLine(error);
        m_session.reset();
        return false;
    }
    m_status.addLine(LangStr("sChangeTo") + m_settings.dir + QStringLiteral("..."));
    if (perform(m_dirUrl, true, &ignored, &error) != CURLE_OK) {
        m_status.addLine(LangStr("sCanNotChangeToThisDirectory"));
        m_status.addLine(error);
        m_session.reset();
        return false;
    }
    return true;
}

bool FtpSource::FetchFtpFile(const QString &target, bool *absent)
{
    if (absent)
        *absent = false;
    if (target.isEmpty())
        return true;
    const QString name = QFileInfo(QString(target).replace(u'\\', u'/')).fileName();
    const QString local = target.contains(u'/') ? target : tmk::files::findNoCase(m_workDir, name);
    m_status.addLine(m_language.LangFmt(QStringLiteral("sGetFromServer"), {name}));
    QString error;
    if (!m_session) {
        error = QStringLiteral("not connected");
    } else {
        const QByteArray url = m_dirUrl + QUrl::toPercentEncoding(name);
        // The file's length on the server (SIZE), so that a body cut short is found also when
        // the server gives no length as it sends.
        qint64 length = -1;
        QByteArray none;
        QString sizeError;
        const int sizeRc = perform(url, true, &none, &sizeError, name, &length);
        if (sizeRc != CURLE_OK)
            length = -1;
        const bool statedTooLarge = sizeRc == CURLE_FILESIZE_EXCEEDED
                                    || (m_settings.maxFileBytes >= 0 && length > m_settings.maxFileBytes);
        QByteArray body;
        const qint64 sized = length;
        if (statedTooLarge) {
            // Refused by the length the server states, before any of the body is fetched.
            error = QStringLiteral("The server gives %1 as larger than %2, the most a file fetched from the "
                                   "server may hold; it was not fetched.")
                        .arg(name, tmk::files::sizeText(m_settings.maxFileBytes));
        } else {
            const int rc = perform(url, false, &body, &error, name, &length);
            if (rc == CURLE_OK && lengthChecked(name, length >= 0 ? length : sized, body, &error)
                && tmk::files::writeAtomic(local, body, &error))
                return true;
            if (absent)
                *absent = rc == CURLE_REMOTE_FILE_NOT_FOUND;
        }
    }
    m_status.addLine(LangStr("sCanNotGetFromServer"));
    m_status.addLine(error);
    return false;
}

bool FtpSource::lengthChecked(const QString &name, qint64 length, const QByteArray &body, QString *error)
{
    if (length >= 0)
        return true;
    // No length from the server: only a text file's last line end shows that it came whole. A
    // binary PLU file has no lines to tell by.
    const bool binaryFile = QFileInfo(name).suffix().compare(QLatin1String("PLU"), Qt::CaseInsensitive) == 0;
    if (binaryFile || body.isEmpty() || body.endsWith('\n') || body.endsWith('\r')) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sFtpLengthNotGiven"), {name}));
        return true;
    }
    *error = m_language.LangFmt(QStringLiteral("sFtpLastLineCut"), {name});
    return false;
}

bool FtpSource::DisconnectFtpServer()
{
    m_session.reset();
    m_settings = FtpSettings();
    m_dirUrl.clear();
    return true;
}

} // namespace tmk5824
