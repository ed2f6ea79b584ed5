#pragma once
// The ten user barcode formats 101..110 a scale can hold besides the PLU barcode types. The
// user writes each as a pattern of format characters (LLLLLLWWWWWC: one letter a digit of its
// element, digits for constants); BarcodeSet.db in the program folder keeps the ten records.
// The patterns become at most six barcode elements each and go to the scale in two records
// (command 90 at 0: formats 101..105, command 91 at 256: 106..110). The checks the editing
// form applies to a pattern live here too, so they are tested without a screen.
#include "core/barcode_elements.h"
#include "core/language.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk {
class TScaleBusComm;
}

namespace tmk5824 {

inline constexpr char kBarcodeSetFile[] = "BarcodeSet.db";
inline constexpr int kOtherBarcodeCount = 10;
inline constexpr int kFirstOtherBarcode = 101;

// One record of BarcodeSet.db.
struct OtherBarcodeRecord {
    int number = 0;            // BarcordNo, 101..110
    int kind = 13;             // BarcodeKind: the barcode's length, one of 8, 9, 10, 13, 18, 26
    QByteArray pattern;        // barcodeFormat, ANSI bytes, at most 26
    int offset = 0;            // QtyWeightoff: decimals of the weight or quantity, 0..3

    bool operator==(const OtherBarcodeRecord &) const = default;
};
// The lengths a barcode may have.
const QList<int> &otherBarcodeKinds();

// Reads BarcodeSet.db; a missing file gives no records (true). False with *error when the
// file is not such a table.
bool ReadBarcodeSet(const QString &path, QList<OtherBarcodeRecord> &records, QString *error = nullptr);
// Writes the records, replacing the file in one step.
bool WriteBarcodeSet(const QString &path, const QList<OtherBarcodeRecord> &records, QString *error = nullptr);

// A format: up to six slots, a slot whose Id is 0 ending it.
using OtherBarcodeFormat = std::array<tmk::TSetBarCode, 6>;
using OtherBarcodeFormats = std::array<OtherBarcodeFormat, kOtherBarcodeCount>;

// Copies the element of a format character into `slot`; false (slot unchanged) for a
// character that names none. T (PT) only while `showPt` ([Function] IsShowPT).
bool BarcodeElementByFormatChar(char c, const tmk::BarcodeElementTable &elements, bool showPt, tmk::TSetBarCode &slot);
// One record's pattern as elements. A pattern beyond six fields or with characters that name
// no element (neither of which the form stores) is read within the six slots, the rest
// passed over, and said in *warnings.
OtherBarcodeFormat PatternToFormat(const OtherBarcodeRecord &record, const tmk::BarcodeElementTable &elements,
                                   bool showPt, QStringList *warnings = nullptr);
// The ten formats of BarcodeSet.db in the program folder (empty ones when it is missing). A
// record the form would refuse (AcceptedOtherBarcode) gives an empty format, never its pattern,
// and a line naming it in *refused.
OtherBarcodeFormats LoadOtherBarcodes(const QString &programDir, const tmk::BarcodeElementTable &elements,
                                      bool showPt, const tmk::LanguageFile &language,
                                      QStringList *warnings = nullptr, QStringList *refused = nullptr);
// The 256 data bytes of five formats from `first` (0 or 5).
QByteArray EncodeOtherBarcodes(const OtherBarcodeFormats &formats, int first, const tmk::BarcodeElementTable &elements);
// One record to the connected scale; true when acknowledged.
bool SendOtherBarcodes(tmk::TScaleBusComm &comm, const OtherBarcodeFormats &formats, int first, quint16 address,
                       quint8 command, const tmk::BarcodeElementTable &elements);
// Formats 101..105 (90 at 0) and, when that went through, 106..110 (91 at 256). Refused
// records go as empty formats, named in *refused (LoadOtherBarcodes).
bool DownloadOtherBarcodes(tmk::TScaleBusComm &comm, const QString &programDir, const tmk::BarcodeElementTable &elements,
                           bool showPt, const tmk::LanguageFile &language, QStringList *warnings = nullptr,
                           QStringList *refused = nullptr);

// --- the editing form's rules ---

// The records the form shows: those of the file (every one), with 101..110 for an empty table
// and 106..110 added after a table of five records or fewer (kind 13, empty pattern).
QList<OtherBarcodeRecord> LoadFormats(const QString &path, QString *error = nullptr);
// A key typed into the pattern of a record of `kind`: the character to take (letters
// upper-cased, '\b' for Backspace, '\r' for Enter) or 0 when it is refused.
char OtherBarcodeKey(const QByteArray &pattern, int kind, char key, bool showPt);
// Leaving the pattern cell: the pattern to keep (upper-cased, cut to the kind) or, when it is
// refused, an empty optional with the message in *message.
std::optional<QByteArray> CheckOtherBarcodeFormat(const QByteArray &pattern, int kind, bool showPt,
                                                  const tmk::LanguageFile &language,
                                                  const tmk::BarcodeElementTable &elements, QString *message);
// Before saving: the message for the first record whose non-empty pattern is not exactly its
// kind long; empty when all are.
QString CheckLengths(const QList<OtherBarcodeRecord> &records, const tmk::LanguageFile &language);
// A record's pattern as it may be stored and sent: upper-cased as the form keeps it, empty for
// none (a pattern of nothing but zeros counts as none). Nothing, with the reason in *message,
// for a pattern the form refuses on leaving its cell or one longer than its kind.
std::optional<QByteArray> AcceptedOtherBarcode(const OtherBarcodeRecord &record, bool showPt,
                                               const tmk::LanguageFile &language,
                                               const tmk::BarcodeElementTable &elements, QString *message);

} // namespace tmk5824
