#include "scale_link/sales_store.h"

#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/mem_table_file.h"
#include "core/routines.h"
#include "core/weight_units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

using tmk::AnsiString;
using tmk::TNewAccount;

namespace tmk5824 {

namespace {

QString nameUpToZero(const AnsiString &name)
{
    const qsizetype zero = name.indexOf('\0');
    return tmk::fromAnsi(zero < 0 ? name : name.left(zero));
}

QString saleListWeight(const TNewAccount &rec)
{
    if (rec.WeightUnit >= 9 && rec.WeightUnit <= 12)
        return tmk::rtl::formatFixed(rec.Weight, 0, 0);
    return tmk::formatWeight(rec.Weight, rec.WeightUnit);
}

QString xlsPath(const QString &textPath)
{
    const QFileInfo fi(textPath);
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".xls");
}

} // namespace

SalesEdition salesEditionFor(const QString &companyId)
{
    const QString id = companyId.toUpper();
    if (id == QLatin1String("DALVEY"))
        return SalesEdition::Dalvey;
    if (id == QLatin1String("ZUDUZIVED"))
        return SalesEdition::Zuduzived;
    return SalesEdition::Default;
}

std::pair<QDate, QTime> splitDateTimeValue(double value)
{
    static const QDate epoch(1899, 12, 30);
    double days = std::floor(value);
    qint64 ms = std::llround((value - days) * 86400000.0);
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    return {epoch.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(ms))};
}

double dateTimeValue(const QDate &date, const QTime &time)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}

QString dateTimeText(double value, int form)
{
    const auto [date, time] = splitDateTimeValue(value);
    return form == 0 ? date.toString(QStringLiteral("yyyyMMdd")) + time.toString(QStringLiteral("HHmmss"))
                     : date.toString(QStringLiteral("yyyy-MM-dd")) + time.toString(QStringLiteral(" HH:mm:ss"));
}

DeptRateTable LoadDeptRates(const QString &programDir)
{
    DeptRateTable rates;
    QByteArray bytes;
    tmk::MemTable table;
    if (!tmk::files::readAll(tmk::files::findNoCase(programDir, QStringLiteral("DB/DeptSet.db")), bytes)
        || !tmk::readMemTable(bytes, tmk::departmentFields(), table))
        return rates;
    const int id = table.fieldIndex(QStringLiteral("DeptId")), cgst = table.fieldIndex(QStringLiteral("CGST")),
              sgst = table.fieldIndex(QStringLiteral("SGST"));
    for (const QVariantList &row : table.rows)
        if (!row[id].isNull() && !rates.contains(row[id].toInt()))
            rates.insert(row[id].toInt(), DeptRates{row[cgst].toDouble(), row[sgst].toDouble()});
    return rates;
}

AnsiString SaleListHeader()
{
    const QStringList cols{QStringLiteral("ScaleId").leftJustified(14), QStringLiteral("User").leftJustified(5),
                           QStringLiteral("LF").leftJustified(7),       QStringLiteral("PluName").leftJustified(15),
                           QStringLiteral("UtPric"),  QStringLiteral("WeiUt"),  QStringLiteral("TotPric"),
                           QStringLiteral("Weight"),  QStringLiteral("SaleTime"), QStringLiteral("Rebate"),
                           QStringLiteral("LinTime"), QStringLiteral("Quanti"), QStringLiteral("Clerk")};
    return cols.join(u'\t').toLatin1();
}

AnsiString SaleListLine(const TNewAccount &rec, int form, int decimals)
{
    const qsizetype zero = rec.PluName.indexOf('\0');
    const AnsiString name = tmk::rtl::trim(zero < 0 ? rec.PluName : rec.PluName.left(zero));
    const auto num = [](qint64 v) { return QByteArray::number(v); };
    const auto money = [decimals](double v) { return tmk::rtl::formatFixed(v, 0, decimals).toLatin1(); };
    const QList<AnsiString> fields{
        rec.ScaleId,
        num(rec.User),
        num(rec.LfCode),
        name,
        money(rec.UnitPrice),
        QByteArray::number(rec.WeightUnit & 0xF, 16).toUpper(),
        money(rec.TotalPrice),
        saleListWeight(rec).toLatin1(),
        dateTimeText(rec.SaleTime, form).toLatin1(),
        num(rec.Rebate),
        dateTimeText(rec.OnlineTime, form).toLatin1(),
        num(rec.Quantity),
        num(rec.Clerk),
    };
    return fields.join('\t');
}

bool HasSaleDate(const TNewAccount &rec)
{
    return rec.SaleTime >= kFirstValidSaleTime || rec.OnlineTime >= kFirstValidSaleTime;
}

bool AppendSaleListLines(const QString &workDir, const QString &fileName, const QList<TNewAccount> &records,
                         int decimals, QString *error)
{
    const QString textPath = QDir(workDir).filePath(fileName);
    const QString paths[2] = {textPath, xlsPath(textPath)};
    const bool fresh = !QFileInfo::exists(textPath);
    for (int form = 0; form < 2; ++form) {
        QByteArray out;
        if (fresh)
            out += SaleListHeader() + "\r\n";
        for (const TNewAccount &rec : records)
            if (HasSaleDate(rec))
                out += SaleListLine(rec, form, decimals) + "\r\n";
        QFile f(paths[form]);
        // A missing twin of an existing text file is an error, as appending to it would be.
        const QIODevice::OpenMode mode = fresh ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly;
        if (!f.open(mode) || f.write(out) != out.size() || !f.flush()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(paths[form]), f.errorString());
            return false;
        }
    }
    return true;
}

