// TMK5824's readers of files a user names, against what no real file of its kind is: a device
// node, a pipe, a link to /dev/zero, a link to a pipe, a file of 2 GB. Each is refused within
// a second with the file named and the reason; none takes it for an empty file, none hangs.
#include "hostile_files.h"
#include "recording_report.h"
#include "test_support.h"

#include "scale_link/key_images.h"
#include "scale_link/main_look.h"
#include "scale_link/other_barcodes.h"
#include "scale_link/sale_reports.h"
#include "scale_link/sales_store.h"
#include "scale_link/sheet_files.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tmk5824;
using testsupport::Hostile;

namespace {

struct Reader {
    const char *kind;
    const char *name;   // the file's name in the test's folder
    std::function<bool(const testsupport::TempFolder &folder, const QString &path, QString *error)> read;
};

const Reader kReaders[] = {
    {"update sheet", "u.TXU",
     [](const testsupport::TempFolder &, const QString &p, QString *e) {
         RecordingReport report;
         return PatchSheetPrices(p, tmk::PluLineOptions{}, report, report.language, e);
     }},
    {"PLU sheet of a key table", "keys.TXP",
     [](const testsupport::TempFolder &folder, const QString &p, QString *e) {
         return !BuildKeyTable(p, folder.path(), e).isEmpty();
     }},
    {"messages in INI form", "msg.ini",
     [](const testsupport::TempFolder &folder, const QString &p, QString *e) {
         return ConvertIniMessages(p, folder.file(QStringLiteral("msg.MSU")), e);
     }},
    {"key table", "a.Key",
     [](const testsupport::TempFolder &, const QString &p, QString *e) {
         QList<qint32> codes;
         return ReadKeyList(p, KeyImageSettings{}, codes, e);
     }},
    {"sale list", "salelist.txt",
     [](const testsupport::TempFolder &folder, const QString &p, QString *e) {
         return MakeSaleReport(p, folder.file(QStringLiteral("SalesR1.txt")), SaleReportFilter{}, SaleReportCaptions{}, e);
     }},
    {"barcode settings", "BarcodeSet.db",
     [](const testsupport::TempFolder &, const QString &p, QString *e) {
         QList<OtherBarcodeRecord> records;
         return ReadBarcodeSet(p, records, e);
     }},
    {"skin picture", "skin.bmp",
     [](const testsupport::TempFolder &folder, const QString &p, QString *e) {
         QDir(folder.path()).mkdir(QStringLiteral("program"));
         return !installSkin(p, folder.file(QStringLiteral("program")), e).isNull();
     }},
};

} // namespace

TEST(ReaderKinds, EveryScaleLinkReaderRefusesADevicePipeLinkOrHugeFileAtOnceAndSaysWhy)
{
    for (const Reader &r : kReaders)
        testsupport::expectEveryKindRefused(r.kind, QLatin1String(r.name),
                                            [&](const testsupport::TempFolder &folder, const QString &p) {
                                                testsupport::HostileRead result;
                                                result.read = r.read(folder, p, &result.told);
                                                return result;
                                            });
}

// The department rates of the sales store come from DB/DeptSet.db without a word when it is
// missing; what no table is gives no rates at once, however large.
TEST(ReaderKinds, TheDepartmentTableOfTheSalesStoreIsNeverReadPastItsBound)
{
    for (Hostile h : testsupport::kHostileKinds) {
        testsupport::TempFolder folder;
        QDir(folder.path()).mkdir(QStringLiteral("DB"));
        QString pipe;
        if (!testsupport::makeHostile(h, folder.file(QStringLiteral("DB/DeptSet.db")), &pipe))
            continue;
        DeptRateTable rates;
        EXPECT_TRUE(testsupport::refusedInTime([&] { rates = LoadDeptRates(folder.path()); }, pipe))
            << testsupport::hostileName(h);
        EXPECT_TRUE(rates.isEmpty()) << testsupport::hostileName(h);
    }
}
