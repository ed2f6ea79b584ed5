#pragma once
// The keyboard layout editor's model, without widgets: the board of keys (each with a first
// and a second page), the selection rules, the placement of PLUs (automatic, from a key table,
// from the sheet's hotkey numbers, custom functions), and the two key files: the key table
// *.Key (224 lines of LF codes, what TMK5824 saves for a scale row and downloads) and the
// layout *.HotKey (28 TAB-run fields a record, two records a key, the PLU manager's).
// The editor form (core/ui/hotkey_set_form) draws this model and forwards the mouse to it.
#include "core/records.h"
#include "core/xw_mem_data_set.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace tmk {

// Windows colour values as the files store them; negative values are system colours.
constexpr qint32 kClWindow = -16777211;
constexpr qint32 kClWindowText = -16777208;
constexpr qint32 kClGreen = 32768;
constexpr qint32 kKeySelectColor = 13738915;   // D1A3A3h
constexpr int kCustomFunctionBase = 11184640;  // AAAA00h: code of custom function f is base + f

struct KeyFont {
    QString name = QStringLiteral("MS Sans Serif");
    int size = 8;
    int style = 0;        // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    qint32 color = kClWindowText;
    bool operator==(const KeyFont &) const = default;
};

struct KeyPage {
    QString lfCode;
    QString name;
    double price = 0;
    qint32 backColor = kClWindow;
    KeyFont font;
    bool operator==(const KeyPage &) const = default;
};

// One key's content. A non-empty name or showing a picture sets isUse; emptying a name does
// not clear it.
struct KeyData {
    KeyPage page[2];
    bool isUseSecond = false;
    bool isShowPrice = false;
    bool isShowImage = false;
    bool isUse = false;
    bool selected = false;
    QString imagePath;
    bool operator==(const KeyData &) const = default;

    void setName(int p, const QString &name);   // p = 1 or 2
    void setPlu(int p, const QString &lfCode, const QString &name, double price);
    void setShowImage(bool on);
    // "￥" and the price in the general format, after the name on a new line when price lines are on.
    QString pageText(int p) const;
};

struct BoardShape {
    int rows = 8;
    int cols = 14;
    int count() const { return rows * cols; }
};
BoardShape scaleRowBoard();               // 8 x 14
BoardShape sheetBoard(int sheetType);     // [PLU] "Hotkey Sheet Type": 1 -> 8 x 7, 2 -> 6 x 10, else 8 x 14

// A PLU sheet row as the editor needs it (sheet mode: column 1 hotkey, 2 name, 3 LF code, 6 price).
struct SheetPluRow {
    QString hotkey;
    QString name;
    QString lfCode;
    QString price;
};

// A custom hotkey function: its name and its code (base + the function's KeyValue).
struct HotkeyFunction {
    QString name;
    int code = 0;
};
struct HotkeyFunDetailRow {
    int hotKey = 0;     // 1..2N
    int keyValue = 0;   // the code stored on the key
    bool operator==(const HotkeyFunDetailRow &) const = default;
};

// What the sheet gets back: the new hotkey column (one text per PLU row, in row order) and,
// with custom functions on, the full HotkeyFunDetail table.
struct WriteBackPlan {
    QStringList hotkeys;
    QList<HotkeyFunDetailRow> funDetail;
};

struct LayoutLoadReport {
    int skippedRecords = 0;          // key index outside the board
    QStringList missingPictures;     // picture paths that name no file here
    QString error;                   // the file error or the field that stopped the load
};

class KeyBoardModel {
public:
    explicit KeyBoardModel(BoardShape shape = scaleRowBoard());

    BoardShape shape() const { return m_shape; }
    int count() const { return m_shape.count(); }
    QList<KeyData> keys;             // key number n at index n - 1
    KeyData &key(int n) { return keys[n - 1]; }
    const KeyData &key(int n) const { return keys[n - 1]; }

    // Hotkey number of a key position (index 0-based, page 1 or 2) and back; false for h
    // outside 1..2N.
    int hotkeyNumber(int index, int page) const { return page == 2 ? count() + index + 1 : index + 1; }
    bool keyOfHotkey(int h, int &index, int &page) const;

    // Every key back to its empty state; the selection emptied (the current key stays).
    void resetKeys();