bool DeleteSaleListFiles(const QString &workDir, const QString &fileName)
{
    const QString textPath = QDir(workDir).filePath(fileName);
    bool ok = true;
    for (const QString &p : {textPath, xlsPath(textPath)})
        if (QFileInfo::exists(p) && !QFile::remove(p))
            ok = false;
    return ok;
}

SalesStore::SalesStore(tmk::SqliteDb &db) : m_db(db) {}

QVariantList SalesStore::commonValues(const TNewAccount &rec, bool withOnlineTime) const
{
    return {tmk::fromAnsi(rec.ScaleId),
            rec.User,
            rec.LfCode,
            nameUpToZero(rec.PluName),
            rec.UnitPrice,
            rec.WeightUnit,
            rec.TotalPrice,
            rec.Weight,
            dateTimeText(rec.SaleTime, 1),
            withOnlineTime ? QVariant(dateTimeText(rec.OnlineTime, 1)) : QVariant(),
            rec.Rebate,
            rec.Quantity,
            rec.Clerk};
}

#define SALES_COMMON_COLUMNS \
    "ScaleId, User, Lfcode, PluName, UnitPrice, WeightUnit, TotalPrice, Weight, Saletime, OnlineTime, rebate, quantity, Clerk"

bool SalesStore::InsertSaleRecord(const TNewAccount &rec)
{
    if (!HasSaleDate(rec))
        return false;
    if (!m_insertDefault)
        m_insertDefault = m_db.prepare(QStringLiteral("INSERT INTO Sales (" SALES_COMMON_COLUMNS ") "
                                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    m_insertDefault->run(commonValues(rec, true));
    return true;
}

bool SalesStore::InsertPackSaleRecord(const TNewAccount &rec)
{
    if (rec.SaleTime < kFirstValidSaleTime)
        return false;
    if (!m_insertPack)
        m_insertPack = m_db.prepare(QStringLiteral("INSERT INTO Sales (" SALES_COMMON_COLUMNS ", PackWeight, ErrorWeight, SerialNum) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    m_insertPack->run(commonValues(rec, false) << rec.PackWeight << rec.ErrorWeight << rec.SerialNum);
    return true;
}

void SalesStore::InsertGstSaleRecord(const TNewAccount &rec, const DeptRateTable &departments)
{
    const DeptRates rates = departments.value(rec.DeptId);
    const QString ticket = TicketKey(rec);
    if (rec.LfCode == kTicketTotalLfCode) {
        if (!m_ticketWeight)
            m_ticketWeight = m_db.prepare(QStringLiteral("SELECT total(Weight) FROM Sales WHERE ScaleId = ? AND TickNo = ?"));
        m_ticketWeight->reset();
        m_ticketWeight->bindAll({tmk::fromAnsi(rec.ScaleId), ticket});
        const double weight = m_ticketWeight->next() ? m_ticketWeight->real(0) : 0.0;
        m_ticketWeight->reset();
        if (!m_insertMaster)
            m_insertMaster = m_db.prepare(QStringLiteral(
                "INSERT INTO SalesMaster (ScaleIp, TickNo, Saletime, TotalMoney, CGSTMoney, SGSTMoney, RoundingMoney, Weight) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        m_insertMaster->run({tmk::fromAnsi(rec.ScaleId), ticket, dateTimeText(rec.SaleTime, 1), rec.TotalPrice,
                             rec.CgstMoney, rec.SgstMoney, rec.GstRounding, weight});
        return;
    }
    if (!m_insertGst)
        m_insertGst = m_db.prepare(QStringLiteral(
            "INSERT INTO Sales (" SALES_COMMON_COLUMNS ", SerialNum, GstRounding, DeptId, CGST, CGSTMoney, SGST, SGSTMoney, TickNo) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    m_insertGst->run(commonValues(rec, false)
                     << rec.SerialNum << rec.GstRounding << rec.DeptId << rates.cgst
                     << tmk::RoundDecimals(2, rec.TotalPrice * rates.cgst / 100.0) << rates.sgst
                     << tmk::RoundDecimals(2, rec.TotalPrice * rates.sgst / 100.0) << ticket);
}

bool SalesStore::Store(SalesEdition edition, const TNewAccount &rec, const DeptRateTable &departments)
{
    switch (edition) {
    case SalesEdition::Dalvey:
        return InsertPackSaleRecord(rec);
    case SalesEdition::Zuduzived:
        InsertGstSaleRecord(rec, departments);
        return true;
    default:
        return InsertSaleRecord(rec);
    }
}

QString SalesStore::TicketKey(const TNewAccount &rec)
{
    return dateTimeText(rec.SaleTime, 0) + QString::number(rec.SerialNum).rightJustified(5, u'0');
}

} // namespace tmk5824
