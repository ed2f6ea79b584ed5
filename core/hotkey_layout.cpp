/*
 * Keeps the hotkey board of a scale: keys with two pages of PLU or function data, where hotkey h
 * up to count() is page 1 of key h and above it page 2 of key h - count(). Keys are filled from
 * PLU lists, from the 224-line key table or from .HotKey records. They are written back as key
 * table lines, download lists, .HotKey records and a plan of hotkey numbers for sheet rows. The
 * same model tracks the mouse selection (press, drag rectangle), and PreviewBoard gives the key
 * rectangles for drawing.
 */
#include "core/hotkey_layout.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/plu_line.h"
#include "core/weight_units.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cmath>

namespace tmk {

namespace {
// Two pages of the 8 x 14 board: 2 x 112 = 224.
constexpr int kKeyTableLines = 224;
constexpr int kMaxPluLines = 20000;

// An invalid (absent) value gives the default instead of 0.
int intOr(const QVariant &v, int def = 0) { return v.isValid() ? v.toInt() : def; }
} // namespace

void KeyData::setName(int p, const QString &name)
{
    // p is 1 or 2. A non-empty name marks the key used; an empty one leaves isUse as it was.
    page[p - 1].name = name;
    if (!name.isEmpty())
        isUse = true;
}

void KeyData::setPlu(int p, const QString &lfCode, const QString &name, double price)
{
    page[p - 1].lfCode = lfCode;
    setName(p, name);
    page[p - 1].price = price;
}

void KeyData::setShowImage(bool on)
{
    isShowImage = on;
    if (on)
        isUse = true;
}

QString KeyData::pageText(int p) const
{
    // CRLF separates the price only when there is a name, so a nameless key shows the price alone.
    QString text = page[p - 1].name;
    if (isShowPrice) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += QStringLiteral("￥") + rtl::floatToStr(page[p - 1].price);
    }
    return text;
}

BoardShape scaleRowBoard() { return {8, 14}; }

BoardShape sheetBoard(int sheetType)
{
    if (sheetType == 1)
        return {8, 7};
    if (sheetType == 2)
        return {6, 10};
    return {8, 14};
}

KeyBoardModel::KeyBoardModel(BoardShape shape) : m_shape(shape)
{
    keys.resize(count());
}

// Hotkeys run from 1 to 2 x count(): with 112 keys, h = 115 gives index 2 on page 2 and h = 112
// gives index 111 on page 1.
bool KeyBoardModel::keyOfHotkey(int h, int &index, int &page) const
{
    if (h < 1 || h > 2 * count())
        return false;
    index = (h - 1) % count();
    page = h > count() ? 2 : 1;
    return true;
}

void KeyBoardModel::resetKeys()
{
    for (KeyData &k : keys)
        k = KeyData();
    selection.Clear();
}

void KeyBoardModel::autoLayout(const QList<TObjValue> &plus)
{
    resetKeys();
    // PLU i goes to key i modulo count(): the first count() fill page 1, the next ones page 2 and
    // turn that page on.
    for (int i = 0; i < plus.size(); ++i) {
        KeyData &k = keys[i % count()];
        const TObjValue &p = plus[i];
        const int page = i < count() ? 1 : 2;
        if (page == 2)
            k.isUseSecond = true;
        k.setPlu(page, p.LfCode, p.PluName, rtl::strToFloatDef(p.Price, 0));
    }
    // resetKeys cleared the selection, so the current key is selected again.
    if (current > 0)
        select(current);
}

void KeyBoardModel::placeByHotkeyNumbers(const QList<TObjValue> &plus)
{
    resetKeys();
    for (const TObjValue &p : plus) {
        int index = 0, page = 0;
        if (!keyOfHotkey(rtl::strToIntDef(p.HotKey, 0), index, page))
            continue;
        KeyData &k = keys[index];
        // A page already named keeps its PLU, so with duplicate hotkey numbers the first PLU in
        // the list wins.
        if (!k.page[page - 1].name.isEmpty())
            continue;
        if (page == 2)
            k.isUseSecond = true;
        k.setPlu(page, p.LfCode, p.PluName, rtl::strToFloatDef(p.Price, 0));
    }
}

