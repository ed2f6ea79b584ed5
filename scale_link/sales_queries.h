#pragma once
// The queries of the sales detail report forms: the column set of each form, the filter check,
// the statement with its bound parameters, and a table model that steps through the result as
// the view asks for rows, so a million sales open at once. What the user types only ever goes
// to the database as a parameter value.
#include "core/sqlite_db.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tmk5824 {

enum class SalesReportForm { Detail, Dalvey, ZuduzivedDetail, GstTotal };

// The form's name: its section in GrdFieldcfg.cfg and in the language file.
QString salesReportFormName(SalesReportForm form);

// What a column's footer and group rows show.
enum class ColumnSum { None, Sum, Count };

struct ReportColumn {
    QString field;        // result column name
    QString name;         // the grid column's name (the key of its visibility)
    QString caption;
    QString format;       // "0.000", "0.00;-0.00", "YYYY-MM-DD HH:MM" ...; empty: as stored
    bool visible = true;  // as the form sets it
    bool fixed = false;   // tag -9999: never read, written or offered
    ColumnSum sum = ColumnSum::None;
    QString sumFormat;    // the footer's format; empty: the grid's default (the sum as computed)
    QString band;         // "GST" for the third band of the ZUDUZIVED detail form
    bool leftBand = false; // in the band fixed on the left (the sale's number and scale)
};
QList<ReportColumn> reportColumns(SalesReportForm form);

// A value as the column's format shows it ("0.00;-0.00", "0.00;-,0.00" with the thousands
// of negative amounts separated, "0.000", "YYYY-MM-DD HH:MM:SS" ...); an empty format shows
// the value as it is stored.
QString formatReportValue(const QVariant &value, const QString &format);

// The DALVEY selection of the "date type" box.
enum class WeightCheck { All, WeightError, Normal };

struct SalesQueryFilter {
    QDateTime from;
    QDateTime to;          // included
    QString scale;         // part of the scale address; '%' and '_' keep their pattern meaning
    QString pluName;       // part of the name
    QString lfStart;       // both filled: an LF code range
    QString lfEnd;
    int lfcodeLen = 6;     // [PLU] LfcodeLen: the largest LF code is that many nines
    WeightCheck check = WeightCheck::All;
};

struct BoundQuery {
    QString sql;
    QVariantList params;
};

// An empty text when the filter can be run, otherwise what is wrong with it. A start after
// the end (of the time or the LF code range) is no error: it finds nothing.
QString checkSalesFilter(SalesReportForm form, const SalesQueryFilter &filter);
// The form's statement; the filter must have passed checkSalesFilter(). With `idsOnly` it
// selects only the row ids of the same rows, in the same order.
BoundQuery buildSalesQuery(SalesReportForm form, const SalesQueryFilter &filter, bool idsOnly = false);
// The form's columns of one row by its id (one parameter).
QString buildRowByIdQuery(SalesReportForm form);
// The footer sums of the same rows: one value per column (null for columns without a sum).
BoundQuery buildFooterQuery(SalesReportForm form, const SalesQueryFilter &filter);
// An empty text when the database holds the tables and columns the form reads (an older
// file lacks the later columns until the program's start-up has upgraded it).
QString checkSalesLayout(tmk::SqliteDb &db, SalesReportForm form);

// DALVEY: a sale is abnormal when it has no standard weight or weighs outside its tolerance
// (missing values count 0).
bool isAbnormalWeight(const QVariant &weight, const QVariant &packWeight, const QVariant &errorWeight);

// The result rows of a report query. "Find" reads the ids of the rows and the footer; the rows
// themselves are read by id in steps as the view scrolls (canFetchMore / fetchMore). No
// statement stays open between steps, so an open report never holds the database against
// the sales upload. The database must outlive the model.
class SalesQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RawRole = Qt::UserRole + 1;        // the stored value
    static constexpr int AbnormalRole = Qt::UserRole + 2;   // DALVEY: the row is abnormal

    SalesQueryModel(tmk::SqliteDb &db, SalesReportForm form, QObject *parent = nullptr);
    ~SalesQueryModel() override;

    SalesReportForm form() const { return m_form; }
    const QList<ReportColumn> &columns() const { return m_columns; }
    int columnOf(const QString &field) const;

    // Runs the form's query; false with the message when the filter, the layout or the
    // database refuses it (the model is then empty). A database error while reading rows
    // later ends the reading; lastError() tells it.
    bool run(const SalesQueryFilter &filter, QString *error);
    void clear();
    // Reads every remaining row.
    void fetchAll();
    // Footer values of the whole result, one per column (null where nothing is summed).
    const QVariantList &footer() const { return m_footer; }
    // All rows of the result, read or not.
    int resultSize() const { return int(m_ids.size()); }
    QString lastError() const { return m_lastError; }
    // DALVEY: the texts of the Status column (LangStr sAbnormal and sNormal).
    void setStatusTexts(const QString &abnormal, const QString &normal);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column's caption (the form's translation sets them).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    void readRows(int count);
    QVariantList readRow(qint64 id);

    tmk::SqliteDb &m_db;
    SalesReportForm m_form;
    QList<ReportColumn> m_columns;
    std::optional<tmk::SqlStatement> m_byId;   // prepared, reset after each row
    QList<qint64> m_ids;                       // every row of the result
    QList<QVariantList> m_rows;                // the first rows, read so far
    QVariantList m_footer;
    QString m_lastError;
    QString m_abnormalText = QStringLiteral("Abnormal"), m_normalText = QStringLiteral("Normal");
    int m_weightCol = -1, m_packCol = -1, m_errorCol = -1, m_statusCol = -1;
};

} // namespace tmk5824
