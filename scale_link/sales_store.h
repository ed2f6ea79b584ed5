#pragma once
// Where uploaded sales go: rows of Sales (and SalesMaster for ticket totals) in the sales
// database and, in the default edition, lines of the sale list files salelist.txt and
// salelist.xls in the work folder. The ".xls" twin is TAB-separated text as well; it differs
// only in the form of its two date-time columns.
#include "core/base/ansi_codec.h"
#include "core/records.h"
#include "core/sqlite_db.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTime>
#include <functional>
#include <optional>

namespace tmk5824 {

// The customer editions that change the sale record layout and its store ([Version] CompanyID).
enum class SalesEdition { Default, Dalvey, Zuduzived };
SalesEdition salesEditionFor(const QString &companyId);

// The ticket total record of the ZUDUZIVED edition.
constexpr qint32 kTicketTotalLfCode = 990000;
// 2000-01-01 00:00 as a day count: sales dated before it are empty or unreadable records.
constexpr double kFirstValidSaleTime = 36526.0;

// A day count (days since 1899-12-30, time as the fraction) as date and time, without the
// local time zone (a sale at 02:30 on the night the clocks change stays 02:30).
std::pair<QDate, QTime> splitDateTimeValue(double value);
double dateTimeValue(const QDate &date, const QTime &time);
// "yyyy-mm-dd hh:mm:ss" (form 1, and the database) or "yyyymmddhhmmss" (form 0).
QString dateTimeText(double value, int form);

// The department rates the ZUDUZIVED store looks up by department number.
struct DeptRates {
    double cgst = 0;
    double sgst = 0;
};
using DeptRateTable = QHash<int, DeptRates>;
// The rates of the PLU manager's department list DB/DeptSet.db in the program folder; empty
// when the file is missing or unreadable. The first department of a number counts.
DeptRateTable LoadDeptRates(const QString &programDir);

// The sale list files.
tmk::AnsiString SaleListHeader();
// Form 0 is the line of salelist.txt, form 1 that of salelist.xls.
tmk::AnsiString SaleListLine(const tmk::TNewAccount &rec, int form, int decimals);
// Whether the default store keeps the record: one of its two dates lies on or after 2000-01-01.
bool HasSaleDate(const tmk::TNewAccount &rec);

// Appends the lines of the records to <work>/salelist.txt and its ".xls" twin, creating both
// with the header when the text file is missing. Records without a sale date are passed
// over. Returns false with a message when a file cannot be written.
bool AppendSaleListLines(const QString &workDir, const QString &fileName, const QList<tmk::TNewAccount> &records,
                         int decimals, QString *error);
// Deletes both sale list files; false when one exists and cannot be removed.
bool DeleteSaleListFiles(const QString &workDir, const QString &fileName);
// The sizes of both sale list files (-1 for a missing file), so that lines appended for a
// store that is then not committed can be taken back.
struct SaleListMark {
    qint64 text = -1;
    qint64 xls = -1;
};
SaleListMark MarkSaleList(const QString &workDir, const QString &fileName);
// Puts both files back to the mark: cut to their sizes, removed when they were missing. False
// when a file cannot be put back.
bool RestoreSaleList(const QString &workDir, const QString &fileName, const SaleListMark &mark);

// The database rows of each edition. Statements are prepared once per store; the caller holds
// the transaction. Every failure throws tmk::DbError.
class SalesStore {
public:
    explicit SalesStore(tmk::SqliteDb &db);

    // Default edition: one Sales row when the record has a sale date; true when stored.
    bool InsertSaleRecord(const tmk::TNewAccount &rec);
    // DALVEY: one Sales row with pack weight, error weight and serial number when the sale
    // time lies on or after 2000-01-01; true when stored.
    bool InsertPackSaleRecord(const tmk::TNewAccount &rec);
    // ZUDUZIVED: a ticket total (LF code 990000) becomes a SalesMaster row with the weight of
    // the ticket's items stored before it, any other record a Sales row with the GST of its
    // department (rates 0 when the department is unknown). Always stored.
    void InsertGstSaleRecord(const tmk::TNewAccount &rec, const DeptRateTable &departments);

    // Stores one record by edition; true when a row was written.
    bool Store(SalesEdition edition, const tmk::TNewAccount &rec, const DeptRateTable &departments);
    // Whether Store() writes a row for the record (the date rules of the editions).
    static bool Keeps(SalesEdition edition, const tmk::TNewAccount &rec);

    // The ticket key: sale time "yyyymmddhhmmss" and the ticket number in five digits.
    static QString TicketKey(const tmk::TNewAccount &rec);

private:
    void bindCommon(tmk::SqlStatement &st, const tmk::TNewAccount &rec, bool withOnlineTime);

    tmk::SqliteDb &m_db;
    tmk::AnsiString m_scaleId;   // the last record's scale and its text for the database
    QByteArray m_scaleIdText;
    std::optional<tmk::SqlStatement> m_insertDefault, m_insertPack, m_insertGst, m_insertMaster, m_ticketWeight;
};

// One sale record as read from a scale: its place on the scale (record number, or ring block
// x 2 + half), its bytes and its decoded fields.
struct UploadedSale {
    quint32 slot = 0;
    QByteArray bytes;
    tmk::TNewAccount record;
};

// What StoreUploadedSales() did with the records read from a scale.
struct StoredSales {
    QList<tmk::TNewAccount> stored;  // the records that got their rows now, in the order read
    int earlier = 0;                 // sales an earlier upload stored, not stored again
};

// Stores the sales read from one scale in one transaction, together with their raw records,
// which are kept until ForgetUploadedSales() (the scale acknowledged that it may free them).
// When the scale still holds every record kept from an earlier upload, unchanged, those were
// committed already and are not stored again. Records that give no row (padding, no sale
// date) count neither way. `beforeCommit` runs inside the transaction with the result, so that
// what it writes (the sale list) holds exactly the rows the commit keeps; an exception from
// it ends the call. Throws DbError, after which nothing of the call is stored.
StoredSales StoreUploadedSales(tmk::SqliteDb &db, const QString &scaleId, SalesEdition edition,
                               const QList<UploadedSale> &sales, const DeptRateTable &departments,
                               const std::function<void(const StoredSales &)> &beforeCommit = {});
void ForgetUploadedSales(tmk::SqliteDb &db, const QString &scaleId);
// After the scale freed all but some of the records stored: those at `keep` stay kept, so that
// the next upload, finding them still there, does not store them again.
void KeepUploadedSales(tmk::SqliteDb &db, const QString &scaleId, const QSet<quint32> &keep);

} // namespace tmk5824
