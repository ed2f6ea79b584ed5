#pragma once
#include <functional>
// The sheet on disk: opening with the open dialog's 17-entry dispatch, saving by filter or
// extension, and the program's own formats with their side files, all beside the sheet and
// sharing its base name:
//   .TXP/.TXU  PLU text lines (core/plu_sheet), with <base>.REB (rebate map), .MSG, .INFO
//   .CSV       19 comma-separated fields a line, with .MSG (8 lines a message) and .INFO
//   .PLU       the binary sheet (plu_binary_file.h)
//   .RSC/.RSN  the rebate schedule, with .PLU, .TXP, .TXU and sheets without extension
//   .Key       the keys of the PLUs in the key table form, with the same sheets, when a PLU has
//              keys its hotkey cell cannot hold (see SheetKeyLines)
// Every file is written to a temporary file and renamed over the old one. Opening reads and
// never deletes: the nutrition table of the sheet only sets the rows' nutrition flags.
#include "core/base/files.h"
#include "core/plu_line.h"
#include "sheet_value.h"

#include <QString>
#include <QStringList>
#include <future>
#include <memory>

namespace itemdesk {

class TMessagemap;
class SheetReadAhead;

// What the files depend on besides the sheet's own rules.
struct SheetFileEnv {
    tmk::PluLineOptions options;
    QString programDir;          // SYSTEM.CFG and the DB folder; empty: neither is used
    bool showTraceCode = false;  // [Function] isShowTraceCode: keep a .MSG another program changed
    bool allPluBarcodeType99 = false;   // [Default] "All PLU Barcode Type" 99 (RedFlag files)
    // Tian hong files: the message map of a scale, read after the user confirmed the scale and
    // the message placement; null (or no hook): the file is read without it.
    std::function<TMessagemap *()> tianHongMap;
    // A text sheet's files read ahead (null: none); the read of that sheet takes from it.
    SheetReadAhead *readAhead = nullptr;
};

// A text sheet's PLU lines and message file read on the thread for work set aside, while the
// program does other things (its window is built). The open of that sheet still reads the files,
// checks and tells what it tells, and takes what was read ahead only when the files hold the very
// bytes it was made from (a message merge or a completed save may have rewritten them since), in
// the same code page and line rules; else it reads them as without. Taken at most once.
class SheetReadAhead {
public:
    // The lines and the messages of the sheet that entry `filterIndex` of the open dialog reads
    // from `path`, when that is a text sheet; nothing otherwise.
    void start(const QString &path, int filterIndex, const tmk::PluLineOptions &options);
    struct Read;
    // What was read ahead of `path` with `options` (waiting for it), once; null when nothing was.
    std::shared_ptr<Read> take(const QString &path, const tmk::PluLineOptions &options);

private:
    QString m_path;
    tmk::PluLineOptions m_options;
    std::shared_ptr<Read> m_read;
};

// The side file of a sheet with another extension, found without regard to case.
QString sheetSideFile(const QString &sheetPath, const QString &extension);

// The open dialog's entries 1..17, in order, as "name (patterns)" for a file dialog, and the
// reader each index chooses.
QStringList OpenDialogFilters();
enum class SheetReader {
    Text, Csv, Binary,
    Yamato, YamatoA, Taihang, Toledo, Digi, RedFlag, TianHong, ShanghaiDjl, Wqt, IndonesiaCsv,
    Pexlun7Text, Pexlun7Xls
};
SheetReader ReaderOfFilter(int filterIndex, const QString &path);
// Readers of other makers' files: the sheet they fill keeps no file name, so that Save never
// writes this program's format over the other maker's file.
bool isForeignReader(SheetReader reader);
// Save as: the text sheet only, or in the VENEZUELA edition text, update and CSV sheets.
QStringList SaveDialogFilters(const SheetRules &rules);
// .INFO in four blocks of 8 lines (tmk::fourBlockInfo: BRAZIL edition with a KT scale), else the
// standard layout.
bool fourBlockInfo(const SheetRules &rules);

// The most a real file of each kind holds, for the bounded reads of core/base/files.h: a sheet
// or another maker's list of 20000 PLU lines (twice the bytes in UTF-16; at most 100000 lines),
// and the sheet's side files. OpenSheet checks the file against its reader's bound before any
// reader or the message-table merge reads it, and each side file before it is read.
tmk::files::ReadBound readBoundOf(SheetReader reader);
enum class SideFile { Messages, Info, RebateMap, RebateSchedule, Keys };
tmk::files::ReadBound readBoundOf(SideFile side);

// The problems of one file's lines, told once per text: a problem that many lines share is one
// line with their count ("a.txt, line 7 and 4999 more lines: why"), and past 20 different texts
// the other lines are counted in one last line. Its size stays small however many lines fail.
class LineProblems {
public:
    explicit LineProblems(const QString &path);
    void add(int line, const QString &why);
    void addTo(QStringList *problems) const;

private:
    struct Entry {
        QString why;
        int first = 0;
        qint64 count = 0;
    };
    QString m_name;
    QList<Entry> m_entries;
    int m_firstOther = 0;
    qint64 m_others = 0;
};
// "a.txt has 25000 lines; the first 20000 are read."
QString rowLimitProblem(const QString &path, qint64 lines);
// With trace codes on another program owns the sheet's message file: when it changed since this
// program last read or wrote it, the sheet's message list is read from it again (true then). A
// file that cannot be read is told in *problems and leaves the list as it was.
bool ReloadChangedMessageFile(PluSheet &sheet, QStringList *problems);

// Opens a file into `sheet`, which is emptied first (its rebate schedule reset). Lines that
// cannot be read are passed over and told in *problems. False with *error (naming the file,
// and the line where one stopped the reading) when the file cannot be read: the sheet keeps
// what was read and no file name. On success the sheet is not modified and has the absolute
// name (none for another maker's file).
bool OpenSheet(PluSheet &sheet, const QString &path, int filterIndex, const SheetFileEnv &env,
               QStringList *problems = nullptr, QString *error = nullptr);

// Writes the sheet: filter index 1 or 2 (or any other but 3) the text sheet, 3 the .CSV, 0 by
// the extension (.PLU binary, .CSV, else text); then the .RSC and .RSN beside .PLU, .TXP, .TXU
// and sheets without extension. False with *error when a row has no record or a file cannot be
// written. On success the sheet takes the absolute name and is no longer modified; what a
// format could not keep (a .PLU keeps 255 characters a message) is told in *warnings.
bool SaveSheet(PluSheet &sheet, const QString &path, int filterIndex, const SheetFileEnv &env,
               QString *error = nullptr, QStringList *warnings = nullptr);

// The keys of the sheet's PLUs as the lines of a key table (224 lines, key k on line k, the LF
// code it calls or "-1"): each row's hotkey cell, and the further keys of PluSheet::moreKeys where
// no row took the key. The sheet's lines hold one key a PLU; this file, <base>.Key, keeps the
// others. It is written when the sheet has further keys or the file is there already, and read
// back on open: a key that is not its row's hotkey becomes a further key again.
QList<QByteArray> SheetKeyLines(const PluSheet &sheet);
void ReadSheetKeys(PluSheet &sheet, const QString &path, QStringList *problems);

// The program's own readers (OpenSheet chooses among them).
bool ReadSheetText(PluSheet &sheet, const QString &path, const SheetFileEnv &env, QStringList *problems, QString *error);
bool ReadSheetCsv(PluSheet &sheet, const QString &path, QStringList *problems, QString *error);

// One .CSV line of a record, and back. Fields holding a comma or a quote are quoted ("" for a
// quote inside), so a name with a comma reads back whole. Reading: false when the line has
// fewer than 16 fields.
QString FormatCsvLine(int rowNumber, const tmk::TPlu &plu);
bool ParseCsvLine(const QString &line, tmk::TPlu &plu);

// Compatibility names: by extension, as the start-up opening and older callers use them.
bool OpenSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options,
                   QStringList *problems = nullptr, QString *error = nullptr);
bool SaveSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QString *error = nullptr);

} // namespace itemdesk