void KeyBoardModel::placeFunctions(const QList<QPair<int, HotkeyFunction>> &rows)
{
    // Unlike the PLU placements the keys are not reset, so functions overwrite what is on their
    // page; the function code is stored as lfCode with price 0.
    for (const auto &[h, fn] : rows) {
        int index = 0, page = 0;
        if (!keyOfHotkey(h, index, page))
            continue;
        KeyData &k = keys[index];
        if (page == 2)
            k.isUseSecond = true;
        k.setPlu(page, QString::number(fn.code), fn.name, 0);
    }
}

void KeyBoardModel::placeFromKeyTable(const QList<QByteArray> &lines, QList<TObjValue> &plus)
{
    const int n = std::min<int>(kKeyTableLines, lines.size());
    for (int i = 0; i < n; ++i) {
        const QString text = fromAnsi(lines[i]);
        // Line i stands for hotkey i + 1; entries that are not positive numbers, such as the -1
        // written for empty keys, are skipped.
        if (rtl::strToIntDef(text, 0) <= 0)
            continue;
        // Only the first PLU with that code is placed, and its HotKey is rewritten to the line's
        // number.
        for (TObjValue &p : plus) {
            if (p.LfCode != text)
                continue;
            p.HotKey = QString::number(i + 1);
            KeyData &k = keys[i % count()];
            const int page = i >= count() ? 2 : 1;
            if (page == 2)
                k.isUseSecond = true;
            k.setPlu(page, p.LfCode, p.PluName, rtl::strToFloatDef(p.Price, 0));
            break;
        }
    }
}

QList<QByteArray> KeyBoardModel::keyTableLines() const
{
    QList<QByteArray> lines;
    lines.reserve(2 * count());
    // Page 1 of every key, then page 2, the order placeFromKeyTable reads them in; a blank code is
    // written as -1.
    for (int p = 0; p < 2; ++p)
        for (const KeyData &k : keys) {
            const QString &lf = k.page[p].lfCode;
            lines.append(rtl::trim(lf).isEmpty() ? QByteArray("-1") : toAnsi(lf));
        }
    return lines;
}

QStringList KeyBoardModel::downloadList() const
{
    QStringList list(2 * count(), QStringLiteral("-1"));
    for (int i = 0; i < count(); ++i) {
        const KeyData &k = keys[i];
        // A code that is not a number gives -1; page 2 stays -1 unless the key uses its second
        // page.
        list[i] = QString::number(rtl::strToIntDef(k.page[0].lfCode, -1));
        if (k.isUseSecond)
            list[count() + i] = QString::number(rtl::strToIntDef(k.page[1].lfCode, -1));
    }
    return list;
}

TXWMemDataSet newHotKeyData()
{
    using T = XWField;
    // 28 fields; those the model does not keep are filled with constants in buildHotKeyRecords.
    TXWMemDataSet data({
        {"LFcode1", T::String, 20},      {"PluName2", T::String, 36},   {"Price3", T::Float, 0},
        {"BackColor4", T::Integer, 0},   {"KeyPos5", T::Integer, 0},    {"IsUse6", T::SmallInt, 0},
        {"PluFontName7", T::String, 30}, {"PluFontSize8", T::SmallInt, 0}, {"NoUse9", T::SmallInt, 0},
        {"FontStyle10", T::Integer, 0},  {"FontColor11", T::Integer, 0}, {"NoUse12", T::SmallInt, 0},
        {"UseSecond13", T::SmallInt, 0}, {"NoUse14", T::String, 30},    {"NoUse15", T::Integer, 0},
        {"Nouse16", T::Integer, 0},      {"Nouse17", T::Integer, 0},    {"NoUse18", T::Integer, 0},
        {"NoUse19", T::String, 30},      {"NoUse20", T::Integer, 0},    {"NoUse21", T::Integer, 0},
        {"NoUse22", T::Integer, 0},      {"NoUse23", T::Integer, 0},    {"pageNum24", T::Integer, 0},
        {"bmpPath25", T::String, 500},   {"NoUse26", T::Integer, 0},    {"NoUse27", T::Integer, 0},
        {"NoUse28", T::Integer, 0},
    });
    data.Remark = QStringLiteral("The field order is the .HotKey file's and must not change.");
    data.MaxRecords = 2 * scaleRowBoard().count();   // two records for each key of the largest board
    setHotKeyTabs(data);
    return data;
}

