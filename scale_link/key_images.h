#pragma once
// The key image Hotkey.hex (download item 23): which LF code each of a scale's 224 keys calls
// up, as the key records of core/key_records.
//
// A key file is outside input: a file that is not a .Key table (a .HotKey layout, say) is
// refused with a message, and no image is left behind to be sent. A line that is no LF code
// the scale can hold calls up LF code 0 on its key, and a note names the file and the line.
#include "core/key_records.h"
#include "scale_link/scale_transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

class StatusSink;

constexpr int kKeyCount = tmk::wire::kKeyCount;
inline constexpr char kTempKeyTableName[] = "tempRdKey.Key";

struct KeyImageSettings {
    int lfcodeLen = 6;              // [PLU] LfcodeLen
    bool customFunctions = false;   // [Function] isShowCusHotKeyFun
    QString databasePath;           // the PLU manager's custom key functions (HotkeyFunDetail)
    const tmk::LanguageFile *language = nullptr;   // the words of the notes; English without
};

// The key list of a key file: 224 codes, key k + 1 at index k, below 0 taken as 0. With
// custom functions on, the functions of HotkeyFunDetail (AAAA00h + n) are put onto their keys.
// An empty name or a file that does not exist gives key k + 1 calling LF code k + 1. False
// with `error` for a file that is refused. A table of other than 224 lines is read as its first
// 224 lines, completed with "-1" (no key); a line that is no LF code (a word, a blank line, a
// number above FFFFFFh) gives LF code 0. `notes` get a status line for each of these. A code the
// key record cannot carry under the settings' LF code length (1234567 with 6 digits) gives no
// PLU either; each is told with its line and counted in `refused`: the keys then do not end OK.
bool ReadKeyList(const QString &keyFile, const KeyImageSettings &settings, QList<qint32> &codes,
                 QString *error, QStringList *notes = nullptr, int *refused = nullptr);

// Writes Hotkey.hex in the program folder from the key file. The old image is deleted first, so
// a refused file leaves none. False with `error` when the file is refused or the image cannot
// be written.
bool BuildKeyImage(const QString &programDir, const QString &keyFile, int pluType, const KeyImageSettings &settings,
                   QString *error, QStringList *notes = nullptr, int *refused = nullptr);

// Writes tempRdKey.Key in `workDir` from a PLU sheet's hotkey fields (field 0 the key number,
// field 2 the LF code) and returns its path; when no line names a key in 1..224, each LF code
// 1..224 goes onto the key of the same number. Empty with `error` when the sheet cannot be
// read, a hotkey field is no number or the table cannot be written.
QString BuildKeyTable(const QString &sheetPath, const QString &workDir, QString *error,
                      const tmk::LanguageFile *language = nullptr);

// The key table to the connected, identified scale: Hotkey.hex is built for its PLU type from
// the key file and sent as download item 23. False, with the reason in the status lines, when
// the file is refused (nothing is then sent), a record was not acknowledged or a key's code
// could not be carried (the table is sent with that key free); the caller marks the row 'E'. A
// named key file that does not exist is said in a status line.
bool SendKeys(ScaleTransfer &transfer, const ScaleProfile &profile, const QString &programDir,
              const QString &keyFile, const KeyImageSettings &settings, StatusSink &status);

} // namespace tmk5824
