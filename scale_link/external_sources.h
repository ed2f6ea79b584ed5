#pragma once
// Where a download run can take fresh data from before it serves the scales:
//   - an external program (a converter that writes the PLU sheet from a shop system), started
//     without a shell from the command line in [External Program] App1 (Download PLU) or App2
//     (Update PLU, Update price), and waited for: it counts as done when it has ended, whatever
//     its exit code; the wait has no bound of its own, only the user's Abort ends it early;
//   - an FTP server ([FTP] keys) from which the PLU files and their side files are fetched into
//     the work folder. A file arrives under a temporary name and replaces the local file only
//     when it came whole, so a broken transfer never destroys a good file.
// Both read their keys afresh at every use, so a change in the preferences counts at the next run.
#include "core/language.h"
#include "scale_link/transfer_run.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tmk {
class IniFile;
}

namespace tmk5824 {

// [External Program] of SYSTEM.CFG.
struct ExternalProgramSettings {
    bool start = false;
    QString app1;           // before Download PLU
    QString app2;           // before Update PLU and Update price
};
ExternalProgramSettings readExternalProgramSettings(const tmk::IniFile &cfg);

// How a started program ended.
struct ProcessOutcome {
    enum Kind { Finished, NotStarted, Aborted } kind = NotStarted;
    QString detail;    // the system's reason when it could not be started
    bool ok() const { return kind == Finished; }
};

// Starts `command` (a program path followed by its arguments; quotes group an argument with
// blanks) with `parameters` appended, in the folder of the program when the command names one,
// and waits while the event loop runs until it ends, however it ends. When `aborted` turns true
// the wait ends and the program is left to run to its end.
ProcessOutcome RunAndWait(const QString &command, const QString &parameters, const std::function<bool()> &aborted);

// Runs App2 (update) or App1 when Start is on and the command is not empty, with the status
// lines "sExecute" and, when it cannot be started or the user aborts the wait, "sExecuteError"
// (with the system's reason for a failed start). True when nothing is to run or the program
// ended.
bool RunExternalProgram(const tmk::IniFile &cfg, bool update, StatusSink &status,
                        const tmk::LanguageFile &language, const std::function<bool()> &aborted);

// [FTP] of SYSTEM.CFG, the password deciphered.
struct FtpSettings {
    bool useFtp = false;
    QString host;
    quint16 port = 21;
    QString user = QStringLiteral("anonymous");
    QByteArray password;
    QString dir = QStringLiteral("/");
    bool binaryMode = false;   // kept for the settings dialog: every file comes as stored
    int timeoutMs = 5000;   // for the connection and every answer of the server
    // The largest file fetched is a message file of 20000 messages, under 64 MB; a larger body
    // is refused (by the size the server states, else while it arrives) and nothing is written.
    qint64 maxFileBytes = 64ll * 1024 * 1024;
    // Longest time one exchange may take: 64 MB over a slow shop line of 1 Mbit/s take about
    // 9 minutes. A server that sends too slowly is stopped sooner by the speed limit (less than
    // 1 byte a second for timeoutMs).
    int transferLimitSecs = 900;
};
FtpSettings readFtpSettings(const tmk::IniFile &cfg);

class FtpSource {
public:
    FtpSource(QString workDir, StatusSink &status, const tmk::LanguageFile &language);
    ~FtpSource();
    FtpSource(const FtpSource &) = delete;
    FtpSource &operator=(const FtpSource &) = delete;

    void setWorkDir(const QString &dir) { m_workDir = dir; }
    // Ends the running server exchange when it turns true (Esc, the status window closed).
    void setAbortCheck(std::function<bool()> aborted) { m_aborted = std::move(aborted); }

    // With UseFtp on: logs in and changes to the folder; true when both succeed or UseFtp is off.
    bool ConnectFtpServer(const FtpSettings &settings);
    bool ConnectFtpServer(const tmk::IniFile &cfg) { return ConnectFtpServer(readFtpSettings(cfg)); }
    // UseFtp of the run's connection (also when the connection failed).
    bool useFtp() const { return m_settings.useFtp; }
    // Downloads the server file named like the file (its name without any folder) from the
    // server folder to `target`: a path, or a name taken in the work folder. True for an empty
    // name; false (with the line "sCanNotGetFromServer") when nothing is connected or the
    // transfer fails, and the local file is then as it was. The file comes as the server stores
    // it and must be of the length the server gives; when the server gives none, the row says so,
    // and a text file whose last line has no line end (cut short, for all one can tell) is
    // refused. *absent (when given) tells a failure because the server has no such file from
    // one where the file was there and did not come right.
    bool FetchFtpFile(const QString &target, bool *absent = nullptr);
    // Ends the connection; always true.
    bool DisconnectFtpServer();

private:
    struct Session;
    QString LangStr(const char *key) const { return m_language.LangStr(QLatin1String(key)); }
    // Runs one exchange on a worker thread while the event loop goes on; the curl result code.
    // Every transfer takes the bytes as the server stores them (binary type); the readers take
    // any line ends. `name` names the file in a message of a bound that stopped the transfer.
    // `lengthGiven`: the file's length from an earlier SIZE, which decides over a length the
    // transfer itself names; set on return to the length the server gave in this perform, -1 for
    // none. A body is taken only when it is of the deciding length exactly.
    int perform(const QByteArray &url, bool noBody, QByteArray *body, QString *error, const QString &name = QString(),
                qint64 *lengthGiven = nullptr);
    // A body fetched without a length from the server: told, and refused (false, *error) when it
    // is a text file whose last line has no line end.
    bool lengthChecked(const QString &name, qint64 length, const QByteArray &body, QString *error);

    QString m_workDir;
    StatusSink &m_status;
    const tmk::LanguageFile &m_language;
    std::function<bool()> m_aborted;
    FtpSettings m_settings;
    QByteArray m_dirUrl;
    std::unique_ptr<Session> m_session;
};

} // namespace tmk5824
