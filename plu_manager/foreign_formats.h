#pragma once
// Other makers' PLU files, read into the emptied sheet from the open dialog's entries 5..17:
//  - line readers (Yamato, Yamato-A, Taihang, Digi, Toledo-13/18, PEXLUN7 text) that split each
//    non-empty line and write cell texts, rows from 1 without gaps;
//  - the readers of core's TPluCsvFile formats 0..4 (Tian hong, RedFlag, Shang hai DJL, WQT,
//    Indonesia), whose records land in the row of their line;
//  - the PEXLUN7 workbook (.XLS): the worksheet 商品设置 (else the first), row 1 the heading.
// The sheet they fill keeps no file name (sheet_file.h), so Save never overwrites such a file.
#include "sheet_file.h"

namespace itemdesk {

// Reads a file of another maker with the reader chosen by the open dialog. False with *error
// (naming the file, and the line where one stopped the reading) when the file cannot be read
// or a line stops it; rows read before stay.
bool ReadForeignSheet(PluSheet &sheet, const QString &path, SheetReader reader, const SheetFileEnv &env,
                      QStringList *problems, QString *error);

// The line readers on lines already read (for tests and fuzzing). False with *error naming the
// 1-based line that stopped the reading. The PLU count is the number of rows filled; reading
// ends with row 20000, and lines left unread are told in *problems.
bool ReadForeignLines(PluSheet &sheet, const QStringList &lines, SheetReader reader, QString *error,
                      QStringList *problems = nullptr);
// The PEXLUN7 worksheet's rows (row 0 the heading) into the sheet: record k in row k.
bool ReadPexlun7Rows(PluSheet &sheet, const QList<QStringList> &rows, QString *error);

} // namespace itemdesk
