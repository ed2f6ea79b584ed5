// Itemdesk's sheet files pinned over a large varied sheet: what opening shows in every cell,
// and the bytes of every file that saving writes (text sheet and its side files, update sheet,
// old fixed layout, .CSV and .PLU), also after the row commands moved, copied, cleared and
// sorted rows. The digests were taken before the sheet kept the rows it read as records; a
// changed cell or byte anywhere changes a digest.
#include "test_support.h"
#include "plu_manager/plu_binary_file.h"
#include "plu_manager/sheet_commands.h"
#include "plu_manager/sheet_file.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/plu_sheet.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <limits>

using namespace itemdesk;

namespace {

// Xorshift generator with a fixed non-zero seed, so every run builds the same 3000 rows and the
// pinned digests stay reachable; any extra or reordered call to next() shifts every value after
// it.
struct Random {
    quint64 s = 2463534242ull;
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Reduces next() modulo n, giving 0..n-1; n must be positive. For example, next() of 10 with n
    // of 4 gives 2.
    int below(int n) { return int(next() % quint64(n)); }
    // The array size N is deduced from the array itself, so pick() can never index past its end.
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(int(N))]; }
};

QByteArray digest(const QByteArray &bytes)
{
    // Only the first 24 hex characters (96 bits) of the SHA-256 are kept, which is the form the
    // expected list holds.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24);
}

// Mixes empty, padded, comma, quote, negative and leading-zero digit strings, a 39-digit run and
// byte sequences outside ASCII, so field conversion meets awkward input.
const QByteArray Texts[] = {
    "Apples", "", " padded name ", "Pork, lean", "-1", "0815", "0000004711", "\xC6\xBB\xB9\xFB", "Bad\xFF\x81 one",
    "trail lead\x81", "a\xA1\xA1", "x", "123456789012345678901234567890123456789", "2024-05-01", "quote\"d",
};

// Each call picks one of four sources with equal chance: an edge value, 0..small-1, the low 32
// bits of next() as a signed int (any int, negatives included), or 1..small.
int anyInt(Random &r, int small)
{
    static const int edges[] = {0, 1, -1, 5, 7, 99, 224, 225, 255, 4095, 99999, 999999, 2147483647, -9999};
    switch (r.below(4)) {
    case 0: return r.pick(edges);
    case 1: return r.below(small);
    case 2: return int(r.next());
    default: return r.below(small) + 1;
    }
}

double anyWeight(Random &r)
{
    // Includes halfway values such as 2.675, 1.005 and 0.0005, which test how weights are rounded
    // when shown and saved.
    static const double edges[] = {0, -1, 0.5, 1.5, 0.0005, 0.0015, 2.675, 1.005, 0.05, 0.25, 12.345, 999.9995,
                                   16383.5, 1.0 / 3, 0.1 + 0.2, 99.95, -0.05};
    switch (r.below(3)) {
    case 0: return r.pick(edges);
    // Thousandths from 0 to 99.999.
    case 1: return r.below(100000) / 1000.0;
    // Steps of 0.0005 from -5 to 5: 0 gives -10000/2000 = -5, and 20000 gives 5.
    default: return (r.below(20001) - 10000) / 2000.0;
    }
}

tmk::TPlu anyPlu(Random &r)
{
    // Fields are drawn in a fixed order from the one generator, so reordering these lines changes
    // every row after the first.
    tmk::TPlu p;
    p.HotKey = anyInt(r, 224);
    // About one name in three is generated as "Item N" with N below 100000; the rest come from
    // Texts.
    p.Name = r.below(3) == 0 ? QByteArray("Item ") + QByteArray::number(r.below(100000)) : r.pick(Texts);
    p.LfCode = anyInt(r, 1000000);
    p.Code = r.below(2) ? QByteArray::number(r.below(10000000)) : r.pick(Texts);
    p.BarcodeType = anyInt(r, 100);
    p.UnitPrice = anyInt(r, 1000000);
    static const int units[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1};
    p.WeightUnit = r.pick(units);
    p.DeptNo = anyInt(r, 100);
    p.Tare = anyWeight(r);
    p.ShelfTime = anyInt(r, 1000);
    // One time in nine, one is taken off, so a 0 becomes -1 and falls below the usual range.
    p.PackageType = anyInt(r, 7) - (r.below(9) == 0);
    p.FixedWeight = anyWeight(r);
    p.Tolerance = anyInt(r, 21);
    p.MessageNo = anyInt(r, 3000);
    p.Message2No = quint8(r.below(256));
    p.PcsType = quint8(r.below(256));
    p.MultiLabel = quint8(r.below(256));
    p.RebateNo = quint8(r.below(256));
    p.AccountTotal = anyInt(r, 1000000);
    p.DateText = r.below(2) ? QByteArray("2024-05-01") : r.pick(Texts);
    p.ExtraValue = anyInt(r, 2);
    p.NutritionFlag = anyInt(r, 2);
    p.RecommendDays = anyInt(r, 4096);
    // Either tenths from 0 to 99.9 or any weight, negatives included.
    p.IcePercent = r.below(2) ? r.below(1000) / 10.0 : anyWeight(r);
    return p;
}

