/*
 * Writes uploaded scale sales to the database and to a pair of tab-separated sale list files, and
 * remembers which records of each scale were already stored. Day-number times, counted from
 * 1899-12-30 with the time of day as the fraction, are turned into the text of the list files and
 * the database. StoreUploadedSales is the upload path: it compares each record's fingerprint with
 * what the previous upload of the same scale kept in SalesUploadPending, passes only new records
 * to SalesStore::Store, and rewrites that kept set in the same transaction. MarkSaleList and
 * RestoreSaleList record the list files' sizes so that an append can be cut back.
 */
#include "scale_link/sales_store.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/data_module.h"
#include "core/mem_table_file.h"
#include "core/routines.h"
#include "core/weight_units.h"

#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <cmath>

using tmk::AnsiString;
using tmk::TNewAccount;

namespace tmk5824 {

namespace {

QString saleListWeight(const TNewAccount &rec)
{
    // Units 9 to 12 show the weight as a whole number; every other unit goes through formatWeight.
    if (rec.WeightUnit >= 9 && rec.WeightUnit <= 12)
        return tmk::rtl::formatFixed(rec.Weight, 0, 0);
    return tmk::formatWeight(rec.Weight, rec.WeightUnit);
}

QString xlsPath(const QString &textPath)
{
    // The twin keeps the directory and everything before the last dot, so "out/day.1.txt" becomes
    // "out/day.1.xls".
    const QFileInfo fi(textPath);
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".xls");
}

} // namespace

SalesEdition salesEditionFor(const QString &companyId)
{
    // The company id is compared without regard to case; any id other than the two named ones gets
    // the default edition.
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
    // Flooring keeps the time of day positive for values before the epoch: -0.25 gives days -1 and
    // 18:00 on 1899-12-29.
    double days = std::floor(value);
    qint64 ms = std::llround((value - days) * 86400000.0);
    // A fraction that rounds up to a full day, such as 0.9999999999, is carried into the next day
    // at 00:00:00, because QTime cannot hold 24:00.
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    return {epoch.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(ms))};
}

