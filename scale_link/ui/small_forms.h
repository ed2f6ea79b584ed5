#pragma once
// The two small dialogs of the main window: the exit confirmation (quit, minimise to the tray
// or cancel) and the calibration reminder.
#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

class TfrmExitConfirm : public QDialog {
    Q_OBJECT
public:
    enum Result { Quit = 0, Minimize = 1, Cancel = 2 };
    // Translated and given the user-interface font (size 10) of SYSTEM.CFG in `programDir`.
    TfrmExitConfirm(const tmk::LanguageFile *language, const QString &programDir, QWidget *parent = nullptr);
    // The button pressed; Cancel when the dialog was closed otherwise.
    Result choice() const { return m_choice; }
    QPushButton *button(Result r) const;

private:
    Result m_choice = Cancel;
    QPushButton *m_buttons[3];
};

// Shows the exit confirmation modally: 0 quit, 1 minimise to the tray, 2 cancel.
int AskExitMode(const tmk::LanguageFile *language, const QString &programDir, QWidget *parent);

class TFrmWeightCalibrationRemindSet : public QDialog {
    Q_OBJECT
public:
    TFrmWeightCalibrationRemindSet(const QString &programDir, const tmk::LanguageFile *language,
                                   QWidget *parent = nullptr);
    QDateEdit *datePicker() const { return m_date; }
    // The button: writes the picked date as the next calibration date and closes.
    void confirm();
    QString lastError() const { return m_error; }

private:
    QString m_programDir;
    QDateEdit *m_date;
    QString m_error;
};

// The reminder is due when the stored date is empty or not after today ("YYYY-MM-DD" compared as text).
bool calibrationDue(const QString &storedDate, const QDate &today);

} // namespace tmk5824
