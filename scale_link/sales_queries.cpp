/*
 * Builds the SQL for the sales report grids and serves their rows to a Qt view page by page.
 * reportColumns() fixes each form's columns, and that one order drives the SELECT list, the footer
 * sums and the model's column indices, so a result value's position is its column's index.
 * SalesQueryModel::run() checks the filter and the table layout, reads the footer totals and the
 * IDs of all matching rows at once, then prepares a statement that reads one row by ID. Rows are
 * then read in steps of kFetchStep through fetchMore(), and formatReportValue() shows each value
 * in its column's format.
 */
#include "sales_queries.h"

#include "core/data_module.h"
#include "core/plu_import.h"

#include <QColor>
#include <QSet>

#include <algorithm>

using tmk::DbError;
using tmk::SqliteDb;

namespace tmk5824 {

namespace {

// Rows read per fetchMore() step, and on the first read after a search.
constexpr int kFetchStep = 256;
const QString kGridPrefix = QStringLiteral("cxGrid1DBBandedTableView1");

// The sum kind and band keep the ReportColumn defaults; sum() and the GST loop set them
// afterwards.
ReportColumn col(const char *field, const char *caption, bool visible = true, const char *format = "")
{
    ReportColumn c;
    c.field = QString::fromLatin1(field);
    // The grid names two columns after their meaning rather than their field; the language
    // file and GrdFieldcfg.cfg know them by those names.
    QString component = c.field;
    if (component == QLatin1String("UnitName"))
        component = QStringLiteral("WeightUnit");
    else if (component == QLatin1String("OnlineTime"))
        component = QStringLiteral("DailyTime");
    c.name = kGridPrefix + component;
    c.caption = QString::fromUtf8(caption);
    c.visible = visible;
    c.format = QString::fromLatin1(format);
    return c;
}

ReportColumn fixedHidden(const char *field, const char *caption, const char *format = "")
{
    ReportColumn c = col(field, caption, false, format);
    c.fixed = true;
    return c;
}

// Returns a reference to the temporary it was given, so the result must be copied within the same
// expression, as each c << sum(...) here does.
ReportColumn &sum(ReportColumn &&c, ColumnSum kind = ColumnSum::Sum, const char *format = "")
{
    c.sum = kind;
    c.sumFormat = QString::fromLatin1(format);
    return c;
}

// The SQL of a result column. Fields come from the column tables above, never from input.
QString expressionOf(SalesReportForm form, const QString &field)
{
    // The GST total form reads SalesMaster alone as m; the other forms read Sales as s, joined
    // with WeighUnitTable as w.
    if (form == SalesReportForm::GstTotal) {
        if (field == QLatin1String("AfterTaxAmount"))
            return QStringLiteral("(ifnull(m.CGSTMoney, 0) + ifnull(m.SGSTMoney, 0) + m.TotalMoney)");
        if (field == QLatin1String("PayMoney"))
            return QStringLiteral("(ifnull(m.CGSTMoney, 0) + ifnull(m.SGSTMoney, 0) + m.TotalMoney + m.RoundingMoney)");
        return QStringLiteral("m.\"%1\"").arg(field);
    }
    if (field == QLatin1String("UnitName"))
        return QStringLiteral("w.UnitName");
    // Status is 1 when there is no standard weight or the weight leaves pack ± tolerance; e.g.
    // pack 1.000, tolerance 0.020 and weight 1.025 give 1, since 1.025 > 1.020. isAbnormalWeight()
    // applies the same rule to rows already read.
    if (field == QLatin1String("Status"))
        return QStringLiteral("(CASE WHEN ifnull(s.PackWeight, 0) = 0 OR ifnull(s.Weight, 0) > ifnull(s.PackWeight, 0) + "
                              "ifnull(s.ErrorWeight, 0) OR ifnull(s.Weight, 0) < ifnull(s.PackWeight, 0) - "
                              "ifnull(s.ErrorWeight, 0) THEN 1 ELSE 0 END)");
    return QStringLiteral("s.\"%1\"").arg(field);
}

// An LF range applies only when both ends are filled; one end alone is ignored, both here and in
// checkSalesFilter().
bool lfFilled(const SalesQueryFilter &f) { return !f.lfStart.trimmed().isEmpty() && !f.lfEnd.trimmed().isEmpty(); }

QString timeText(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Surrounds the trimmed text with %, so LIKE matches any value that contains it.
QString likeText(const QString &s) { return u'%' + s.trimmed() + u'%'; }

} // namespace

QString salesReportFormName(SalesReportForm form)
{
    switch (form) {
    case SalesReportForm::Detail: return QStringLiteral("FrmSaleDetailReport");
    case SalesReportForm::Dalvey: return QStringLiteral("FrmDalveySaleDetailReportForm");
    case SalesReportForm::ZuduzivedDetail: return QStringLiteral("FrmZuduzivedSaleDetailReport");
    case SalesReportForm::GstTotal: return QStringLiteral("FrmZuduzivedSaleGSTTotalReport");
    }
    // A value outside the four forms gives an empty name.
    return {};
}

// The order here is the order of the SELECT list, the footer values and the model's columns, so
// inserting a column shifts all three together.
QList<ReportColumn> reportColumns(SalesReportForm form)
{
    QList<ReportColumn> c;
    switch (form) {
    case SalesReportForm::Detail:
        c << col("ID", "NO.", false) << sum(col("ScaleId", "Scale IP"), ColumnSum::Count)
          << fixedHidden("User", "") << col("Lfcode", "Lfcode") << col("PluName", "PlU Name")
          << col("UnitPrice", "Unit Price") << col("UnitName", "Unit") << sum(col("Weight", "Weight"), ColumnSum::Sum, "0.000")
          << sum(col("TotalPrice", "Total Price")) << col("Saletime", "Saletime", true, "YYYY-MM-DD HH:MM")
          << col("OnlineTime", "Daily time", false, "YYYY-MM-DD HH:MM") << col("rebate", "Rebate(%)")
          << sum(col("quantity", "Quantity"), ColumnSum::Sum, "0") << col("Clerk", "Clerk");
        break;
    case SalesReportForm::Dalvey:
        c << col("SerialNum", "Serial No.") << col("ID", "NO.", false) << sum(col("ScaleId", "Scale IP"), ColumnSum::Count)
          << fixedHidden("User", "") << col("Lfcode", "Lfcode") << col("PluName", "PlU Name")
          << col("UnitPrice", "Unit Price", false) << col("UnitName", "Unit")
          << sum(col("Weight", "Actual weight", true, "0.000"), ColumnSum::Sum, "0.000")
          << sum(col("TotalPrice", "Total Price", false, "0.00"), ColumnSum::Sum, "0.00")
          << col("Saletime", "Saletime", true, "YYYY-MM-DD HH:MM:SS")
          << fixedHidden("OnlineTime", "Daily time", "YYYY-MM-DD HH:MM:SS") << fixedHidden("rebate", "Rebate(%)")
          << sum(col("quantity", "Quantity", false), ColumnSum::Sum, "0.000") << fixedHidden("Clerk", "Clerk")
          << sum(col("PackWeight", "Standard weight", true, "0.000"), ColumnSum::Sum, "0.000")
          << sum(col("ErrorWeight", "Tolerance", true, "0.000"), ColumnSum::Sum, "0.000")
          << col("Status", "Status", false);
        break;
    case SalesReportForm::ZuduzivedDetail: {
        const char *money = "0.00;-0.00";
        c << col("ID", "NO.", false) << sum(col("ScaleId", "Scale IP"), ColumnSum::Count) << fixedHidden("User", "")
          << col("Lfcode", "Lfcode") << col("PluName", "PlU Name") << col("TickNo", "Ticket number")
          << col("UnitPrice", "Unit Price", true, money) << col("UnitName", "Unit")
          << sum(col("Weight", "Weight", true, "0.000;-0.000"), ColumnSum::Sum, "0.000")
          << sum(col("TotalPrice", "Total Price", true, money)) << col("Saletime", "Saletime")
          << col("rebate", "Rebate(%)") << sum(col("quantity", "Quantity", true, money), ColumnSum::Sum, "0")
          << col("Clerk", "Clerk", true, money);
        // The four GST columns share the "GST" band. The two amounts get captions such as "CGST
        // Money" and a summed footer; the two rates get captions such as "CGST%" and no footer.
        for (const char *f : {"CGST", "CGSTMoney", "SGST", "SGSTMoney"}) {
            const QString name = QString::fromLatin1(f);
            const QString caption = name.endsWith(QLatin1String("Money")) ? name.left(4) + QStringLiteral(" Money") : name + u'%';
            ReportColumn g = col(f, "", true, money);
            g.caption = caption;
            g.band = QStringLiteral("GST");
            if (name.endsWith(QLatin1String("Money"))) {
                g.sum = ColumnSum::Sum;
                g.sumFormat = QStringLiteral("0.00");
            }
            c << g;
        }
        break;
    }
    case SalesReportForm::GstTotal: {
        // Only the negative section has a comma, so negative amounts are grouped by thousands,
        // e.g. -1234.5 shows as -1,234.50, while 1234.5 shows as 1234.50.
        const char *money = "0.00;-,0.00";
        c << col("ID", "ID", false) << sum(col("ScaleIp", "Scale IP"), ColumnSum::Count) << col("TickNo", "Ticket number")
          << col("Saletime", "Sale time") << sum(col("CGSTMoney", "CGST Money", true, money), ColumnSum::Sum, "0.00")
          << sum(col("SGSTMoney", "SGST Money", true, money), ColumnSum::Sum, "0.00")
          << sum(col("TotalMoney", "Pre-tax amount", true, money))
          << sum(col("AfterTaxAmount", "After-tax amount", true, money), ColumnSum::Sum, "0.00")
          << sum(col("RoundingMoney", "Rounding amount", true, money), ColumnSum::Sum, "0.00")
          << col("Weight", "Weight", true, "0.000;-,0.000")
          << sum(col("PayMoney", "Payment amount", true, money), ColumnSum::Sum, "0.00");
        break;
    }
    }
    // The band fixed on the left: the columns up to the scale's address; the rest scroll.
    for (ReportColumn &r : c) {
        r.leftBand = true;
        if (r.field == QLatin1String("ScaleId") || r.field == QLatin1String("ScaleIp"))
            break;
    }
    return c;
}

namespace {

// One section of a number format: literal text around the digits, the decimals, and whether
// the thousands are separated (a "," anywhere in the section).
QString formatSection(double v, const QString &section)
{
    // The characters 0, #, point and comma make up the number; other text before or after them is
    // kept literally around it.
    const auto placeholder = [](QChar c) { return c == u'0' || c == u'#' || c == u'.' || c == u','; };
    qsizetype first = 0;
    while (first < section.size() && !placeholder(section[first]))
        ++first;
    qsizetype last = section.size();
    while (last > first && !placeholder(section[last - 1]))
        --last;
    const QString digits = section.mid(first, last - first);
    const qsizetype dot = digits.indexOf(u'.');
    // The decimals are the placeholders after the point, commas excluded, e.g. "0.000" gives 3 and
    // "#,##0.00" gives 2.
    const int decimals = dot < 0 ? 0 : int(digits.size() - dot - 1 - digits.mid(dot + 1).count(u','));
    QString text = QString::number(v, 'f', decimals);
    if (digits.contains(u',')) {
        const qsizetype point = text.indexOf(u'.');
        // Commas go in every three digits left of the point, stopping before a leading minus; e.g.
        // 1234567.5 with ",0.0" gives 1,234,567.5.
        qsizetype at = (point < 0 ? text.size() : point) - 3;
        const qsizetype stop = text.startsWith(u'-') ? 1 : 0;
        for (; at > stop; at -= 3)
            text.insert(at, u',');
    }
    QString prefix = section.left(first);
    QString suffix = section.mid(last);
    // Commas in the literal text are dropped, so "-,0.00" gives the prefix "-".
    return prefix.remove(u',') + text + suffix.remove(u',');
}

} // namespace

QString formatReportValue(const QVariant &value, const QString &format)
{
    // A NULL database value, or a cell of an empty padded row, shows as empty text.
    if (value.isNull() || !value.isValid())
        return QString();
    if (format.isEmpty()) {
        if (value.typeId() == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', 15);
        return value.toString();
    }
    // E.g. "YYYY-MM-DD HH:MM" keeps 16 characters and so drops the seconds.
    if (format.startsWith(QLatin1String("YYYY"))) {
        // Times are stored as "yyyy-mm-dd hh:mm:ss"; the format keeps its length of them.
        return value.toString().left(format.size());
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    // A value that is not a number is shown as its text, unformatted.
    if (!ok)
        return value.toString();
    // "positive;negative": a negative amount takes the second section, which carries its own
    // sign. An amount that rounds to zero shows as zero, never "-0.00".
    const QString positive = format.section(u';', 0, 0);
    const QString negative = format.section(u';', 1, 1);
    QString text = formatSection(v, positive);
    if (v < 0) {
        const QString shown = formatSection(-v, positive);
        // E.g. -0.001 with "0.00" shows no digit from 1 to 9, so it is formatted from 0 as 0.00.
        if (std::none_of(shown.cbegin(), shown.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
            return formatSection(0, positive);
    }
    // Without a second section, a negative value keeps the minus that QString::number writes, e.g.
    // -5 with "0.00" gives -5.00.
    if (v < 0 && !negative.isEmpty())
        text = formatSection(-v, negative);
    return text;
}

QString checkSalesFilter(SalesReportForm form, const SalesQueryFilter &f)
{
    // Both times are required. The LF ends are checked only for the two detail forms, the only
    // forms whose query filters by LF code.
    if (!f.from.isValid() || !f.to.isValid())
        return QStringLiteral("The time range is not a valid date and time.");
    if (form == SalesReportForm::Detail || form == SalesReportForm::ZuduzivedDetail) {
        if (lfFilled(f)) {
            const qint64 largest = tmk::largestLfCode(f.lfcodeLen);
            for (const QString &t : {f.lfStart.trimmed(), f.lfEnd.trimmed()}) {
                bool ok = false;
                const qint64 v = t.toLongLong(&ok);
                // toLongLong() accepts a sign, so "+5" or "-0" are refused separately. A start
                // above the end passes this check and simply matches no rows.
                if (!ok || v < 0 || v > largest || t.contains(u'+') || t.contains(u'-'))
                    return QStringLiteral("An LF code must be a number from 0 to %1.").arg(largest);
            }
        }
    }
    return QString();
}

namespace {
QString selectList(SalesReportForm form)
{
    QStringList select;
    for (const ReportColumn &c : reportColumns(form))
        select << expressionOf(form, c.field) + QStringLiteral(" AS \"%1\"").arg(c.field);
    return select.join(u',');
}
} // namespace

QString buildRowByIdQuery(SalesReportForm form)
{
    if (form == SalesReportForm::GstTotal)
        return QStringLiteral("SELECT %1 FROM SalesMaster m WHERE m.ID = ?").arg(selectList(form));
    // The LEFT JOIN keeps a sale whose unit has no entry in WeighUnitTable; its UnitName comes
    // back NULL.
    return QStringLiteral("SELECT %1 FROM Sales s LEFT JOIN WeighUnitTable w ON s.WeightUnit = w.UnitId WHERE s.ID = ?")
        .arg(selectList(form));
}

BoundQuery buildSalesQuery(SalesReportForm form, const SalesQueryFilter &f, bool idsOnly)
{
    // With idsOnly the query returns only the IDs, under the same conditions and parameters.
    const QString select = idsOnly ? (form == SalesReportForm::GstTotal ? QStringLiteral("m.ID") : QStringLiteral("s.ID"))
                                   : selectList(form);
    BoundQuery q;
    // The parameters follow the order of the ? marks: the two times first, then scale, PLU name
    // and LF ends, as their conditions are appended.
    q.params << timeText(f.from) << timeText(f.to);
    if (form == SalesReportForm::GstTotal) {
        // Times are compared as "yyyy-MM-dd HH:mm:ss" text, both ends included.
        q.sql = QStringLiteral("SELECT %1 FROM SalesMaster m WHERE m.Saletime >= ? AND m.Saletime <= ?").arg(select);
        if (!f.scale.trimmed().isEmpty()) {
            q.sql += QStringLiteral(" AND m.ScaleIp LIKE ?");
            q.params << likeText(f.scale);
        }
        return q;
    }
    q.sql = QStringLiteral("SELECT %1 FROM Sales s LEFT JOIN WeighUnitTable w ON s.WeightUnit = w.UnitId "
                           "WHERE s.Saletime >= ? AND s.Saletime <= ?").arg(select);
    // The Dalvey form filters by time and weight check only; scale, PLU name and LF range are not
    // applied, and a check other than the two below adds no condition.
    if (form == SalesReportForm::Dalvey) {
        // Missing weights count 0, as the Status column and the red rows count them, so each
        // sale is listed under exactly one of the two choices.
        const QString pack = QStringLiteral("ifnull(s.PackWeight, 0)"), err = QStringLiteral("ifnull(s.ErrorWeight, 0)"),
                      weight = QStringLiteral("ifnull(s.Weight, 0)");
        if (f.check == WeightCheck::WeightError)
            q.sql += QStringLiteral(" AND (%1 = 0 OR %3 > %1 + %2 OR %3 < %1 - %2)").arg(pack, err, weight);
        else if (f.check == WeightCheck::Normal)
            q.sql += QStringLiteral(" AND %1 <> 0 AND %3 >= %1 - %2 AND %3 <= %1 + %2").arg(pack, err, weight);
        return q;
    }
    if (!f.scale.trimmed().isEmpty()) {
        q.sql += QStringLiteral(" AND s.ScaleId LIKE ?");
        q.params << likeText(f.scale);
    }
    if (!f.pluName.trimmed().isEmpty()) {
        q.sql += QStringLiteral(" AND s.PluName LIKE ?");
        q.params << likeText(f.pluName);
    }
    if (lfFilled(f)) {
        q.sql += QStringLiteral(" AND s.Lfcode >= ? AND s.Lfcode <= ?");
        // Both ends bind as integers; when run() builds this query, checkSalesFilter() has already
        // refused ends that are not numbers for these forms.
        q.params << f.lfStart.trimmed().toLongLong() << f.lfEnd.trimmed().toLongLong();
    }
    return q;
}

BoundQuery buildFooterQuery(SalesReportForm form, const SalesQueryFilter &filter)
{
    // The footer runs over exactly the rows the grid lists, with the same parameters.
    BoundQuery inner = buildSalesQuery(form, filter);
    QStringList sums;
    for (const ReportColumn &c : reportColumns(form)) {
        // total() gives 0.0 over no rows where sum() would give NULL, and count() counts non-NULL
        // values. One value per column keeps the footer's positions equal to the column indices.
        if (c.sum == ColumnSum::Sum)
            sums << QStringLiteral("total(\"%1\")").arg(c.field);
        else if (c.sum == ColumnSum::Count)
            sums << QStringLiteral("count(\"%1\")").arg(c.field);
        else
            sums << QStringLiteral("NULL");
    }
    inner.sql = QStringLiteral("SELECT %1 FROM (%2)").arg(sums.join(u','), inner.sql);
    return inner;
}

QString checkSalesLayout(SqliteDb &db, SalesReportForm form)
{
    const bool master = form == SalesReportForm::GstTotal;
    const QString table = master ? QStringLiteral("SalesMaster") : QStringLiteral("Sales");
    QSet<QString> have;
    auto st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    st.bind(1, table);
    while (st.next())
        have.insert(st.text(0).toLower());
    if (have.isEmpty())
        return QStringLiteral("The sales database holds no table %1.").arg(table);
    QStringList missing;
    for (const ReportColumn &c : reportColumns(form)) {
        const QString f = c.field.toLower();
        // These four are computed in expressionOf() and are not table columns.
        if (f == QLatin1String("unitname") || f == QLatin1String("status") || f == QLatin1String("aftertaxamount")
            || f == QLatin1String("paymoney"))
            continue;
        if (!have.contains(f))
            missing << c.field;
    }
    // The detail forms join WeighUnitTable, so it must exist as well.
    if (!master && !tmk::tableExists(db, QStringLiteral("WeighUnitTable")))
        missing << QStringLiteral("WeighUnitTable");
    if (!missing.isEmpty())
        return QStringLiteral("The sales database has an older layout without %1; start the program again to "
                              "upgrade it.").arg(missing.join(QStringLiteral(", ")));
    return QString();
}

bool isAbnormalWeight(const QVariant &weight, const QVariant &packWeight, const QVariant &errorWeight)
{
    const double w = weight.toDouble(), p = packWeight.toDouble(), e = errorWeight.toDouble();
    return p == 0 || w > p + e || w < p - e;
}

// --- model ------------------------------------------------------------------------------------

SalesQueryModel::SalesQueryModel(SqliteDb &db, SalesReportForm form, QObject *parent)
    : QAbstractTableModel(parent), m_db(db), m_form(form), m_columns(reportColumns(form))
{
    // Positions are looked up once. Pack, tolerance and status are set only for the Dalvey form,
    // the only form whose rows data() tests for weight.
    m_weightCol = columnOf(QStringLiteral("Weight"));
    if (form == SalesReportForm::Dalvey) {
        m_packCol = columnOf(QStringLiteral("PackWeight"));
        m_errorCol = columnOf(QStringLiteral("ErrorWeight"));
        m_statusCol = columnOf(QStringLiteral("Status"));
    }
}

SalesQueryModel::~SalesQueryModel() = default;

int SalesQueryModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field)
            return i;
    return -1;
}

void SalesQueryModel::setStatusTexts(const QString &abnormal, const QString &normal)
{
    m_abnormalText = abnormal;
    m_normalText = normal;
}

void SalesQueryModel::clear()
{
    beginResetModel();
    // Dropping the statement makes canFetchMore() false until the next successful run().
    m_byId.reset();
    m_ids.clear();
    m_rows.clear();
    m_footer.clear();
    m_lastError.clear();
    endResetModel();
}

bool SalesQueryModel::run(const SalesQueryFilter &filter, QString *error)
{
    // The view is emptied before any check, so a failed search leaves an empty grid.
    clear();
    QString message = checkSalesFilter(m_form, filter);
    try {
        if (message.isEmpty())
            message = checkSalesLayout(m_db, m_form);
        if (message.isEmpty()) {
            // The footer and the IDs each use a statement that lives only within its braces,
            // before the by-ID statement is prepared.
            const BoundQuery foot = buildFooterQuery(m_form, filter);
            QVariantList footer;
            {
                auto fs = m_db.prepare(foot.sql);
                fs.bindAll(foot.params);
                if (fs.next())
                    for (int i = 0; i < fs.columnCount(); ++i)
                        footer << fs.value(i);
            }
            // All matching IDs are read now and their rows later, so the row count and the footer
            // are those of the moment of the search.
            QList<qint64> ids;
            {
                const BoundQuery q = buildSalesQuery(m_form, filter, true);
                auto st = m_db.prepare(q.sql);
                st.bindAll(q.params);
                while (st.next())
                    ids << st.int64(0);
            }
            m_byId.emplace(m_db.prepare(buildRowByIdQuery(m_form)));
            beginResetModel();
            m_footer = footer;
            m_ids = std::move(ids);
            // The first step is read inside the reset, so the view's first rowCount() already sees
            // up to kFetchStep rows.
            readRows(kFetchStep);
            endResetModel();
            return true;
        }
    } catch (const DbError &e) {
        message = e.message();
        beginResetModel();
        m_byId.reset();
        m_ids.clear();
        m_rows.clear();
        m_footer.clear();
        endResetModel();
    }
    if (error)
        *error = message;
    return false;
}

QVariantList SalesQueryModel::readRow(qint64 id)
{
    QVariantList row;
    // The select order equals the m_columns order, so value(c) is column c.
    m_byId->bindInt(1, id);
    if (m_byId->next()) {
        row.reserve(m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            row << m_byId->value(c);
    } else {
        // Deleted since "Find" (the purge): an empty row keeps the count.
        for (int c = 0; c < m_columns.size(); ++c)
            row << QVariant();
    }
    // Reset so the same statement can be bound to the next ID.
    m_byId->reset();
    return row;
}

void SalesQueryModel::readRows(int count)
{
    // Before a successful run() there is no statement, and nothing is read.
    if (!m_byId)
        return;
    const qsizetype start = m_rows.size();
    try {
        // One read lock for the step, given back before the view gets the rows.
        std::optional<tmk::Transaction> t;
        // A transaction is opened only when none is running, and it ends when t leaves the try
        // block.
        if (!m_db.inTransaction())
            t.emplace(m_db);
        for (int n = 0; n < count && m_rows.size() < m_ids.size(); ++n)
            m_rows << readRow(m_ids[m_rows.size()]);
    } catch (const DbError &e) {
        // The rows announced to the view come empty; reading stops.
        m_lastError = e.message();
        // Pads up to what fetchMore() has already announced with beginInsertRows(), capped at the
        // IDs held, so rowCount() matches the inserted range. Shortening m_ids then makes
        // canFetchMore() false.
        const qsizetype announced = std::min<qsizetype>(start + count, m_ids.size());
        while (m_rows.size() < announced)
            m_rows << QVariantList(m_columns.size());
        m_ids.resize(m_rows.size());
    }
}

void SalesQueryModel::fetchAll()
{
    // This also ends after a read error, because readRows() then shortens m_ids to the rows held.
    while (canFetchMore())
        fetchMore();
}

int SalesQueryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int SalesQueryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant SalesQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantList &row = m_rows[index.row()];
    const int c = index.column();
    // Only the Dalvey form tests weights; the && keeps the pack and tolerance positions unused for
    // the other forms. An empty padded row counts as abnormal, because its pack weight reads 0.
    const auto abnormal = [&] { return m_form == SalesReportForm::Dalvey && isAbnormalWeight(row[m_weightCol], row[m_packCol], row[m_errorCol]); };
    switch (role) {
    case Qt::DisplayRole:
        // The texts come from setStatusTexts(): the abnormal one for 1, the normal one for
        // anything else, an empty row included.
        if (c == m_statusCol)
            return row[c].toInt() == 1 ? m_abnormalText : m_normalText;
        return formatReportValue(row[c], m_columns[c].format);
    // Both roles give the stored value without the column's format.
    case RawRole:
    case Qt::EditRole:
        return row[c];
    case AbnormalRole:
        return abnormal();
    case Qt::BackgroundRole:
        if (abnormal())
            return QColor(Qt::red);
        return {};
    case Qt::TextAlignmentRole: {
        // Alignment follows the type of the value in the cell, not the column.
        const int t = row[c].typeId();
        if (t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant SalesQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].caption;
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

bool SalesQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    // Only the caption changes; the column's field, format and SQL stay the same.
    m_columns[section].caption = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool SalesQueryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_byId.has_value() && m_rows.size() < m_ids.size();
}

void SalesQueryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int before = int(m_rows.size());
    // The last step may be shorter than kFetchStep; canFetchMore() ensures that count is at least
    // 1.
    const int count = int(std::min<qsizetype>(kFetchStep, m_ids.size() - m_rows.size()));
    // Rows are announced before they are read; on a read error readRows() pads with empty rows, so
    // the announced count holds.
    beginInsertRows({}, before, before + count - 1);
    readRows(count);
    endInsertRows();
}

} // namespace tmk5824
