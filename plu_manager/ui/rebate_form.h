#pragma once
// The rebate schedule dialog TRebateDlg ("Rebate Schedule") over the sheet's schedule: the period
// page (Mode1..Mode10, five sections of start time and rebate) and the date page (Mode1..Mode45,
// "Use" and three entries of start, end, type, rebate and amount). What is edited is stored on
// each tab change and on Close (there is no cancel); the sheet is then marked changed and the
// side files are written when the user saves the sheet.
#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QTimeEdit;

namespace itemdesk {

class TMainForm;
struct RebateSchedule;

class TRebateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRebateDlg(TMainForm &form);
    // Opens on the current tabs.
    void Execute();
    // kind 1: period mode `number` (0-based); kind 2: date mode `number` (1-based).
    void ShowMode(int kind, int number);

    // What the tests reach.
    QTabWidget *pages() const { return m_pages; }
    QTabBar *periodTabs() const { return m_periodTabs; }
    QTabBar *dateTabs() const { return m_dateTabs; }
    struct PeriodRow {
        QSpinBox *hour, *minute, *rebate;
    };
    struct DateRow {
        QDateEdit *sdate, *edate;
        QTimeEdit *stime, *etime;
        QComboBox *type;
        QSpinBox *rebate;
        QLineEdit *amount;
    };
    const PeriodRow &periodRow(int i) const { return m_periodRows[i]; }
    const DateRow &dateRow(int i) const { return m_dateRows[i]; }
    QCheckBox *useBox() const { return m_use; }
    // Stores both shown modes; false when an amount does not read (it is told).
    bool storeModes();

protected:
    void done(int r) override;

private:
    void loadPeriod(int mode);
    void storePeriod(int mode);
    void loadDate(int mode);
    bool storeDate(int mode);
    void applyUse();
    void applyType(int row);
    void run();

    TMainForm &m_form;
    RebateSchedule &m_schedule;
    QTabWidget *m_pages;
    QTabBar *m_periodTabs;
    QTabBar *m_dateTabs;
    QCheckBox *m_use;
    std::array<PeriodRow, 5> m_periodRows{};
    std::array<DateRow, 3> m_dateRows{};
    int m_periodShown = 0;
    int m_dateShown = 1;
    bool m_loading = false;
};

} // namespace itemdesk