SheetRules rules()
{
    // Every opened sheet uses these same rules, so its cells are compared under one setting.
    SheetRules r;
    r.priceDecimals = 2;
    r.showRecommendDays = true;
    r.showIce = true;
    return r;
}

SheetFileEnv env(bool oldLayout = false)
{
    SheetFileEnv e;
    // The fourth option is the old fixed layout; only the old.TXP save turns it on.
    e.options = {tmk::PluLineVariant::PluManager, true, true, oldLayout};
    return e;
}

// Every cell of rows 1..PLU count + 2, the count and the kept raw cells.
QByteArray cells(const PluSheet &s)
{
    // The header holds the PLU count and the kept raw cell count, so a change to either alters the
    // digest.
    QByteArray out = QByteArray::number(s.pluCount()) + ' ' + QByteArray::number(s.rawCellCount()) + '\n';
    // Two rows past the count are included to catch leftovers, capped at SheetRowCount.
    for (int row = 1; row <= std::min(s.pluCount() + 2, SheetRowCount); ++row) {
        for (int col = 1; col < SheetColumnCount; ++col)
            out += s.cell(col, row).toUtf8() + '\t';
        out += '\n';
    }
    return out;
}

// The files of a sheet written under `name` with its side files (the rebate schedule, which
// holds the day it was written, left out).
QByteArray savedFiles(const testsupport::TempFolder &dir, const QString &name)
{
    QByteArray out;
    const QString base = QFileInfo(name).completeBaseName();
    // The empty extension stands for the named file itself; the side files take the complete base
    // name, so out.TXP gives out.MSG, out.INFO and out.REB.
    for (const char *ext : {"", ".MSG", ".INFO", ".REB"}) {
        const QString file = ext[0] ? base + QLatin1String(ext) : name;
        // Only files that exist are listed, so whether a save writes a side file is pinned too.
        if (QFileInfo::exists(dir.file(file)))
            out += file.toUtf8() + ' ' + digest(dir.read(file)) + '\n';
    }
    return out;
}

} // namespace

