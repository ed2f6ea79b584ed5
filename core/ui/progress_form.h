#pragma once
// "Down loading...": the progress of a single-scale transfer (status text, current and total
// package counts, a bar) with Cancel, which aborts the transport. Shown not modally; while it
// is shown the main window (the PLU manager: the window that was active) is disabled.
#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tmk {

class TLabel3D;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    enum class Variant { ScaleLink, PluManager, LabelEditor };
    enum State { Running = 0, ErrorShown = 1, Closed = 2 };
    static constexpr int PluManagerBarSteps = 500;

    explicit TProgressForm(Variant variant, QWidget *parent = nullptr);

    // The window disabled while the form is shown (the scale-link program and the label editor:
    // their main window; the PLU manager takes the active window when the form is shown).
    void setMainWindow(QWidget *w) { m_mainWindow = w; }
    // What Cancel does before the form closes: set the abort flag and abort the transport.
    void setOnCancel(std::function<void()> f) { m_onCancel = std::move(f); }

    // An error (flag on) beeps, shows the text in red as status and caption, and puts OK in
    // Cancel's place. Nothing changes once the user closed the form.
    void SetStatus(bool error, const QString &text);
    void SetTotal(int count);
    void SetCurrent(int value);
    State state() const { return m_state; }

    QProgressBar *bar() const { return m_bar; }
    QString currentText() const;
    QString totalText() const;
    QString statusText() const;
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    // The user closed the form with OK or Cancel.
    void closedByUser();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    // Esc acts as the visible button (Cancel, or OK after an error); Enter is OK after an error.
    void keyPressEvent(QKeyEvent *e) override;

private:
    void finish();

    Variant m_variant;
    State m_state = Running;
    int m_total = 0; // the PLU manager's scale of the bar
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_disabled;
    std::function<void()> m_onCancel;
    QLabel *m_status, *m_current, *m_totalLabel;
    QProgressBar *m_bar;
    QPushButton *m_ok, *m_cancel;
};

} // namespace tmk