void setHotKeyTabs(TXWMemDataSet &data)
{
    data.FieldTabList.clear();
    // Fields count from 1 here: fields 2 and 12 take 2, field 13 takes 5, every other field 1.
    for (int f = 1; f <= data.fields().size(); ++f)
        data.FieldTabList.append(QString::number(f == 2 || f == 12 ? 2 : f == 13 ? 5 : 1));
}

void KeyBoardModel::buildHotKeyRecords(TXWMemDataSet &data) const
{
    data.clear();
    setHotKeyTabs(data);
    for (int i = 0; i < count(); ++i) {
        const KeyData &k = keys[i];
        // Two records per key, page 1 then page 2, both written even when empty; KeyPos5 takes the
        // 0-based key index and pageNum24 the page.
        for (int p = 1; p <= 2; ++p) {
            const KeyPage &pg = k.page[p - 1];
            const int r = data.append();
            // Values follow the field order of newHotKeyData one by one; the Tahoma, 8, 1, 0,
            // kClWindowText groups fill fields the model has no data for.
            const QVariantList values = {
                pg.lfCode, pg.name, pg.price, pg.backColor, i, k.isUse ? 1 : 0,
                pg.font.name, pg.font.size, 0, pg.font.style, pg.font.color, 0,
                k.isUseSecond ? 1 : 0, QStringLiteral("Tahoma"), 8, 1, 0, kClWindowText,
                QStringLiteral("Tahoma"), 8, 1, 0, kClWindowText, p, k.imagePath, 0, 0, 0,
            };
            for (int f = 0; f < values.size(); ++f)
                data.setValueAt(r, f, values[f]);
        }
    }
}

QString resolvePicturePath(const QString &stored, const QString &baseDir)
{
    // The stored Windows path is mapped against baseDir; an empty result means no file exists
    // there.
    const QString path = files::mapWindowsPath(rtl::trim(stored), baseDir);
    return QFileInfo(path).isFile() ? path : QString();
}

void KeyBoardModel::applyHotKeyRecords(const TXWMemDataSet &data, const QString &pictureDir,
                                       LayoutLoadReport &report)
{
    // Fields are found by name, not by position.
    QHash<QString, int> at;
    for (int f = 0; f < data.fields().size(); ++f)
        at.insert(data.fields()[f].name, f);
    for (int r = 0; r < data.records.size(); ++r) {
        auto v = [&](const char *f) { return data.records[r].value(at.value(QString::fromLatin1(f), -1)); };
        const int index = intOr(v("KeyPos5"), -1);
        // A record whose key index is negative or not below count() is counted in the report and
        // skipped.
        if (index < 0 || index >= count()) {
            ++report.skippedRecords;
            continue;
        }
        KeyData &k = keys[index];
        const int page = intOr(v("pageNum24"));
        // Page data is taken only for pages 1 and 2, but the key-wide flags and picture below are
        // set from every in-range record, so a key's later record decides them.
        if (page == 1 || page == 2) {
            KeyPage &pg = k.page[page - 1];
            pg.lfCode = v("LFcode1").toString();
            k.setName(page, v("PluName2").toString());
            pg.price = v("Price3").isValid() ? v("Price3").toDouble() : 0;
            pg.backColor = intOr(v("BackColor4"), kClWindow);
            pg.font.name = v("PluFontName7").toString();
            pg.font.size = intOr(v("PluFontSize8"), 8);
            // Only the low four style bits are kept.
            pg.font.style = intOr(v("FontStyle10")) & 15;
            pg.font.color = intOr(v("FontColor11"), kClWindowText);
        }
        // IsUse6 overrides the flag that setName may have just set; a shown picture sets it again.
        k.isUse = intOr(v("IsUse6")) == 1;
        k.isUseSecond = intOr(v("UseSecond13")) == 1;
        k.imagePath = v("bmpPath25").toString();
        // A path of fewer than 5 characters after trimming counts as no picture.
        if (rtl::trim(k.imagePath).size() < 5) {
            k.isShowImage = false;
        } else if (resolvePicturePath(k.imagePath, pictureDir).isEmpty()) {
            // Loaded as far as it is sound: the path is kept for the next save, no picture shown.
            k.isShowImage = false;
            // Each missing path is listed once.
            if (!report.missingPictures.contains(k.imagePath))
                report.missingPictures.append(k.imagePath);
        } else {
            k.setShowImage(true);
        }
    }
}

