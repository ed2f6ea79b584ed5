#pragma once
// The flash tool's main window: the port list, the ISP, UPDATE, FONT and AUTO commands, the
// debug page with TEST, DEBUG, BOOT and READ, the settings file iap.ini, and the outcome,
// progress and debug data of the worker's jobs.
#include "printer_flash/comm_thread.h"
#include "printer_flash/iap_settings.h"

#include <QMainWindow>
#include <QMessageBox>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace romflash {

class JobSounds;
class TfrmFontPara;
class TfrmRWPara;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(const QString &programDir, QWidget *parent = nullptr);
    ~TfrmMain() override;

    QString programDir() const { return m_programDir; }
    TCommThread &worker() { return *m_worker; }

    void LoadSettings(const QString &path);
    bool SaveSettings(const QString &path);
    void RefreshPortList();
    void AddLogLine(const QString &line);
    void ShowData(const QByteArray &bytes, bool hex, std::optional<quint32> address);
    // CPU values of the chosen CPU.
    CpuSettings cpuSettings() const { return m_cpu; }
    // The player of the outcome sounds; the window becomes its parent (a test puts its own in).
    void setJobSounds(JobSounds *sounds);

    // Commands (the actions' handlers).
    void actISPExecute();
    void actIAPExecute();
    void actFontExecute();
    void actAutoExecute();
    void actTestExecute();
    void actReadExecute();
    void actBootExecute();
    void actDebugExecute();
    void actCancelExecute();
    void actSendFileExecute();
    void actAddFontFileExecute();
    void actDeleteFontFileExecute();
    void actUpFontFileExecute();
    void actDownFontFileExecute();
    void Loadinifile1Click();
    void Saveinifile1Click();

protected:
    // What the window asks of the user; a test replaces them.
    virtual QString chooseOpenFile(const QString &filter);
    virtual QString chooseSaveFile(const QString &filter, const QString &defaultSuffix);
    virtual bool askFontPara(QString &cmd, QString &para);
    virtual bool askReadPara(QString &cmd, QString &para, QString &len);
    virtual void showMessage(QMessageBox::Icon icon, const QString &caption, const QString &text);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The status bar's result line, shown whole where the screen has the room.
    void showStatusLine(const QString &text);

private:
    void buildWindow();
    void ComboFlashSizeChange();
    void updateActions();
    void updateFontActions();
    // Resolves a path kept relative to the program folder.
    QString fullPath(const QString &path) const;
    QString relativePath(const QString &path) const;
    // The rate chosen in `combo`; without one, says so naming the field as the user sees it.
    bool takeRate(QComboBox *combo, const QString &field, int &rate);
    // Writes every setting to `path`; on failure `failure` gets the line that says why.
    bool saveSettings(const QString &path, QString *failure);
    // Called when a command starts or ends.
    void commandStateChanged();
    // Runs a job of the worker with the chosen port; returns its error code.
    int runJob(int code, qint64 first = 0, qint64 second = 0);
    // After jobs 1 to 5: the error line or `successPrefix` with the elapsed time, and the sound.
    void showOutcome(int error, const QString &successPrefix, const QString &done = QString());
    // The outcome of the job just shown also where the user looks: the status bar and, for a
    // job of a page, that page's result line.
    void showResult(int error, const QString &successPrefix, QLabel *pageResult = nullptr, const QString &done = QString());
    // A command starts: the last command's outcome leaves the status bar and the page.
    // A job refused before it started: the reason in the log, the status line and the page's result line.
    void showRefusal(const QString &text, QLabel *pageResult);
    void clearResult(QLabel *pageResult = nullptr);
    // Plays the file of that name in the program's folder (the beep when it is missing).
    void playSound(const QString &name);
    void chooseFile(QLineEdit *edit);
    void addFontLine(const FontJobLine &job);

    const QString m_programDir;
    QString m_cpuSource; // settings file the CPU values come from
    CpuSettings m_cpu;
    TCommThread *m_worker = nullptr;
    JobSounds *m_sounds = nullptr;
    TfrmFontPara *m_fontPara = nullptr;
    TfrmRWPara *m_rwPara = nullptr;
    QStringList m_typedPorts;
    int m_commandDepth = 0; // a command (job or AUTO sequence) is running
    bool m_autoError = false;
    bool m_cancelRequested = false;
    bool m_closeRequested = false;
    bool m_savedAtClose = false;

    QComboBox *m_comboPort = nullptr;
    QTabWidget *m_pages = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QComboBox *m_comboSBaud = nullptr;
    QComboBox *m_comboTBaud = nullptr;
    QLineEdit *m_editIspFile = nullptr;
    QComboBox *m_comboIspBaud = nullptr;
    QComboBox *m_comboCpu = nullptr;
    QLineEdit *m_editUpdateFile = nullptr;
    QComboBox *m_comboUpdateStart = nullptr;
    QComboBox *m_comboUpdateDown = nullptr;
    QComboBox *m_comboUpdateWindows = nullptr;
    QLineEdit *m_editIp = nullptr;
    QLineEdit *m_editUdpPort = nullptr;
    QListWidget *m_listFont = nullptr;
    QComboBox *m_comboFontWindows = nullptr;
    QComboBox *m_comboFontStart = nullptr;
    QComboBox *m_comboFontDown = nullptr;
    QListWidget *m_listAuto = nullptr;
    QLabel *m_status1 = nullptr;
    QLabel *m_status2 = nullptr;
    QLabel *m_ispResult = nullptr;
    QLabel *m_updateResult = nullptr;
    QLabel *m_fontResult = nullptr;
    QAction *m_actShowHex = nullptr;
    QList<QAction *> m_jobActions;
    QAction *m_actDelete = nullptr;
    QAction *m_actUp = nullptr;
    QAction *m_actDown = nullptr;
};

} // namespace romflash
