/*
 * Fills a PluSheet from other scale formats. ReadForeignSheet picks a route by reader. CSV-style
 * formats go through TPluCsvFile in readCsvFormat, the worksheet format through ReadWorkbook and
 * ReadPexlun7Rows, and every other reader through line reading and ReadForeignLines, which hands
 * each non-empty line to readLine. The routes write cell texts into 1-based sheet rows through the
 * Row helper and stop at SheetRowCount rows. Problems that do not stop reading are appended to the
 * caller's list, while a failing line or row ends the read with an error text.
 */
#include "foreign_formats.h"

#include "plu_manager/message_map.h"
#include "workbook_reader.h"

#include "core/base/user_text.h"
#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/plu_csv_file.h"

#include <QDir>
#include <QFileInfo>

namespace itemdesk {

namespace {

// Positions in sheet.unitNames() used with Row::unit.
constexpr int UnitKg = 4;
constexpr int UnitPcsKg = 10;

// Text that is no integer becomes "0"; blanks around it are ignored and leading zeros drop, so "
// 007" gives "7".
QString integerText(const QString &s) { return QString::number(tmk::rtl::tryStrToInt(s.trimmed()).value_or(0)); }
int integerOr(const QString &s, int def) { return tmk::rtl::tryStrToInt(s.trimmed()).value_or(def); }

// Binds one sheet row so the readers can write cells by column; unit and package take positions in
// the sheet's name lists, which at() expects to be valid.
struct Row {
    PluSheet &sheet;
    int row;
    void set(int col, const QString &text) { sheet.setCell(col, row, text); }
    void unit(int index) { set(ColUnit, sheet.unitNames().at(index)); }
    void package(int index) { set(ColPackage, sheet.packageTexts().at(index)); }
};

// Fields needed by each line format (the highest field it reads, plus one).
int fieldsNeeded(SheetReader r)
{
    // Readers not listed need 0 fields, so any line passes the count check.
    switch (r) {
    case SheetReader::Yamato: return 5;
    case SheetReader::YamatoA: return 7;
    case SheetReader::Taihang: return 6;
    case SheetReader::Digi: return 6;
    case SheetReader::Toledo: return 11;
    default: return 0;
    }
}

// One line of a line format into a row; false with *why when the line cannot be read.
bool readLine(Row r, const QString &line, SheetReader reader, QString *why)
{
    if (reader == SheetReader::Pexlun7Text) {
        // Columns are 1-based and inclusive, so at(3, 6) is the four characters from index 2.
        auto at = [&](int from, int to) { return line.mid(from - 1, to - from + 1); };   // 1-based
        r.set(ColLfCode, at(3, 6));
        r.set(ColCode, at(8, 14));
        const auto whole = tmk::rtl::tryStrToInt(at(15, 18).trimmed());
        const auto cents = tmk::rtl::tryStrToInt(at(19, 20).trimmed());
        // The price is whole.cents with the cents zero-padded: columns 15-18 "  12" and 19-20 " 5"
        // give "12.05". Unreadable or negative cents give 0.00.
        if (whole && cents && *cents >= 0)
            r.set(ColPrice, QStringLiteral("%1.%2").arg(*whole).arg(*cents, 2, 10, QChar(u'0')));
        else
            r.set(ColPrice, QStringLiteral("0.00"));
        const auto flag = tmk::rtl::tryStrToInt(at(21, 21));
        const auto shelf = tmk::rtl::tryStrToInt(at(28, 30).trimmed());
        // Only the unit flag and the shelf time can stop the line, and the code and price cells
        // are already written by then.
        if (!flag || !shelf) {
            *why = !flag ? QStringLiteral("the unit flag \"%1\" is not a number").arg(at(21, 21))
                         : QStringLiteral("the shelf time \"%1\" is not a number").arg(at(28, 30));
            return false;
        }
        // Flags 0 and 2 set UnitKg and 1 sets UnitPcsKg; flag 2 also sets package 1 and flags 0
        // and 1 package 0. Any other flag leaves both cells as they were.
        if (*flag == 0 || *flag == 2)
            r.unit(UnitKg);
        else if (*flag == 1)
            r.unit(UnitPcsKg);
        if (*flag >= 0 && *flag <= 2)
            r.package(*flag == 2 ? 1 : 0);
        r.set(ColShelfTime, QString::number(*shelf));
        r.set(ColDept, at(31, 32));
        r.set(ColFixedWeight, at(48, 49));
        // The name runs from index 82 up to, but not including, the last character, and is cut at
        // the first "##"; with no "##" the name is empty.
        const QString tail = line.size() > 83 ? line.mid(82, line.size() - 83) : QString();
        const qsizetype hash = tail.indexOf(QLatin1String("##"));
        r.set(ColName, hash < 0 ? QString() : tail.left(hash));
        r.set(ColBarcode, QStringLiteral("2"));
        return true;
    }
    // Digi lines are split at tabs and the others at commas; fields keep their blanks until t()
    // trims them.
    const QStringList f = line.split(reader == SheetReader::Digi ? u'\t' : u',');
    if (f.size() < fieldsNeeded(reader)) {
        *why = QStringLiteral("%1 fields; this format needs %2").arg(f.size()).arg(fieldsNeeded(reader));
        return false;
    }
    auto t = [&](int i) { return f.at(i).trimmed(); };
    switch (reader) {
    case SheetReader::Yamato: {
        r.set(ColLfCode, integerText(f.at(0)));
        r.set(ColName, t(1));
        r.set(ColPrice, t(2));
        // An unreadable flag counts as 1, which leaves the unit cell alone.
        const int flag = integerOr(f.at(3), 1);
        if (flag == 0 || flag == 2)
            r.unit(UnitPcsKg);
        r.set(ColCode, integerText(f.at(4)));
        r.set(ColBarcode, QStringLiteral("22"));
        r.set(ColDept, QStringLiteral("2"));
        break;
    }
    case SheetReader::YamatoA:
        r.set(ColLfCode, integerText(f.at(1)));
        r.set(ColName, t(2));
        r.set(ColPrice, t(3));
        r.set(ColShelfTime, integerText(f.at(4)));
        r.unit(integerOr(f.at(5), 0) == 0 ? UnitPcsKg : UnitKg);
        // The code keeps its last six digits, so 1234567 gives 234567; text that is no number
        // gives 0.
        r.set(ColCode, QString::number(tmk::rtl::tryStrToInt64(t(6)).value_or(0) % 1000000));
        r.set(ColBarcode, QStringLiteral("22"));
        r.set(ColDept, QStringLiteral("2"));
        break;
    case SheetReader::Taihang:
        r.set(ColLfCode, t(0));
        r.set(ColName, t(1));
        r.set(ColPrice, t(2));
        r.set(ColShelfTime, t(4));
        r.set(ColCode, t(5));
        break;
    case SheetReader::Digi:
        r.set(ColDept, QStringLiteral("21"));
        r.set(ColCode, t(2));
        r.set(ColLfCode, t(2));
        r.set(ColBarcode, QStringLiteral("2"));
        r.set(ColName, t(1));
        // The price field is in hundredths: "1250" becomes "12.50".
        r.set(ColPrice, QString::asprintf("%.2f", tmk::rtl::tryStrToInt(t(4)).value_or(0) / 100.0));
        r.unit(t(5) == QLatin1String("4") ? UnitKg : UnitPcsKg);
        r.set(ColShelfTime, t(3));
        break;
    case SheetReader::Toledo: {
        auto tt = [&](int i) { return tmk::rtl::trim(f.at(i)); };   // blanks and control characters
        r.set(ColDept, tt(6));
        r.set(ColLfCode, tt(0));
        r.set(ColCode, tt(2));
        r.set(ColBarcode, QStringLiteral("2"));
        r.set(ColName, tt(1));
        r.set(ColPrice, tt(3));
        r.set(ColShelfTime, tt(4));
        // Fixed weight is capped at 15, and an unreadable value gives 0.
        r.set(ColFixedWeight, QString::number(std::min(integerOr(f.at(10), 0), 15)));
        // A field 5 of 1 means UnitPcsKg; any other value, unreadable included, means UnitKg.
        r.unit(integerOr(f.at(5), 0) == 1 ? UnitPcsKg : UnitKg);
        r.package(0);
        break;
    }
    default:
        break;
    }
    return true;
}

bool readCsvFormat(PluSheet &sheet, const QString &path, SheetReader reader, const SheetFileEnv &env,
                   QStringList *problems, QString *error)
{
    // Any reader not listed, which from ReadForeignSheet is only IndonesiaCsv, uses format 4.
    tmk::ForeignPluOptions o;
    o.scaleLink = false;
    switch (reader) {
    case SheetReader::TianHong: o.format = 0; break;
    case SheetReader::RedFlag: o.format = 1; o.allPluBarcodeType99 = env.allPluBarcodeType99; break;
    case SheetReader::ShanghaiDjl: o.format = 2; break;
    case SheetReader::Wqt: o.format = 3; break;
    default: o.format = 4; break;
    }
    tmk::TPluCsvFile file(o);
    QString why;
    if (!file.LoadFromFile(path, &why)) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("%1 cannot be read.").arg(QDir::toNativeSeparators(path)) : why;
        return false;
    }
    // Only formats 0, 1 and 4 carry per-line message texts into sheet.messages.
    const bool messages = o.format == 0 || o.format == 1 || o.format == 4;
    // Tian hong with a scale's message map: each parsed line takes the next free message number
    // of that scale, and the message list is rebuilt from the numbers at the end.
    TMessagemap *map = reader == SheetReader::TianHong && env.tianHongMap ? env.tianHongMap() : nullptr;
    int parsed = 0;
    // Line i lands in row i + 1 (Indonesia: row i): reading ends with row 20000, and a problem
    // that many lines share is told once with their count.
    const int lastLine = std::min(file.Count(), o.format == 4 ? SheetRowCount + 1 : SheetRowCount);
    LineProblems told(path);
    for (int i = o.format == 4 ? 1 : 0; i < lastLine; ++i) {
        tmk::TPLUInfo info;
        QString lineError;
        if (!file.GetPlu(i, info, &lineError)) {
            // A failing line is recorded under its 1-based number and skipped; it does not stop
            // the read.
            told.add(i + 1, lineError);
            continue;
        }
        // The target row comes from the parsed LineNo, and rows outside 1..SheetRowCount are
        // dropped without a message.
        if (info.LineNo < 1 || info.LineNo > SheetRowCount)
            continue;
        if (map) {
            // parsed counts only the lines that reached the map, so the n-th such line asks for
            // FreeNumber(n). A number below 1 ends the read after the collected line problems are
            // passed on.
            const int number = map->FreeNumber(parsed++).toInt();
            if (number < 1) {
                told.addTo(problems);
                if (error)
                    *error = QStringLiteral("%1, line %2: the scale has no free message number left for it.")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(i + 1);
                return false;
            }
            info.Plu.MessageNo = number;
            sheet.PluToGridRow(info.Plu, info.LineNo);
            QStringList lines;
            for (const tmk::AnsiString &m : info.Messages)
                lines << sheetText(m);
            // Message number n is kept at map position n - 1, with its lines joined by CRLF.
            map->SetText(number - 1, lines.join(QStringLiteral("\r\n")));
            continue;
        }
        sheet.PluToGridRow(info.Plu, info.LineNo);
        if (messages) {
            QStringList lines;
            for (const tmk::AnsiString &m : info.Messages)
                lines << sheetText(m);
            // Messages are appended in line order, not by row, and stop at SheetRowCount entries.
            if (sheet.messages.size() < SheetRowCount)
                sheet.messages << lines.join(QStringLiteral("\r\n"));
        }
    }
    told.addTo(problems);
    // When the file has more lines than were read, one more problem says so.
    if (problems && file.Count() > lastLine)
        *problems << rowLimitProblem(path, file.Count());
    if (map)
        map->GetTexts(sheet.messages);
    return true;
}

} // namespace