WriteBackPlan KeyBoardModel::planWriteBack(const QList<SheetPluRow> &rows, bool customFunctions) const
{
    WriteBackPlan plan;
    // Each sheet row starts with hotkey 0, meaning no key.
    plan.hotkeys = QStringList(rows.size(), QStringLiteral("0"));
    auto matches = [&](int row, const KeyPage &pg) {
        return rtl::trim(rows[row].lfCode) == pg.lfCode && rtl::trim(rows[row].name) == pg.name;
    };
    const int N = count();
    for (int n = 1; n <= N; ++n) {
        const KeyData &k = keys[n - 1];
        const KeyPage &p1 = k.page[0];
        if (!p1.name.isEmpty()) {
            const int code = rtl::strToIntDef(p1.lfCode, 0);
            // A custom function code on page 1 goes to funDetail with hotkey n instead of being
            // matched to a sheet row.
            if (customFunctions && code > kCustomFunctionBase) {
                plan.funDetail.append({n, code});
            } else {
                // Only the first row matching both code and name takes page 1's number.
                for (int r = 0; r < rows.size(); ++r)
                    if (matches(r, p1)) {
                        plan.hotkeys[r] = QString::number(n);
                        break;
                    }
            }
        }
        const KeyPage &p2 = k.page[1];
        if (!p2.name.isEmpty()) {
            const int code = rtl::strToIntDef(p2.lfCode, 0);
            // Page 2 runs after page 1, so it overwrites a page 1 number on the same row; every
            // matching row gets N + n, or 0 when the second page is off. With N = 112, page 2 of
            // key 3 gives 115.
            if (!customFunctions || code < kCustomFunctionBase + 1) {
                for (int r = 0; r < rows.size(); ++r)
                    if (matches(r, p2))
                        plan.hotkeys[r] = k.isUseSecond ? QString::number(N + n) : QStringLiteral("0");
            } else if (k.isUseSecond) {
                // A function on page 2 is planned only while the key's second page is in use.
                plan.funDetail.append({N + n, code});
            }
        }
    }
    return plan;
}

// --- selection ---

void KeyBoardModel::select(int n)
{
    // Key numbers are 1-based here; out-of-range numbers are ignored and a key is listed once.
    if (n < 1 || n > count())
        return;
    if (selection.IndexOfInt(n) < 0)
        selection.AddInt(n);
    key(n).selected = true;
}

void KeyBoardModel::deselect(int n)
{
    if (n < 1 || n > count())
        return;
    selection.RemoveInt(n);
    key(n).selected = false;
}

void KeyBoardModel::clearSelection()
{
    // Only keys in the selection list are unflagged.
    for (int i = 0; i < selection.Count(); ++i) {
        const int n = selection.GetInt(i);
        if (n >= 1 && n <= count())
            key(n).selected = false;
    }
    selection.Clear();
}

QList<int> KeyBoardModel::selectedKeys() const
{
    QList<int> out;
    for (int i = 0; i < selection.Count(); ++i)
        out.append(selection.GetInt(i));
    return out;
}

void KeyBoardModel::selectAll()
{
    clearSelection();
    for (int n = 1; n <= count(); ++n)
        select(n);
}

