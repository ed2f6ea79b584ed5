#pragma once
// TPreferDlg, the "Preferences" of TMK5824: seven pages (General, Weight unit, Scale fonts,
// Schedule, TCP/IP, FTP, External program) over PreferSettings. Created once at program start and
// kept; Execute() fills it from SYSTEM.CFG, and on OK the user store is written back first, then
// every value with one replace of SYSTEM.CFG. installPreferencesCommand() wires it to the main
// window's "Preferences1" command.
#include "scale_link/preferences.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace tmk {
class IniFile;
class TUserManager;
} // namespace tmk

namespace tmk5824 {

class TCorvexForm;
class TSelWorkDirDlg;

// The pages in their order on the dialog.
enum class PreferPage { General, WeightUnit, ScaleFonts, Schedule, Tcpip, Ftp, External };

class TPreferDlg : public QDialog {
    Q_OBJECT
public:
    struct Context {
        tmk::IniFile *cfg = nullptr;        // SYSTEM.CFG
        QString programDir;
        QString userStorePath;               // the user store reloaded and written back
        QString languageCode;                // [Language] Code, upper-cased
        QString area;                        // [Language] Area, upper-cased
        QString certiStatus = QStringLiteral("0");
        std::function<QString(const QString &id)> langStr;
        // Starts a command line's program with its arguments (never through a shell).
        std::function<bool(const QString &program, const QStringList &args, const QString &workDir)> startProgram;
        // Asks for an existing program file; empty on Cancel.
        std::function<QString(const QString &start)> askProgramFile;
        // Asks for a folder, starting in `start`; empty on Cancel.
        std::function<QString(const QString &start)> askFolder;
        std::function<void(const QString &)> message;
        bool showTraceCode = false;          // [Function] isShowTraceCode: the trace folder row shows
    };
    explicit TPreferDlg(Context context, QWidget *parent = nullptr);
    ~TPreferDlg() override;

    // True on OK (and when already shown, after bringing it to the front), false on Cancel.
    bool Execute();
    void LoadSettings();
    // The user store, then SYSTEM.CFG; false (and a message) when a file could not be written.
    bool SaveSettings();
    // ParamCfg.dat of the program folder: the trace folder.
    QString localConfigPath() const;

    // The values of the controls, and putting values into them.
    PreferSettings values() const;
    void setValues(const PreferSettings &s);
    // The values as last loaded or saved.
    const PreferSettings &current() const { return m_current; }

    QTabWidget *pages() const { return m_pages; }
    // Makes `page` the page shown; a page this edition hides gives the first page.
    void showPage(PreferPage page);
    // Draws the sample labels with the chosen faces and weights.
    void refreshSamples();
    // Runs the command line of App1 (1) or App2 (2) as Execute! does.
    bool executeApp(int which);
    void browseApp(int which);

public slots:
    // The repeat-interval rule; a refusal shows the formatted text and keeps the dialog open.
    void accept() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QWidget *buildGeneral();
    QWidget *buildWeightUnits();
    QWidget *buildScaleFonts();
    QWidget *buildSchedule();
    QWidget *buildTcpip();
    QWidget *buildFtp();
    QWidget *buildExternal();
    QString text(const char *id, const char *fallback) const;
    void selectFace(QComboBox *box, const QString &name);

    Context m_ctx;
    PreferSettings m_current;
    std::unique_ptr<tmk::TUserManager> m_users;
    QTabWidget *m_pages = nullptr;
    QWidget *m_weightPage = nullptr, *m_tcpPage = nullptr, *m_extPage = nullptr;
    // General
    QLineEdit *m_workDir = nullptr;
    QLineEdit *m_traceDir = nullptr;     // ParamCfg.dat [set] TraceCodeDir
    QSpinBox *m_decimal = nullptr;
    QCheckBox *m_fullCode = nullptr;
    QLabel *m_fullCodeLabel = nullptr;
    QRadioButton *m_hotkey[2] = {}, *m_rebate[2] = {};
    QCheckBox *m_filterPlu = nullptr;
    // Weight unit
    QTableWidget *m_units = nullptr;
    // Scale fonts
    QComboBox *m_sbcsFace = nullptr, *m_sbcsWeight = nullptr, *m_dbcsFace = nullptr, *m_dbcsWeight = nullptr;
    QLineEdit *m_sbcsText = nullptr, *m_dbcsText = nullptr;
    QLabel *m_samples[4] = {};
    bool m_samplesStale = false;   // the samples are drawn when the dialog shows
    QWidget *m_dbcsGroup = nullptr;
    // Schedule
    QScrollArea *m_scheduleScroll = nullptr;
    struct Job {
        QCheckBox *repeat = nullptr, *daily = nullptr, *autoUpdate = nullptr;
        QSpinBox *minutes = nullptr, *seconds = nullptr, *hour = nullptr, *minute = nullptr;
    } m_jobs[4];
    // TCP/IP
    QCheckBox *m_useTcp = nullptr;
    QLineEdit *m_tcpAddress = nullptr, *m_tcpPort = nullptr;
    // FTP
    QCheckBox *m_useFtp = nullptr;
    QLineEdit *m_ftpHost = nullptr, *m_ftpPort = nullptr, *m_ftpUser = nullptr, *m_ftpPass = nullptr, *m_ftpDir = nullptr;
    QRadioButton *m_ascii = nullptr, *m_binary = nullptr;
    // External program
    QCheckBox *m_startExt = nullptr;
    QLineEdit *m_app[2] = {};
};

// The dialog of the main window, made (in the window's language) the first time it is needed.
TPreferDlg &preferencesDialog(TCorvexForm &form);
// Registers the "Preferences1" command, which opens the dialog on its first page: on OK the
// window takes the new work folder, switches and schedule, and points its file list there.
void installPreferencesCommand(TCorvexForm &form);
// The same on one page (the settings buttons of Download data and Broadcast data).
void openPreferences(TCorvexForm &form, PreferPage page);

// The information shown after the full-charset switch changed (Chinese edition): the LFZK font
// and the PLUs must be downloaded again, after closing the PLU managers and other copies.
QString fullCodeChangedText(const QString &baseCaption);

} // namespace tmk5824