bool ReadForeignLines(PluSheet &sheet, const QStringList &lines, SheetReader reader, QString *error,
                      QStringList *problems)
{
    // Messages from an earlier read are cleared, since readLine sets none.
    sheet.messages.clear();
    // row counts only the lines read, so empty lines do not use up sheet rows.
    int row = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;   // an empty line takes no row
        if (row == SheetRowCount) {   // reading ends with row 20000
            if (problems)
                *problems << QStringLiteral("line %1 and the lines after it are not read: the sheet holds %2 PLUs.")
                                 .arg(i + 1).arg(SheetRowCount);
            break;
        }
        QString why;
        if (!readLine(Row{sheet, row + 1}, lines.at(i), reader, &why)) {
            // On a failing line the PLU count is set to the rows before it; the failing row may
            // already hold some cells that readLine wrote.
            sheet.setPluCount(row);
            if (error)
                *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return false;
        }
        ++row;
    }
    sheet.setPluCount(row);
    return true;
}

bool ReadPexlun7Rows(PluSheet &sheet, const QList<QStringList> &rows, QString *error)
{
    // Row 1 of the worksheet names the fields; record k is worksheet row k + 1.
    for (int k = 1; k < rows.size() && k <= SheetRowCount; ++k) {
        // k is both the record's index and its sheet row, so rows of skipped records keep their
        // cells.
        const QStringList &f = rows.at(k);
        auto t = [&](int i) { return i < f.size() ? f.at(i).trimmed() : QString(); };
        // A record without an LF code or a name is skipped, not treated as an error.
        if (t(0).isEmpty() || t(1).isEmpty())
            continue;
        // An unreadable unit flag fails the whole read, and the rows before it stay written.
        const auto flag = tmk::rtl::tryStrToInt(t(4));
        if (!flag) {
            if (error)
                *error = QStringLiteral("row %1: the unit flag \"%2\" is not a number").arg(k + 1).arg(t(4));
            return false;
        }
        Row r{sheet, k};
        r.set(ColDept, t(7));
        r.set(ColLfCode, t(0));
        r.set(ColCode, t(2));
        r.set(ColBarcode, QStringLiteral("2"));
        r.set(ColName, t(1));
        r.set(ColPrice, t(3));
        r.set(ColShelfTime, t(5));
        // The fixed weight is written again as a number with up to 15 significant digits;
        // unreadable text gives 0.
        r.set(ColFixedWeight, QString::number(tmk::rtl::strToFloatDef(t(6), 0), 'g', 15));
        if (*flag == 0 || *flag == 2)
            r.unit(UnitKg);
        else if (*flag == 1)
            r.unit(UnitPcsKg);
        if (*flag >= 0 && *flag <= 2)
            r.package(*flag == 2 ? 1 : 0);
    }
    return true;
}