KeyBoardModel::Press KeyBoardModel::press(int a, bool shift, bool ctrl, bool right, bool secondOfDouble)
{
    Press result;
    // previous is the anchor for shift ranges.
    const int previous = current;
    current = a;
    inspectorVisible = true;
    drag = false;
    // The second click of a double click changes only current and the inspector, not the
    // selection.
    if (secondOfDouble)
        return result;
    if (shift) {
        // Sorted so the first and last entries are the lowest and highest selected keys.
        selection.Sort();
        if (!selection.isEmpty()) {
            const int lo = selection.GetInt(0);
            const int hi = selection.GetInt(selection.Count() - 1);
            // Shift inside the selection shrinks it from the anchor's side: with 3..9 selected and
            // previous 3, pressing 6 deselects 3..5. Pressing lo or hi itself changes nothing.
            if (lo < a && a < hi) {
                if (previous == lo)
                    for (int n = lo; n < a; ++n) deselect(n);
                else
                    for (int n = a + 1; n <= hi; ++n) deselect(n);
            } else if (a > hi) {
                for (int n = hi + 1; n <= a; ++n) select(n);
            } else if (a < lo) {
                for (int n = a; n < lo; ++n) select(n);
            }
        } else if (previous == 0) {
            select(a);
        } else {
            for (int n = std::min(previous, a); n <= std::max(previous, a); ++n) select(n);
        }
    } else if (ctrl) {
        if (selection.IndexOfInt(a) >= 0)
            deselect(a);
        else
            select(a);
        // ctrl toggles a; the inspector hides once nothing is selected.
        if (selection.isEmpty())
            inspectorVisible = false;
    } else if (right && key(a).selected) {
        result.openMenu = true;
    } else {
        // A plain press selects only a and starts a drag; a right press on an unselected key also
        // opens the menu.
        clearSelection();
        select(a);
        drag = true;
        result.openMenu = right;
    }
    return result;
}

void KeyBoardModel::moveOver(int n, bool leftDown)
{
    if (!leftDown) {
        drag = false;
        return;
    }
    if (!drag || current < 1)
        return;
    const int c = m_shape.cols;
    // Keys are numbered row by row with cols per row, and the rectangle spans current and n. With
    // 14 columns, current 2 and n 17 select 2, 3, 16 and 17 and deselect the rest.
    const int r0 = std::min((current - 1) / c, (n - 1) / c), r1 = std::max((current - 1) / c, (n - 1) / c);
    const int c0 = std::min((current - 1) % c, (n - 1) % c), c1 = std::max((current - 1) % c, (n - 1) % c);
    for (int k = 1; k <= count(); ++k) {
        const int r = (k - 1) / c, col = (k - 1) % c;
        if (r >= r0 && r <= r1 && col >= c0 && col <= c1)
            select(k);
        else if (key(k).selected)
            deselect(k);
    }
}

// --- files ---

bool readKeyTable(const QString &path, QList<QByteArray> &lines, QString *error)
{
    // Lines past 224 are dropped.
    if (!files::readAnsiLines(path, lines, error, kinds::keyTable()))
        return false;
    if (lines.size() > kKeyTableLines)
        lines.resize(kKeyTableLines);
    return true;
}

bool writeKeyTable(const QString &path, const KeyBoardModel &board, QString *error)
{
    return files::writeAtomic(path, files::joinAnsiLines(board.keyTableLines()), error);
}

bool saveHotKeyFile(const QString &path, const KeyBoardModel &board, QString *error)
{
    TXWMemDataSet data = newHotKeyData();
    board.buildHotKeyRecords(data);
    return data.SaveToText(path, error);
}

bool loadHotKeyFile(const QString &path, KeyBoardModel &board, const QString &pictureDir, LayoutLoadReport &report)
{
    TXWMemDataSet data = newHotKeyData();
    const bool ok = data.LoadFromText(path, &report.error, kinds::hotKeyLayout());
    // On failure the error gets the native path in front.
    if (!ok)
        report.error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + report.error;
    // The records read before a broken field are applied: the load goes as far as it is sound.
    board.applyHotKeyRecords(data, pictureDir, report);
    return ok;
}

QString pluPriceText(double value, int decimals)
{
    // Leading blanks of the formatted money are dropped; an empty text becomes 0.
    QString s = rtl::trimLeft(formatMoney(value, decimals));
    return s.isEmpty() ? QStringLiteral("0") : s;
}

