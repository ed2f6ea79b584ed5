#pragma once
// The PLU text line: one PLU per line of the sheet files *.TXP and *.TXU.
//
// Reading chooses the splitting by the line itself: a line with a TAB is split at TABs, else a
// line with a comma at commas, else it is cut into fixed columns. Fields 0..18 are the same
// for both programs; the PLU manager's lines carry fields 19..23 as well. Writing gives the
// scale-link program's 19-field TAB line, the PLU manager's 24-field TAB line or, with the
// PLU manager's OldPluStruct setting, the old fixed-width layout.
#include "core/records.h"

#include <QByteArrayView>
#include <QString>

namespace tmk {

enum class PluLineVariant { ScaleLink, PluManager };

// The settings that change how lines are read and written; filled by the caller.
struct PluLineOptions {
    PluLineVariant variant = PluLineVariant::ScaleLink;
    bool showRecommendDays = false; // [Function] isShowRecomdays: read field 21
    bool showIce = false;           // [Function] isShowIce: read field 23 (scale-link reader)
    bool oldPluStruct = false;      // [Default] OldPluStruct: PLU manager writes fixed widths
    bool operator==(const PluLineOptions &) const = default;
};

class TConfig;
// The options of the program whose settings object this is: its variant, the [Function]
// switches and, for the PLU manager, [Default] OldPluStruct.
PluLineOptions pluLineOptionsFrom(const TConfig &config);

// The tare or fixed weight as the line writes it: the weight unit's number format ("%6.0f",
// "%6.1f" or "%6.3f"; a unit outside 0..12 takes kg's), right-aligned in six characters.
AnsiString formatWeightValue(double value, int unit);

// Reads one line into `plu`, which is cleared first. Fields that are empty or not numbers read
// as 0. Returns false (with a message in *error) only when a strictly read field (21; in the
// PLU manager's lines also 20 and 22) holds a text that is not an integer; `plu` is then zero.
bool ParsePluLine(QByteArrayView line, const PluLineOptions &options, TPlu &plu,
                  QString *error = nullptr);
// The same with the code page that cuts the texts given, for a reader of many lines that takes
// AnsiCodec::current() once (it is guarded by a lock that threads would queue on).
bool ParsePluLine(QByteArrayView line, const PluLineOptions &options, const AnsiCodec &codec, TPlu &plu,
                  QString *error = nullptr);

// The line of one PLU, without line end. Tabs and line breaks inside the texts are written as
// blanks so that a text can never add a field or a line. In the old fixed-width layout a value
// wider than its column is cut to the column and *fits is set false.
AnsiString FormatPluLine(const TPlu &plu, const PluLineOptions &options, bool *fits = nullptr);
// The same line appended to `out`, for writers that gather a whole file in one buffer.
void AppendPluLine(AnsiString &out, const TPlu &plu, const PluLineOptions &options, bool *fits = nullptr);

// Puts `value` in field `index` (0..18) of a line and leaves every other byte as it stood. A
// TAB or comma line that has fewer fields gets empty ones up to it; a fixed-column line gets
// the value right-aligned in the field's column (blanks added when the line is shorter).
// False, with the line untouched, when the value is wider than the fixed column.
bool SetPluLineField(AnsiString &line, int index, const AnsiString &value);

} // namespace tmk