TEST(SheetIdentity, OpenShowsAndSaveWritesTheSameAsBefore)
{
    // A fixed GBK codec makes the non-ASCII bytes decode and encode the same way on every run.
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder dir;
    Random r;
    QList<tmk::TPlu> plus;
    QList<tmk::AnsiString> messages;
    // Roughly a third of the messages are empty.
    for (int i = 0; i < 3000; ++i) {
        plus << anyPlu(r);
        messages << (r.below(3) == 0 ? QByteArray() : "Line one\r\n" + r.pick(Texts) + "\r\nPLU " + QByteArray::number(i));
    }
    ASSERT_TRUE(tmk::writePluSheet(dir.file(QStringLiteral("shop.TXP")), plus, env().options));
    dir.write(QStringLiteral("shop.MSG"), tmk::formatMessageFile(messages, 8, false));
    dir.write(QStringLiteral("shop.INFO"), "Head \xFF\x81\r\nBottom\r\nsecond");
    // The update sheet is a byte copy of the text sheet, so both opens read the same content.
    dir.write(QStringLiteral("shop.TXU"), dir.read(QStringLiteral("shop.TXP")));

    QList<QByteArray> got;
    // Each input adds eight entries: its cells, its problems, five saves and its cells again. The
    // pinned list shows the cells unchanged by saving, and both inputs giving the same problems.
    for (const char *name : {"shop.TXP", "shop.TXU"}) {
        PluSheet s(rules());
        QStringList problems;
        QString error;
        ASSERT_TRUE(OpenSheet(s, dir.file(QLatin1String(name)), 1, env(), &problems, &error)) << error.toStdString();
        got << digest(cells(s)) << digest(problems.join(u'\n').toUtf8());
        for (const auto &[out, filter, old] : {std::tuple{"out.TXP", 0, false}, std::tuple{"out.TXU", 0, false},
                                               std::tuple{"old.TXP", 0, true}, std::tuple{"out.CSV", 0, false},
                                               std::tuple{"out.PLU", 0, false}}) {
            ASSERT_TRUE(SaveSheet(s, dir.file(QLatin1String(out)), filter, env(old), &error)) << error.toStdString();
            got << digest(savedFiles(dir, QLatin1String(out)));
        }
        got << digest(cells(s));
    }

    // The row commands on the rows as read, then saved.
    PluSheet s(rules());
    QString error;
    // Passing nullptr for the problems list is accepted.
    ASSERT_TRUE(OpenSheet(s, dir.file(QStringLiteral("shop.TXP")), 1, env(), nullptr, &error));
    s.ExchangeRows(1, 2);
    s.MoveRow(5, 3000);
    s.MoveRow(2999, 10);
    // Copies to rows past the count of 3000; setPluCount(3600) later brings them inside it.
    s.CopyRow(20, 3500);
    s.CopyRow(3501, 21);
    s.ResetRows(30, 40);
    s.setCell(ColName, 50, QStringLiteral("Typed"));
    s.setCell(ColPrice, 3600, QStringLiteral("1.25"));
    s.setPluCount(3600);
    ASSERT_TRUE(InsertRows(s, 100, 3));
    ASSERT_TRUE(RemoveRows(s, 200, 2));
    // Converts row 60 from whatever unit its cell now shows to grams.
    s.ConvertRowWeights(s.cell(ColUnit, 60), QStringLiteral("g"), 60);
    got << digest(cells(s));
    ASSERT_TRUE(SaveSheet(s, dir.file(QStringLiteral("moved.TXP")), 0, env(), &error)) << error.toStdString();
    got << digest(savedFiles(dir, QStringLiteral("moved.TXP")));
    SortRows(s, SortKey::Name);
    got << digest(cells(s));
    ASSERT_TRUE(SaveSheet(s, dir.file(QStringLiteral("sorted.TXP")), 0, env(), &error)) << error.toStdString();
    got << digest(savedFiles(dir, QStringLiteral("sorted.TXP")));
    SortRows(s, SortKey::LfCode);
    // Recounts after the LfCode sort, before the CSV save chosen by its extension.
    s.UpdatePluCount();
    got << digest(cells(s));
    ASSERT_TRUE(SaveSheet(s, dir.file(QStringLiteral("sorted.CSV")), 0, env(), &error)) << error.toStdString();
    got << digest(savedFiles(dir, QStringLiteral("sorted.CSV")));

    // A new rule set and package texts while rows are as read.
    PluSheet t(rules());
    ASSERT_TRUE(OpenSheet(t, dir.file(QStringLiteral("shop.TXP")), 1, env(), nullptr, &error));
    SheetRules other = rules();
    other.priceDecimals = 3;
    other.defaultWeightUnit = QStringLiteral("g");
    // The package text is set before the new rules, while the rows are still as read.
    t.setPackageText(0, QStringLiteral("Loose"));
    t.setRules(other);
    // The pinned digest equals the first one, so the new decimals and default unit leave the shown
    // cells as opened.
    got << digest(cells(t));
    ASSERT_TRUE(SaveSheet(t, dir.file(QStringLiteral("rules.TXP")), 0, env(), &error)) << error.toStdString();
    got << digest(savedFiles(dir, QStringLiteral("rules.TXP")));
    // The text and CSV sheets hold the PLU manager's weight units in upper-case hex; the cells,
    // the problems and the binary files are as they were.
    EXPECT_EQ(got, (QList<QByteArray>{
                       "de214f59394266bf323a77f8", "13be6ea8ec2a97ac9a4e8ec4", "46773cf1bf40af719c843784",
                       "d542336cde2521bebb4c5778", "38d110d851806ee0c2aaf7b5", "9e61098bf9d1c69845789865",
                       "aeee8382698fe8f81e81a7b6", "de214f59394266bf323a77f8", "84acaf49a6375a3080a82446",
                       "13be6ea8ec2a97ac9a4e8ec4", "aadf0196b276713e92eff0b2", "91ca9ab68c6c742e1ac46a8e",
                       "a8bd5ef7a5496c80eadf9a43", "d01f0c8ee4bf15c9e7709b34", "a4a609613e8c1cd4e0d3b7ef",
                       "84acaf49a6375a3080a82446", "b6a4072665a53c5165071870", "5e0dfdd57cd16c075d642a30",
                       "52bb758c02561fdeea01e1e5", "048e6841fe441cf685c48991", "6863abfe384844a95e300d9b",
                       "99c4614ed873f08f9a6738e8", "de214f59394266bf323a77f8", "2b125e95e642114b0cefe79a"}));
}
