#pragma once
// TTestDlg ("Test"): the window of the cycle test. It shows the first 32 scales of the grid in
// a 4 x 8 grid, each with a grey (not yet tested), green (on-line) or red (off-line) mark, and
// runs the on-line test (scale_link/online_test) over them with its own transport until the
// user closes it. Made once by the main window and kept, with its transport.
#include "core/scale_bus_comm.h"
#include "core/serial_port_map.h"
#include "scale_link/online_test.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

class TTestDlg : public QDialog {
    Q_OBJECT
public:
    // What the transport takes from the program's settings.
    struct Settings {
        tmk::SerialPortMap portMap;
        QString commName = QStringLiteral("COM1");   // "COM" + [Comm] Port
        int baudIndex = 0;                           // [Comm] BaudRate
        int retryInterval = 800;
        quint16 udpPort = 5001;
    };

    TTestDlg(const QString &programDir, const tmk::LanguageFile &language, QWidget *parent = nullptr);
    ~TTestDlg() override;

    // The scale table the caller fills before Execute.
    OnlineTestTable &table() { return m_table; }

    // With no scale among the first 32 entries: the message "sScaleTableEmpty" and nothing
    // else. Otherwise sets and opens the transport (a failure is shown and ends here), shows the
    // dialog modally until it is closed, and closes the transport. Always true.
    bool Execute(const Settings &settings);

    // Shows messages; tests replace it.
    std::function<void(const QString &)> message;

    tmk::TScaleBusComm &comm() { return m_comm; }
    QTableWidget *grid() const { return m_grid; }
    QStatusBar *statusBar() const { return m_status; }
    QPushButton *closeButton() const { return m_close; }
    // The running test while the dialog is shown, else nullptr.
    OnlineTest *test() const { return m_test.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void Timer1Timer();
    void CloseBtnClick();
    void clearCells();
    void showMark(int entry, char mark);
    QString LangStr(const char *id, const char *fallback) const;

    const tmk::LanguageFile &m_language;
    tmk::TScaleBusComm m_comm;
    OnlineTestTable m_table;
    std::unique_ptr<OnlineTest> m_test;
    QLabel *m_note = nullptr;
    QPushButton *m_close = nullptr;
    QTableWidget *m_grid = nullptr;
    QStatusBar *m_status = nullptr;
    QTimer *m_timer = nullptr;
    quint16 m_udpPort = 5001;
};

} // namespace tmk5824
