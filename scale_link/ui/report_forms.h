#pragma once
// The sales report windows: the four detail report forms (default, DALVEY, ZUDUZIVED detail
// and the ZUDUZIVED GST total), the field settings dialog of their grids and the condition
// panel of the text sale report. The rows come from SalesQueryModel through the grouping
// model; the forms hold only wiring. Dialogs that ask the user go through hooks so tests
// can answer them.
#include "scale_link/report_grouping.h"
#include "scale_link/sale_reports.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimeEdit;
class QTreeView;

namespace tmk {
class LanguageFile;
class TDM;
}

namespace tmk5824 {

// "Field display settings": a check list of the grid's offered columns.
class TFrmGridFieldSet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListFontSize = 17;
    TFrmGridFieldSet(const QString &configPath, QWidget *parent = nullptr);
    // The configured user-interface font for the dialog; the check list keeps its size.
    void applyFormFont(const QString &programDir);
    // Lists the offered columns of `columns` (which the dialog changes on Save).
    void Fill(const QString &section, QList<ReportColumn> *columns);
    // Takes the check marks into the columns and writes them to the file.
    bool Save();
    QListWidget *list() const { return m_list; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *closeButton() const { return m_close; }

private:
    void setListFont();
    QString m_configPath;
    QString m_section;
    QList<ReportColumn> *m_columns = nullptr;
    QList<int> m_offered;
    QListWidget *m_list;
    QPushButton *m_ok, *m_close;
};

struct ReportFormHooks {
    std::function<void(const QString &)> error;
    // The export file and the index of the chosen filter entry; empty on Cancel.
    std::function<QString(const QString &filter, int *filterIndex)> askExportFile;
    // Runs the field dialog (default: exec()).
    std::function<int(TFrmGridFieldSet &)> runFieldDialog;
};

// Drops a grid column (by model column) on a form's group area, as dragging its header there
// does; returns the column the form then groups by (-1 for none).
int dropColumnOnGroupArea(QComboBox *area, int column);

class TSalesReportForm : public QDialog {
    Q_OBJECT
public:
    TSalesReportForm(SalesReportForm form, const QString &programDir, const tmk::LanguageFile *language = nullptr,
                     ReportFormHooks hooks = {}, QWidget *parent = nullptr);
    ~TSalesReportForm() override;

    SalesReportForm form() const { return m_form; }
    QString sectionName() const { return salesReportFormName(m_form); }

    // The buttons' work: "Find", "Export", "Field settings".
    bool Find();
    bool Export();
    void FieldSettings();

    // For tests and the export: the models, the grid and the filter controls.
    SalesQueryModel &queryModel() { return *m_query; }
    ReportGroupingModel &groupingModel() { return m_grouping; }
    // The scrolling band of the grid; the band fixed on the left and the row indicator are
    // views of their own over the same rows, scrolled and selected together with it.
    QTreeView *grid() const { return m_grid; }
    QTreeView *fixedBand() const { return m_fixed; }
    QTreeView *rowIndicator() const { return m_indicator; }
    // The band captions over the scrolling columns ("" and, in the ZUDUZIVED detail form, "GST").
    QHeaderView *bandHeader() const { return m_bandHeader; }
    // The columns the rows are grouped by, outermost first.
    QList<int> groupColumns() const { return m_grouping.groupColumns(); }
    const QList<ReportColumn> &columns() const { return m_columns; }
    QStringList footerTexts() const;
    void setRange(const QDateTime &from, const QDateTime &to);
    // [PLU] LfcodeLen: the LF code range takes codes up to that many nines.
    void setLfcodeLen(int digits) { m_lfcodeLen = digits; }
    QLineEdit *scaleEdit() const { return m_scale; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *lfStartEdit() const { return m_lfStart; }
    QLineEdit *lfEndEdit() const { return m_lfEnd; }
    QComboBox *dataTypeBox() const { return m_dataType; }
    QComboBox *groupBox() const { return m_groupBy; }

private:
    void applyVisibility();
    void refreshFooter();
    // Widths of the fixed band and of the band captions after a column changed.
    void layoutBands();
    QList<int> visibleColumns() const;
    SalesQueryFilter filter() const;

    SalesReportForm m_form;
    QString m_programDir;
    const tmk::LanguageFile *m_language = nullptr;   // the field dialog is translated from it
    ReportFormHooks m_hooks;
    std::unique_ptr<tmk::TDM> m_dm;
    QList<ReportColumn> m_columns;
    std::unique_ptr<SalesQueryModel> m_query;
    ReportGroupingModel m_grouping;
    QDateEdit *m_date1, *m_date2;
    QTimeEdit *m_time1, *m_time2;
    QLineEdit *m_scale = nullptr, *m_name = nullptr, *m_lfStart = nullptr, *m_lfEnd = nullptr;
    int m_lfcodeLen = 6;
    QComboBox *m_dataType = nullptr;
    QComboBox *m_groupBy;
    QLabel *m_groupChain = nullptr;
    QTreeView *m_grid = nullptr;
    QTreeView *m_fixed = nullptr;
    QTreeView *m_indicator = nullptr;
    QHeaderView *m_bandHeader = nullptr;
    QHeaderView *m_fixedBandHeader = nullptr;
    QStandardItemModel *m_bandModel = nullptr;
    QStandardItemModel *m_fixedBandModel = nullptr;
    QList<QString> m_bands;       // the scrolling bands' captions, in column order
    QTableView *m_footer = nullptr;
    QTableView *m_fixedFooter = nullptr;
    QStandardItemModel *m_footerModel;
};

// The condition panel of "Sale report": time range, one scale and an LF code range. It keeps
// the user's last choice while the program runs.
class TConditionPanel : public QDialog {
    Q_OBJECT
public:
    explicit TConditionPanel(QWidget *parent = nullptr);
    SaleReportFilter filter() const;
    SaleReportCaptions captions() const;   // title and clerk text are the caller's
    QLineEdit *scaleEdit() const { return m_scale; }
    QLineEdit *lfStartEdit() const { return m_lf1; }
    QLineEdit *lfEndEdit() const { return m_lf2; }
    void setRange(const QDateTime &from, const QDateTime &to);
    QPushButton *okButton() const { return m_ok; }

private:
    QLabel *m_fromLbl, *m_toLbl, *m_lfLbl;
    QDateEdit *m_date1, *m_date2;
    QTimeEdit *m_time1, *m_time2;
    QLineEdit *m_scale, *m_lf1, *m_lf2;
    QPushButton *m_ok;
};

} // namespace tmk5824
