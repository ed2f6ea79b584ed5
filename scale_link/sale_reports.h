#pragma once
// The text sale report SalesR1.txt: the sale list of the latest upload (salelist.txt in the
// work folder), narrowed by a time range, one scale and an LF code range, summed by PLU or, when
// every sale carries a clerk number, by clerk. The makers take the list's lines and give the
// report's lines, so they run without a window; MakeSaleReport() reads and writes the files.
#include "core/base/ansi_codec.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

namespace tmk5824 {

// The condition panel's values as the user left them.
struct SaleReportFilter {
    QDate fromDate = QDate::currentDate();
    QTime fromTime = QTime(0, 0, 0);
    QDate toDate = QDate::currentDate();
    QTime toTime = QTime(23, 59, 59);
    QString scale;        // one scale's address, exact; empty for all
    QString lfStart;      // as typed; empty or not a number means 0
    QString lfEnd;        // as typed; empty or not a number means 999999
};

// The texts the report takes from the window at the moment it is made.
struct SaleReportCaptions {
    QString title = QStringLiteral("Sale report");  // the menu item's caption
    QString from = QStringLiteral("From:");
    QString to = QStringLiteral("To:");
    QString lfCode = QStringLiteral("LFCode:");
    QString clerk = QStringLiteral("Clerk");         // LangStr(sClerk)
};

// One weighed or counted amount of the report by PLU: a detail line, a subtotal or the total.
struct TSaleReportItem {
    QByteArray lfCode;
    double totalPrice = 0;
    double weight = 0;
    double reserved1 = 0;
    double reserved2 = 0;
    int weightUnit = 4;
    qint64 count = 0;
};

// True when the sale list's record lines (header removed) all carry a clerk number above 0 in
// their 13th field. Every line is examined; a list without record lines has no clerks.
bool HasClerkNumbers(const QList<tmk::AnsiString> &records);

// The report by PLU and the report by clerk from the sale list's lines (header included).
QList<tmk::AnsiString> MakeSalesReportLines(const QList<tmk::AnsiString> &saleList, const SaleReportFilter &filter,
                                            const SaleReportCaptions &captions);
QList<tmk::AnsiString> MakeClerkReportLines(const QList<tmk::AnsiString> &saleList, const SaleReportFilter &filter,
                                            const SaleReportCaptions &captions);

// Reads the sale list, chooses the form and writes the report file (CR LF lines, replacing
// it). False with a message when the sale list is missing or the report cannot be written.
bool MakeSaleReport(const QString &saleListPath, const QString &reportPath, const SaleReportFilter &filter,
                    const SaleReportCaptions &captions, QString *error);

} // namespace tmk5824
