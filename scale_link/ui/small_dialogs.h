#pragma once
// The two small dialogs of the service functions and the preferences: TConnectDlg asks for the
// address of the one scale a service function works on (kept in SYSTEM.CFG [Profile] Serial No
// and [Comm] Mode), TSelWorkDirDlg lets the user choose a folder (work folder, trace-code folder).
// Both are created once and kept; Execute() shows them modally.
#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;

namespace tmk {
class IniFile;
}

namespace tmk5824 {

// True when a file can be created in the folder (the permission bits alone do not tell, e.g.
// on a read-only mount or for the superuser).
bool canCreateFilesIn(const QString &dir);

class TConnectDlg : public QDialog {
    Q_OBJECT
public:
    TConnectDlg(tmk::IniFile &systemCfg, QWidget *parent = nullptr);

    // Shows the last address (dotted with Mode 1, decimal otherwise); true on OK, and then
    // SerialNo and Mode hold the address entered and both keys are written.
    bool Execute();
    // The edit filled from the settings, as Execute shows it (for callers that drive it).
    void Prepare();
    QLineEdit *edit() const { return m_edit; }

    quint32 SerialNo = 1234;
    int Mode = 0;  // 0 serial bus, 1 UDP

public slots:
    // OK: a text that is no scale address beeps and keeps the dialog open with the focus in
    // the edit; it is never taken as some other address.
    void accept() override;

private:
    tmk::IniFile &m_cfg;
    QLineEdit *m_edit;
};

class TSelWorkDirDlg : public QDialog {
    Q_OBJECT
public:
    // `programDir`: where the folder list starts when Directory does not exist.
    explicit TSelWorkDirDlg(const QString &programDir, QWidget *parent = nullptr);

    // True on OK; Directory then holds the chosen folder. Cancel leaves it unchanged.
    bool Execute();
    // Opens the folder list in Directory (or the program folder).
    void Prepare();
    // The folder shown as current (the label above the folder list).
    QString currentFolder() const { return m_current; }
    void setCurrentFolder(const QString &path);

    QString Directory;
    // How a refusal is shown (a message box unless replaced, e.g. by a test).
    std::function<void(const QString &)> showMessage;

public slots:
    // OK: a folder that cannot be written to is refused with a message, since the data files,
    // logs and sales files are written there.
    void accept() override;

private:
    void fillFiles();
    QString m_programDir;
    QString m_current;
    QLabel *m_pathLabel;
    QTreeView *m_dirs;
    QFileSystemModel *m_model;
    QListWidget *m_files;
    QComboBox *m_filter;
};

} // namespace tmk5824