double dateTimeValue(const QDate &date, const QTime &time)
{
    static const QDate epoch(1899, 12, 30);
    // This is the inverse of splitDateTimeValue: 1899-12-31 06:00 gives 1 + 21600000/86400000 =
    // 1.25.
    return double(epoch.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}

QString dateTimeText(double value, int form)
{
    const auto [date, time] = splitDateTimeValue(value);
    // Form 0 is the compact text that the text list and TicketKey use; any other form is readable.
    // For example, 1.25 gives "18991231060000" or "1899-12-31 06:00:00".
    return form == 0 ? date.toString(QStringLiteral("yyyyMMdd")) + time.toString(QStringLiteral("HHmmss"))
                     : date.toString(QStringLiteral("yyyy-MM-dd")) + time.toString(QStringLiteral(" HH:mm:ss"));
}

DeptRateTable LoadDeptRates(const QString &programDir)
{
    DeptRateTable rates;
    QByteArray bytes;
    tmk::MemTable table;
    // If the department file is missing or cannot be read or parsed, the result is an empty table,
    // not an error.
    if (!tmk::files::readAll(tmk::files::findNoCase(programDir, QStringLiteral("DB/DeptSet.db")), bytes, nullptr,
                             tmk::kinds::departmentTable())
        || !tmk::readMemTable(bytes, tmk::departmentFields(), table))
        return rates;
    const int id = table.fieldIndex(QStringLiteral("DeptId")), cgst = table.fieldIndex(QStringLiteral("CGST")),
              sgst = table.fieldIndex(QStringLiteral("SGST"));
    // Rows without a DeptId are skipped, and when an id repeats, its first row is the one that
    // counts.
    for (const QVariantList &row : table.rows)
        if (!row[id].isNull() && !rates.contains(row[id].toInt()))
            rates.insert(row[id].toInt(), DeptRates{row[cgst].toDouble(), row[sgst].toDouble()});
    return rates;
}

AnsiString SaleListHeader()
{
    // Only the first four headings are padded to a width; the rest are separated by tabs alone.
    const QStringList cols{QStringLiteral("ScaleId").leftJustified(14), QStringLiteral("User").leftJustified(5),
                           QStringLiteral("LF").leftJustified(7),       QStringLiteral("PluName").leftJustified(15),
                           QStringLiteral("UtPric"),  QStringLiteral("WeiUt"),  QStringLiteral("TotPric"),
                           QStringLiteral("Weight"),  QStringLiteral("SaleTime"), QStringLiteral("Rebate"),
                           QStringLiteral("LinTime"), QStringLiteral("Quanti"), QStringLiteral("Clerk")};
    return cols.join(u'\t').toLatin1();
}

AnsiString SaleListLine(const TNewAccount &rec, int form, int decimals)
{
    // The name field is cut at its first NUL byte and then trimmed, so padding after the name
    // never reaches the line.
    const qsizetype zero = rec.PluName.indexOf('\0');
    const AnsiString name = tmk::rtl::trim(zero < 0 ? rec.PluName : rec.PluName.left(zero));
    const auto num = [](qint64 v) { return QByteArray::number(v); };
    const auto money = [decimals](double v) { return tmk::rtl::formatFixed(v, 0, decimals).toLatin1(); };
    // The order of these fields must match the headings of SaleListHeader.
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
    // A record counts when either its sale time or its online time is at or after
    // kFirstValidSaleTime.
    return rec.SaleTime >= kFirstValidSaleTime || rec.OnlineTime >= kFirstValidSaleTime;
}

bool AppendSaleListLines(const QString &workDir, const QString &fileName, const QList<TNewAccount> &records,
                         int decimals, QString *error)
{
    const QString textPath = QDir(workDir).filePath(fileName);
    const QString paths[2] = {textPath, xlsPath(textPath)};
    // Whether the pair is new is decided once, from the text file alone, before anything is
    // written. That decision sets both the header and the open mode for both files.
    const bool fresh = !QFileInfo::exists(textPath);
    // Form 0, with compact times, goes to the text file, and form 1, with readable times, goes to
    // the .xls twin. Records without a sale date are left out of both.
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
        // A failure on the text file returns before the twin is touched. A failure on the twin
        // leaves the text file already appended, which is the case MarkSaleList and
        // RestoreSaleList are for.
        if (!tmk::files::openWritable(f, mode, error))
            return false;
        if (f.write(out) != out.size() || !f.flush()) {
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
    // Both files are always tried, so a failure to remove the first one still lets the second one
    // go.
    for (const QString &p : {textPath, xlsPath(textPath)})
        if (QFileInfo::exists(p) && !QFile::remove(p))
            ok = false;
    return ok;
}

SaleListMark MarkSaleList(const QString &workDir, const QString &fileName)
{
    const QString textPath = QDir(workDir).filePath(fileName);
    const QFileInfo text(textPath), xls(xlsPath(textPath));
    // A size of -1 marks a file that did not exist, so RestoreSaleList deletes it rather than
    // resizing it.
    return {text.exists() ? text.size() : -1, xls.exists() ? xls.size() : -1};
}

bool RestoreSaleList(const QString &workDir, const QString &fileName, const SaleListMark &mark)
{
    const QString textPath = QDir(workDir).filePath(fileName);
    bool ok = true;
    // The work comes before `&& ok` in each step, so a failed first file does not stop the second
    // file from being restored.
    for (const auto &[path, size] : {std::pair{textPath, mark.text}, std::pair{xlsPath(textPath), mark.xls}}) {
        if (size < 0)
            ok = (!QFileInfo::exists(path) || QFile::remove(path)) && ok;
        else
            ok = QFile::resize(path, size) && ok;
    }
    return ok;
}

SalesStore::SalesStore(tmk::SqliteDb &db) : m_db(db) {}

namespace {

// ANSI bytes as UTF-8 text for the database (plain ASCII as it is).
QByteArray dbText(const AnsiString &ansi)
{
    // If any byte is 0x80 or above, the whole text is converted from ANSI. Pure ASCII is already
    // valid UTF-8 and is returned unchanged.
    for (char c : ansi)
        if (uchar(c) >= 0x80)
            return tmk::fromAnsi(ansi).toUtf8();
    return ansi;
}

// "yyyy-mm-dd hh:mm:ss" without a formatter, as every stored row needs two of them.
QByteArray dbDateTime(double value)
{
    const auto [date, time] = splitDateTimeValue(value);
    char buf[20];
    const auto two = [&buf](int at, int v) {
        buf[at] = char('0' + v / 10 % 10);
        buf[at + 1] = char('0' + v % 10);
    };
    const int y = date.year();
    // The year is written as two pairs of digits: 2024 becomes "20" and "24". Each value keeps
    // only its last two digits.
    two(0, y / 100);
    two(2, y % 100);
    buf[4] = '-';
    two(5, date.month());
    buf[7] = '-';
    two(8, date.day());
    buf[10] = ' ';
    two(11, time.hour());
    buf[13] = ':';
    two(14, time.minute());
    buf[16] = ':';
    two(17, time.second());
    return QByteArray(buf, 19);
}

// These 13 columns are the parameters 1 to 13 that bindCommon fills, in the same order. The
// edition-specific columns are numbered from 14 onward.
#define SALES_COMMON_COLUMNS \
    "ScaleId, User, Lfcode, PluName, UnitPrice, WeightUnit, TotalPrice, Weight, Saletime, OnlineTime, rebate, quantity, Clerk"

} // namespace

void SalesStore::bindCommon(tmk::SqlStatement &st, const TNewAccount &rec, bool withOnlineTime)
{
    // The converted scale id is cached and converted again only when a record comes from a
    // different scale.
    if (rec.ScaleId != m_scaleId) {
        m_scaleId = rec.ScaleId;
        m_scaleIdText = dbText(rec.ScaleId);
    }
    const qsizetype zero = rec.PluName.indexOf('\0');
    st.bindText(1, m_scaleIdText);
    st.bindInt(2, rec.User);
    st.bindInt(3, rec.LfCode);
    st.bindText(4, dbText(zero < 0 ? rec.PluName : rec.PluName.left(zero)));
    st.bindDouble(5, rec.UnitPrice);
    st.bindInt(6, rec.WeightUnit);
    st.bindDouble(7, rec.TotalPrice);
    st.bindDouble(8, rec.Weight);
    st.bindText(9, dbDateTime(rec.SaleTime));
    // Only the default edition stores OnlineTime; the pack and GST inserts set that column to
    // null.
    if (withOnlineTime)
        st.bindText(10, dbDateTime(rec.OnlineTime));
    else
        st.bindNull(10);
    st.bindInt(11, rec.Rebate);
    st.bindInt(12, rec.Quantity);
    st.bindInt(13, rec.Clerk);
}

bool SalesStore::InsertSaleRecord(const TNewAccount &rec)
{
    // Records without a sale date return false and write nothing. The insert is prepared on first
    // use and then reused for every record.
    if (!HasSaleDate(rec))
        return false;
    if (!m_insertDefault)
        m_insertDefault = m_db.prepare(QStringLiteral("INSERT INTO Sales (" SALES_COMMON_COLUMNS ") "
                                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bindCommon(*m_insertDefault, rec, true);
    m_insertDefault->execute();
    return true;
}

bool SalesStore::InsertPackSaleRecord(const TNewAccount &rec)
{
    // The pack edition checks only the sale time: a record that has just an online time is refused
    // here, although HasSaleDate would accept it.
    if (rec.SaleTime < kFirstValidSaleTime)
        return false;
    if (!m_insertPack)
        m_insertPack = m_db.prepare(QStringLiteral("INSERT INTO Sales (" SALES_COMMON_COLUMNS ", PackWeight, ErrorWeight, SerialNum) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bindCommon(*m_insertPack, rec, false);
    m_insertPack->bindDouble(14, rec.PackWeight);
    m_insertPack->bindDouble(15, rec.ErrorWeight);
    m_insertPack->bindInt(16, rec.SerialNum);
    m_insertPack->execute();
    return true;
}

void SalesStore::InsertGstSaleRecord(const TNewAccount &rec, const DeptRateTable &departments)
{
    // A department missing from the table gets default-constructed rates.
    const DeptRates rates = departments.value(rec.DeptId);
    const QString ticket = TicketKey(rec);
    // The record with the ticket total LF code creates a SalesMaster row instead of a Sales row.
    // Its weight is the sum of the Sales rows already stored for the same scale and ticket, so the
    // ticket's item records must be stored before its total record.
    if (rec.LfCode == kTicketTotalLfCode) {
        if (!m_ticketWeight)
            m_ticketWeight = m_db.prepare(QStringLiteral("SELECT total(Weight) FROM Sales WHERE ScaleId = ? AND TickNo = ?"));
        // The statement is reset before binding and again after reading, so it is not left
        // part-way through a result between tickets.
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
    tmk::SqlStatement &st = *m_insertGst;
    bindCommon(st, rec, false);
    st.bindInt(14, rec.SerialNum);
    st.bindDouble(15, rec.GstRounding);
    st.bindInt(16, rec.DeptId);
    st.bindDouble(17, rates.cgst);
    // Each tax amount is the line total times the rate percentage, rounded to 2 decimals: 118.00
    // at 9 gives 10.62.
    st.bindDouble(18, tmk::RoundDecimals(2, rec.TotalPrice * rates.cgst / 100.0));
    st.bindDouble(19, rates.sgst);
    st.bindDouble(20, tmk::RoundDecimals(2, rec.TotalPrice * rates.sgst / 100.0));
    st.bindText(21, ticket.toLatin1());
    st.execute();
}

bool SalesStore::Store(SalesEdition edition, const TNewAccount &rec, const DeptRateTable &departments)
{
    // The value returned says whether a Sales row was written. The GST edition always reports
    // true, including for the ticket total that goes to SalesMaster.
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

bool SalesStore::Keeps(SalesEdition edition, const TNewAccount &rec)
{
    // These rules must match what Store writes, because StoreUploadedSales uses them both to count
    // earlier sales and to choose which records to keep.
    switch (edition) {
    case SalesEdition::Dalvey: return rec.SaleTime >= kFirstValidSaleTime;
    case SalesEdition::Zuduzived: return true;
    default: return HasSaleDate(rec);
    }
}

QString SalesStore::TicketKey(const TNewAccount &rec)
{
    // The key is 14 time digits followed by the serial number padded to 5 digits: a sale at 1.25
    // with serial 42 gives "1899123106000000042". A longer serial number is not cut.
    return dateTimeText(rec.SaleTime, 0) + QString::number(rec.SerialNum).rightJustified(5, u'0');
}

namespace {

// The table of the records kept for a scale, made in the program's own database only: a file
// put in its place that lacks the sales tables (another program's database) gets nothing
// written into it, and the upload is told why.
void ensurePendingTable(tmk::SqliteDb &db)
{
    // The check runs before the pending table is created, so a file that is not this program's
    // database gets no new table either.
    for (const char *table : {"Sales", "SalesMaster", "WeighUnitTable"})
        if (!tmk::tableExists(db, QLatin1String(table)))
            throw tmk::DbError(QStringLiteral("%1 has no table %2: it is not this program's sales database, so "
                                              "nothing is written into it.")
                                   .arg(QDir::toNativeSeparators(db.path()), QLatin1String(table)));
    db.exec(QStringLiteral("CREATE TABLE if not exists SalesUploadPending (ScaleId varchar(30) PRIMARY KEY, Records BLOB)"));
}

// A fingerprint of a record that does not change between program versions (64-bit FNV-1a).
quint64 fingerprint(const QByteArray &bytes)
{
    quint64 h = 14695981039346656037ull;
    for (char c : bytes)
        h = (h ^ uchar(c)) * 1099511628211ull;
    return h;
}

// The kept records of a scale: slot and fingerprint, 4 and 8 bytes little endian, one pair
// after the other.
constexpr qsizetype kKeptEntry = 12;

QHash<quint32, quint64> loadPending(tmk::SqliteDb &db, const QString &scaleId)
{
    QHash<quint32, quint64> pending;
    const QByteArray blob = db.scalar(QStringLiteral("SELECT Records FROM SalesUploadPending WHERE ScaleId = ?"), {scaleId}).toByteArray();
    // A trailing part of an entry shorter than 12 bytes is ignored. A missing row gives an empty
    // blob, and so an empty set.
    for (qsizetype at = 0; at + kKeptEntry <= blob.size(); at += kKeptEntry) {
        const auto *p = reinterpret_cast<const uchar *>(blob.constData() + at);
        pending.insert(qFromLittleEndian<quint32>(p), qFromLittleEndian<quint64>(p + 4));
    }
    return pending;
}

QByteArray keptEntry(quint32 slot, quint64 print)
{
    QByteArray entry(kKeptEntry, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(entry.data());
    qToLittleEndian<quint32>(slot, p);
    qToLittleEndian<quint64>(print, p + 4);
    return entry;
}

} // namespace

StoredSales StoreUploadedSales(tmk::SqliteDb &db, const QString &scaleId, SalesEdition edition,
                               const QList<UploadedSale> &sales, const DeptRateTable &departments,
                               const std::function<void(const StoredSales &)> &beforeCommit)
{
    StoredSales result;
    // An empty upload returns at once, without checking the database or changing what was kept.
    if (sales.isEmpty())
        return result;
    ensurePendingTable(db);
    const QHash<quint32, quint64> pending = loadPending(db, scaleId);
    QList<quint64> prints;
    prints.reserve(sales.size());
    QHash<quint32, quint64> read;
    for (const UploadedSale &s : sales) {
        prints << fingerprint(s.bytes);
        // The slot-to-fingerprint map of this upload is built only when there is something earlier
        // to compare it with.
        if (!pending.isEmpty())
            read.insert(s.slot, prints.back());
    }
    // The earlier run's records count as stored only when the scale still holds every one of
    // them unchanged; otherwise the scale freed them and these are new sales.
    bool stillHeld = !pending.isEmpty();
    // Example: if slots {1:A, 2:B} were kept and the upload holds 1:A, 2:B and 3:C, slots 1 and 2
    // are counted as earlier and only 3 is stored. If slot 2 now reads D, all three are stored.
    for (auto it = pending.cbegin(); stillHeld && it != pending.cend(); ++it)
        stillHeld = read.contains(it.key()) && read.value(it.key()) == it.value();

    tmk::Transaction t(db);
    SalesStore store(db);
    QByteArray kept;
    kept.reserve(sales.size() * kKeptEntry);
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const UploadedSale &s = sales[i];
        // If the earlier set is still held, a slot outside it is stored as a new sale.
        if (stillHeld && pending.contains(s.slot)) {
            // Only what gave a row then was stored then: a ring's padding record was not.
            if (SalesStore::Keeps(edition, s.record))
                ++result.earlier;
        } else if (store.Store(edition, s.record, departments)) {
            result.stored << s.record;
        }
        // Only records that give a row are kept: a ring's empty half that a sale fills later
        // must not make the sales stored before count as new.
        if (SalesStore::Keeps(edition, s.record))
            kept += keptEntry(s.slot, prints[i]);
    }
    // The new kept set replaces the old one completely, in the same transaction as the rows it
    // describes.
    db.exec(QStringLiteral("INSERT OR REPLACE INTO SalesUploadPending (ScaleId, Records) VALUES (?, ?)"), {scaleId, kept});
    // The callback runs with the final counts while the transaction is still open, before commit.
    if (beforeCommit)
        beforeCommit(result);
    t.commit();
    return result;
}

void ForgetUploadedSales(tmk::SqliteDb &db, const QString &scaleId)
{
    ensurePendingTable(db);
    // After this, the next upload of the scale compares against nothing and stores every record it
    // keeps.
    db.exec(QStringLiteral("DELETE FROM SalesUploadPending WHERE ScaleId = ?"), {scaleId});
}

void KeepUploadedSales(tmk::SqliteDb &db, const QString &scaleId, const QSet<quint32> &keep)
{
    ensurePendingTable(db);
    const QHash<quint32, quint64> pending = loadPending(db, scaleId);
    QByteArray kept;
    // Only earlier entries whose slot is in `keep` survive, and their fingerprints stay unchanged.
    // If none remain, the scale's row is removed instead of being stored as an empty blob.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        if (keep.contains(it.key()))
            kept += keptEntry(it.key(), it.value());
    if (kept.isEmpty())
        ForgetUploadedSales(db, scaleId);
    else
        db.exec(QStringLiteral("INSERT OR REPLACE INTO SalesUploadPending (ScaleId, Records) VALUES (?, ?)"), {scaleId, kept});
}

} // namespace tmk5824
