#pragma once
// The most a real file of each kind that the programs read holds, for files::ReadBound: a
// reader passes its kind's bound, so that a device, a pipe or a file far larger than any real
// one of the kind is refused at once with its name and the bound, before it fills the memory.
// Each bound is a real file's largest size with room to spare; the reason is given beside it.
#include "core/base/files.h"

namespace tmk::kinds {

// INI settings files (SYSTEM.CFG and the like): IniFile::settingsBound().
// A language file: TMK5824's, the largest, has about 550 lines (22 KB); 1 MB. As settings
// files, one with NUL bytes (outside UTF-16) is not read and never written over.
files::ReadBound languageFile();
// A link file (.CVX, .POS): 98 scale lines of 40 TAB fields; even with every field as long as
// a path (260 characters) that is about 1 MB. Not a text bound: a line of NUL bytes is told
// line by line by the reader, as before.
files::ReadBound linkFile();
// A PLU sheet (.TXP, .TXU, the per-scale update files): 20000 PLU lines of at most 512 bytes
// (1 KB with messages), twice that in UTF-16: 32 MB and 100000 lines (room for empty lines).
files::ReadBound pluSheet();
// Other makers' PLU lists and PLU text files to import: the same 20000 PLUs with wider lines
// of their own formats, 40 MB and 100000 lines.
files::ReadBound pluList();
// A message file (line form or the table form): 20000 messages of 16 lines (1 KB a message),
// twice that in UTF-16: 64 MB and 400000 lines.
files::ReadBound messageFile();
// A label file: 4-byte mark, 504-byte header, 8-byte barcode, the picture and a 1 KB QR block.
// A real label's picture is at most about 123 KB (448 dots wide); a picture of 4 MB is the
// most the reader pads, so 5 MB.
files::ReadBound labelFile();
// A key table (.Key): 224 lines of one PLU number each; 64 KB, 4096 lines.
files::ReadBound keyTable();
// A hotkey layout (.HotKey): 224 records of a few short fields and a picture name each, a few
// KB; its reader stops by itself past the 224 records, also in megabytes of empty lines, so the
// bound only keeps out a device and what no layout is: 32 MB.
files::ReadBound hotKeyLayout();
// The rebate map (.REB): one "LF code TAB rebate number" line per PLU, 20000 PLUs and
// room for the schedule's lines: 4 MB and 100000 lines.
files::ReadBound rebateMap();
// A binary PLU file (.PLU), of both programs: "PL", a version, at most 65535 messages of 256
// bytes (the count is 16 bits), 65535 records of at most 144 bytes and three texts of 256: the
// most such a file can hold is just under 26 MB. Itemdesk's own hold 20000 of each (under 8 MB)
// and its reader refuses larger counts by themselves.
files::ReadBound binaryPluFile();
// The department table (DeptSet.db): departments 0..99 of 38 bytes each in a table file, a few
// KB; 1 MB.
files::ReadBound departmentTable();
// Other table files (nutrition, barcode settings): 20000 rows of at most a few hundred bytes;
// 16 MB.
files::ReadBound tableFile();
// A download image the programs build in their folder (PLU.USR, fonts, ready scale records):
// at most the scale's whole memory, 65536 blocks, as records of 261 bytes: 17 MB.
files::ReadBound downloadImage();
// A program file for the scale: the scale's memory at most, 16 MB.
files::ReadBound scaleProgram();
// The sale list (salelist.txt) of one upload run: a line of about 100 bytes per sale of every
// scale; 256 MB, two million sales, is above any run of a shop's scales.
files::ReadBound saleList();
// A picture a user names (a skin, a key picture): a bitmap of a screen's size is under 10 MB;
// 32 MB.
files::ReadBound picture();
// A log or other text shown in the programs' own viewer window (when the desktop has none): a
// day log holds a few lines a transfer, so 16 MB is far above a busy year of one day's log;
// a larger file would make the window wait minutes.
files::ReadBound viewedText();
// Short lists kept beside the programs (remind text, font list, sale list, LFZK code list,
// barcode settings): a few hundred lines, or LFZK's 30722 codes, at most; 1 MB.
files::ReadBound shortList();

} // namespace tmk::kinds