    // --- placement ---
    // The i-th PLU on key i mod N: page 1 for i < N, page 2 (second page switched on) after;
    // a later PLU overwrites an earlier one. The key current before is selected again, alone.
    void autoLayout(const QList<TObjValue> &plus);
    // Places PLUs by their hotkey numbers: the first PLU with a number wins; numbers outside
    // 1..2N or not numeric place nothing. Resets the board first.
    void placeByHotkeyNumbers(const QList<TObjValue> &plus);
    // Custom functions by HotkeyFunDetail rows (hotKey, function name, code), replacing the page.
    void placeFunctions(const QList<QPair<int, HotkeyFunction>> &rows);
    // A key table's first 224 lines: a line whose value is above 0 puts the first PLU of that
    // LF code (exact text) on key i mod 112; the PLU's hotkey number becomes i + 1.
    void placeFromKeyTable(const QList<QByteArray> &lines, QList<TObjValue> &plus);

    // --- the key files ---
    // The 224 lines of the .Key table: page 1 of keys 1..112, then page 2, whatever the second
    // page switch says; the LF code as held when not blank, else "-1".
    QList<QByteArray> keyTableLines() const;
    // The sheet's download list: 2N lines, LF code values (-1 when no integer); page 2 only
    // for keys whose second page is on.
    QStringList downloadList() const;
    // The .HotKey records of every key, page 1 then page 2.
    void buildHotKeyRecords(TXWMemDataSet &data) const;
    // Applies loaded records; `pictureDir` resolves relative and Windows picture paths.
    void applyHotKeyRecords(const TXWMemDataSet &data, const QString &pictureDir, LayoutLoadReport &report);

    // Sheet write-back: new hotkey column and HotkeyFunDetail rows.
    WriteBackPlan planWriteBack(const QList<SheetPluRow> &rows, bool customFunctions) const;

    // --- selection ---
    TIntList selection;              // selected key numbers
    int current = 0;                 // key last pressed; 0 none
    bool drag = false;               // a rubber band is under way
    bool inspectorVisible = false;

    struct Press { bool openMenu = false; };
    // A mouse press on key n. `secondOfDouble`: the second press of a double click.
    Press press(int n, bool shift, bool ctrl, bool right, bool secondOfDouble = false);
    // The mouse over key n: with the drag flag and the left button down, the rectangle of rows
    // and columns between the current key and n becomes the selection; without the button the
    // drag ends.
    void moveOver(int n, bool leftDown);
    void selectAll();
    QList<int> selectedKeys() const;   // in selection order
    void select(int n);
    void deselect(int n);
    void clearSelection();

private:
    BoardShape m_shape;
};

// The printed board of the layout preview: keys of a fixed size in millimetres, touching, rows
// x columns, converted to device pixels with the device's resolution.
struct PreviewBoard {
    int rows = 8;
    int cols = 14;
    double boardWidthMm = 205.6;
    double boardHeightMm = 111.6;
    bool itemdesk = false;   // the PLU manager's drawing: key size rounded to 0.01 mm, frames
    static PreviewBoard scaleLink();            // 8 x 14 keys of 14.69 x 13.95 mm
    static PreviewBoard forSheet(int sheetType);
    // Key k (0-based, key-list order) at origin (1, 1) on screen, (0, 0) on the printer.
    QRect keyRect(int k, double dpiX, double dpiY, QPoint origin) const;
    // The PLU manager's outer frame after all keys.
    QRect outerFrame(double dpiX, double dpiY, QPoint origin) const;
};

// The PLU picker's search: empty passes all, else a case-insensitive substring.
bool pluFilterPasses(const QString &fieldText, const QString &filter);

// The 28 fields of a .HotKey record, and the tab runs set before every load and save.
TXWMemDataSet newHotKeyData();
void setHotKeyTabs(TXWMemDataSet &data);

// Reads the .Key file's lines (at most 224 used). False when it cannot be read.
bool readKeyTable(const QString &path, QList<QByteArray> &lines, QString *error = nullptr);
bool writeKeyTable(const QString &path, const KeyBoardModel &board, QString *error = nullptr);
// .HotKey files through the in-memory table.
bool saveHotKeyFile(const QString &path, const KeyBoardModel &board, QString *error = nullptr);
bool loadHotKeyFile(const QString &path, KeyBoardModel &board, const QString &pictureDir, LayoutLoadReport &report);

// The PLUs of a scale row's PLU file (at most 20000 lines): named PLUs only, LF code in
// decimal, price = unit price / 10^decimals in the money format of those decimals, hotkey "-1".
QList<TObjValue> loadScaleRowPlus(const QString &pluFile, int decimals, bool *found = nullptr);
// The price text of the PLU list: the money format with its leading blanks removed, "0" when empty.
QString pluPriceText(double value, int decimals);

// The picture file a stored path names here, empty when none.
QString resolvePicturePath(const QString &stored, const QString &baseDir);

} // namespace tmk