QList<TObjValue> loadScaleRowPlus(const QString &pluFile, int decimals, bool *found)
{
    QList<TObjValue> plus;
    QByteArray bytes;
    // found stays false unless the file exists and is read.
    if (found)
        *found = false;
    if (!QFileInfo(pluFile).isFile() || !files::readAll(pluFile, bytes, nullptr, kinds::pluSheet()))
        return plus;
    if (found)
        *found = true;
    const QByteArray text = files::decodeAnsiText(bytes);
    const QList<QByteArrayView> lines = files::lineViews(text);
    // At most 20000 lines; unparseable lines and nameless PLUs are skipped.
    const int n = std::min<int>(kMaxPluLines, lines.size());
    const PluLineOptions options;
    const double scale = std::pow(10.0, decimals);
    for (int i = 0; i < n; ++i) {
        TPlu plu;
        if (!ParsePluLine(lines[i], options, plu))
            continue;
        if (plu.Name.isEmpty())
            continue;
        TObjValue o;
        o.LfCode = QString::number(plu.LfCode);
        o.PluName = fromAnsi(plu.Name);
        // UnitPrice is divided by 10^decimals: 1250 with 2 decimals gives 12.5 before formatting.
        o.Price = pluPriceText(plu.UnitPrice / scale, decimals);
        // -1 is out of range for keyOfHotkey, so placeByHotkeyNumbers places such a PLU nowhere.
        o.HotKey = QStringLiteral("-1");
        plus.append(o);
    }
    return plus;
}

} // namespace tmk

namespace tmk {

PreviewBoard PreviewBoard::scaleLink()
{
    // Not itemdesk, so keyRect uses the fixed key size.
    return {8, 14, 205.6, 111.6, false};
}

PreviewBoard PreviewBoard::forSheet(int sheetType)
{
    if (sheetType == 1)
        return {8, 7, 95.94, 104.23, true};
    if (sheetType == 2)
        return {6, 10, 167, 99, true};
    return {8, 14, 205.6, 111.6, true};
}

QRect PreviewBoard::keyRect(int k, double dpiX, double dpiY, QPoint origin) const
{
    // k is 0-based here, unlike the 1-based numbers used by select.
    const int r = k / cols, c = k % cols;
    if (!itemdesk) {
        // Fixed 14.69 x 13.95 mm keys are converted to pixels: at 96 dpi a key is round(55.52) =
        // 56 px wide and round(52.72) = 53 px high.
        const double w = 14.69, h = 13.95;
        return QRect(origin.x() + int(rtl::roundHalfAway(c * w / 25.4 * dpiX)),
                     origin.y() + int(rtl::roundHalfAway(r * h / 25.4 * dpiY)),
                     int(rtl::roundHalfAway(w / 25.4 * dpiX)), int(rtl::roundHalfAway(h / 25.4 * dpiY)));
    }
    // The key size is the board size per key, rounded to hundredths of a mm: 205.6 mm over 14
    // columns gives 1468.57, rounded to 1469, which is 14.69 mm.
    const double w = double(rtl::roundHalfAway(boardWidthMm / cols * 100));
    const double h = double(rtl::roundHalfAway(boardHeightMm / rows * 100));
    return QRect(origin.x() + int(rtl::roundHalfAway(w / 100 * c / 25.4 * dpiX)),
                 origin.y() + int(rtl::roundHalfAway(h / 100 * r / 25.4 * dpiY)),
                 int(rtl::roundHalfAway(dpiX * w / 100 / 25.4)), int(rtl::roundHalfAway(dpiY * h / 100 / 25.4)));
}

QRect PreviewBoard::outerFrame(double dpiX, double dpiY, QPoint origin) const
{
    // Built from key 0's size plus origin for each key, plus one pixel per column and per row, and
    // 6 more pixels at the bottom.
    const QRect key = keyRect(0, dpiX, dpiY, QPoint());
    const int right = cols * (key.width() + origin.x() + 1);
    const int bottom = rows * (key.height() + origin.y()) + rows + 6;
    return QRect(QPoint(0, 0), QPoint(right, bottom));
}

bool pluFilterPasses(const QString &fieldText, const QString &filter)
{
    // A case-insensitive substring test; an empty filter passes every text.
    return filter.isEmpty() || fieldText.toLower().contains(filter.toLower());
}

} // namespace tmk