bool ReadForeignSheet(PluSheet &sheet, const QString &path, SheetReader reader, const SheetFileEnv &env,
                      QStringList *problems, QString *error)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (reader) {
    case SheetReader::TianHong:
    case SheetReader::RedFlag:
    case SheetReader::ShanghaiDjl:
    case SheetReader::Wqt:
    case SheetReader::IndonesiaCsv:
        // The CSV route clears the messages before it appends to them; the worksheet route leaves
        // them as they are.
        sheet.messages.clear();
        return readCsvFormat(sheet, path, reader, env, problems, error);
    case SheetReader::Pexlun7Xls: {
        WorkbookSheet book;
        QString why;
        if (!ReadWorkbook(path, book, &why, {QStringLiteral("商品设置$"), QStringLiteral("商品设置")}, SheetRowCount + 1)) {
            if (error)
                *error = why;
            return false;
        }
        // ReadWorkbook's reason is passed on as it is, while a row error is prefixed with the file
        // path.
        if (!ReadPexlun7Rows(sheet, book.rows, &why)) {
            if (error)
                *error = QStringLiteral("%1, %2").arg(name, why);
            return false;
        }
        return true;
    }
    default: {
        QStringList lines;
        QString why;
        if (!tmk::readUserLines(path, lines, &why, readBoundOf(reader))) {
            if (error)
                *error = why;
            return false;
        }
        QStringList own;
        // Problems go to a local list first so that each can be prefixed with the file name; the
        // error itself gets the full native path.
        const bool ok = ReadForeignLines(sheet, lines, reader, &why, &own);
        if (problems)
            for (const QString &p : own)
                *problems << QStringLiteral("%1, %2").arg(QFileInfo(path).fileName(), p);
        if (!ok) {
            if (error)
                *error = QStringLiteral("%1, %2").arg(name, why);
            return false;
        }
        return true;
    }
    }
}

} // namespace itemdesk
