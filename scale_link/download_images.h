#pragma once
// The download images of PLUs and messages that TMK5824 writes into the program folder before
// it sends them: PLU.USR (PLU blocks of four 64-byte PLU records, or price records), MES.USR
// (message records, long-message records, shop texts), USER.FNT / User.Idx (the user font the
// names and messages need), MAPPED.USR (message map) and OtherFnt.txt (extra characters).
//
// Every builder first deletes the images it writes, so a failed or partial build can never
// leave an earlier run's image to be sent. What does not fit the scale (PLUs or messages beyond
// its capacity, characters beyond its user font, sheet lines that cannot be read) is told in
// the status lines and makes the build incomplete.
#include "core/font_codes.h"
#include "core/base/ansi_codec.h"
#include "core/base/user_text.h"
#include "core/language.h"
#include "core/message_block.h"
#include "core/plu_line.h"
#include "core/plu_sheet.h"
#include "core/plu_file.h"
#include "core/plu_wire.h"
#include "core/records.h"
#include "core/startup.h"
#include "scale_link/scale_transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <future>
#include <optional>

namespace tmk {
class TConfig;
}

namespace tmk5824 {

class StatusSink;

// The settings the image builders follow.
struct ImageSettings {
    QString code = QStringLiteral("CHINESE");   // [Language] Code, upper-cased
    QString area = QStringLiteral("CHINA");     // [Language] Area, upper-cased
    bool isFullCode = false;                    // [Language] isFullCode
    bool useMessage2 = false;                   // [Default] "Use Message2"
    bool unitOnUnitPrice = true;                // [Default] "Print weight unit of unit price"
    bool showIce = false;                       // [Function] isShowIce
    bool showRecomdays = false;                 // [Function] isShowRecomdays
    int lfcodeLen = 6;                          // [PLU] LfcodeLen
    tmk::MemoryMap map;                         // [Address]
    tmk::PluLineOptions line;                   // how sheet lines are read

    bool chinese() const { return code == QLatin1String("CHINESE"); }
    bool chineseChina() const { return chinese() && area == QLatin1String("CHINA"); }
    bool sriLanka() const { return code == QLatin1String("SRI LANKA"); }
};
ImageSettings imageSettingsFrom(const tmk::StartupValues &values, const tmk::TConfig &config);

// ---- the PLUs of a sheet ----

// A sheet's PLUs keep the places of its lines: a line that is not sent is an empty PLU (LF code
// 0, packed as an empty slot). Whether any PLU with an LF code is there to send:
bool anyPluToSend(const QList<tmk::TPlu> &plus);
// The line that refuses a sheet with no PLU to send, empty when it has one: a sheet without a
// PLU line, or one none of whose lines could be read. Its image would only empty the scale,
// which the clear commands are for.
QString noPluRefusal(const tmk::LanguageFile &language, const QString &sheet, const QList<tmk::TPlu> &plus);
// The PLUs for the images the scale places by LF code (update, price): the empty ones left out.
QList<tmk::TPlu> placedByLfCode(QList<tmk::TPlu> plus);

// ---- the PLU wire record (core/plu_wire) as this program fills it ----

// The record context of the settings and the identified scale; `fonts` maps double-byte name
// characters for Chinese (may be null otherwise).
tmk::wire::PluWireContext PluWireContextFor(const ImageSettings &settings, const ScaleProfile &profile,
                                            tmk::FontCodeMap *fonts);

// ---- the binary PLU file (version 251, core/plu_file) ----

// messages: 256 bytes each (this program writes none); info: the three information blocks.
using BinaryPluFile = tmk::wire::PluFile;
QByteArray encodeBinaryPluFile(const BinaryPluFile &file);
// False when the mark or version is not that of this program's files, or the file's length is
// not the one its counts give (cut anywhere, or longer); *read then says which (fault None: the
// version). `texts` as decodePluFile takes it.
bool decodeBinaryPluFile(const QByteArray &bytes, BinaryPluFile &file, QString *error = nullptr,
                         tmk::wire::PluFileRead *read = nullptr,
                         tmk::RecordTexts texts = tmk::RecordTexts::Copied);

// ---- the character codes the images give names ----

// Loads the character list that names are mapped with (LFZK.DAT, or LFZKFULL.DAT with
// [Language] isFullCode, in the program folder) into `fonts`; false when it cannot be read (the
// list is then empty).
bool LoadCharList(tmk::FontCodeMap &fonts, const QString &programDir, bool isFullCode);
// The user index a scale holds: the characters of its own user glyphs in the order of their
// scale codes, read block by block with `readBlock` (one ROM block, 14/3; empty: not read) from
// the index area of its PLU type, up to the first 0000h or FFFFh or the end of its user code
// room. nullopt when a block could not be read.
std::optional<QList<quint16>> ReadScaleUserIndex(const std::function<QByteArray(quint16 block)> &readBlock,
                                                 int pluType, const tmk::MemoryMap &map);

// ---- the builders ----

class ImageBuilder {
public:
    // `readScaleBlock` reads one ROM block of the connected scale (the PLU update image takes
    // over the user font already on the scale); an empty result is a failed read.
    ImageBuilder(QString programDir, const ImageSettings &settings, ScaleProfile &profile, tmk::FontCodeMap &fonts,
                 StatusSink &status, const tmk::LanguageFile &language);

    void setScaleReader(std::function<QByteArray(quint16 block)> reader) { m_readBlock = std::move(reader); }
    // The texts with scale codes that the run sends with the next full images (all of them unless
    // told otherwise): the user font starts from glyph 0 by core's rule
    // (FontCodeMap::userFontFromZero), else it continues the scale's.
    void setTextsSent(const tmk::ScaleCodeTexts &sent) { m_textsSent = sent; }

    // The binary PLU file <sheet>.PLU of a sheet in PLU text lines (or of PLUs read otherwise),
    // with the information blocks of <sheet>.INFO. False when the sheet cannot be read or the
    // file cannot be written (with a status line).
    bool SheetToPluFile(const QString &sheet);
    bool SheetToPluFile(const QString &sheet, const QList<tmk::TPlu> &plus);
    static QString binaryPluPath(const QString &sheet);

    // The full image from a binary PLU file: PLU.USR, MES.USR (from the file's messages, else
    // from the .MSG beside it), USER.FNT, User.Idx, MAPPED.USR for the mapped message model,
    // OtherFnt.txt for Chinese in China. False when the file is not a binary PLU file of this
    // program, holds no PLU with an LF code (told, nothing built) or an image cannot be written.
    bool BuildPLUImage(const QString &file);
    // The full image from the sheet's PLUs: writes them as <sheet>.PLU (as SheetToPluFile) and
    // builds from the bytes written. False when the file cannot be written and flushed to the
    // disk (its images are then removed).
    bool BuildPLUImage(const QString &sheet, const QList<tmk::TPlu> &plus);
    // MES.USR from the .MSG and .INFO files beside `file`; a missing .MSG counts as no messages.
    // `update`: only what the files hold (the sheet's messages, its shop texts when it has an
    // .INFO), nothing blanked; no .MSG and no .INFO: no MES.USR.
    bool BuildMessageImage(const QString &file, bool update = false);
    // The update image from a sheet: every PLU in blocks the scale places itself (command 11);
    // with [Language] isFullCode also MES.USR of the sheet's own messages (BuildMessageImage,
    // update). Every image an update sends is deleted first, so none of an earlier run goes.
    bool BuildUpdatePLUImage(const QString &file);
    // Whether the last PLU update built a MES.USR to send with it.
    bool updateMessagesBuilt() const { return m_updateMessagesBuilt; }
    // The price image: price records of the sheet's PLUs in PLU.USR.
    bool BuildPriceImage(const QString &file);
    // MES.USR of a message update file (.MSU: groups of number and 8 lines), with USER.FNT and
    // User.Idx continuing the scale's user font (as the PLU update does).
    bool BuildMessageUpdateImage(const QString &file);

    // Whether the last PLU update changed the extra-character list (items 17 and 18 go too).
    bool otherCharsChanged() const { return m_otherCharsChanged; }
    // Something of the source did not reach the image (told in the status lines).
    bool incomplete() const { return m_incomplete; }
    void clearIncomplete() { m_incomplete = false; }
    // User glyphs already on the scale that the last update image (PLUs or messages) continues.
    int userGlyphsOnScale() const { return m_userGlyphsOnScale; }

    // A status line of something that did not reach the image; the build is then incomplete.
    void lack(const QString &line);
    // A status line (and so a day-log line) naming a file the rule of user texts read as UTF-8.
    void tellReading(const QString &file, tmk::UserTextEncoding read);
    // Why a PLU's LF code does not go to the scale (core/scale_packing LfCodeFits refuses it):
    // beyond the largest code of [PLU] LfcodeLen, or one that reads back as a key function.
    QString lfCodeRefusal(qint32 lfCode) const;

    // Sheet lines as PLUs: empty lines skipped, lines that cannot be read or have no LF code
    // told in the status lines and left as empty PLUs in their places.
    QList<tmk::TPlu> readSheetPlus(const QString &path, bool *readable);
    // Starts parsing the sheet at `path` on another thread while the scale is called. The next
    // readSheetPlus of that path still reads the file and tells what it tells, and takes the
    // rows parsed ahead only when the file holds the very bytes they were parsed from (a message
    // merge may have rewritten it since). Nothing is told or written ahead.
    void readSheetAhead(const QString &path);
    // Waits for and forgets a sheet parsed ahead that no read took.
    void dropSheetAhead();

private:
    // `listed`: the PLUs the source named, when more than the file could count (told as
    // beyond the scale's capacity).
    bool buildPluImage(const BinaryPluFile &source, const QString &file, int listed = -1);
    bool readPluFile(const QString &file, BinaryPluFile &source);
    // The binary PLU file of a sheet's PLUs as its bytes; false, told, when it cannot be made.
    bool encodeSheetPluFile(const QString &sheet, const QList<tmk::TPlu> &plus, QByteArray &encoded);
    // Waits for the PLU file being written on its own thread; false, told once, when it could
    // not be written (and so on until the next build starts one).
    bool finishPluFileWrite();
    QString imagePath(const char *name) const;
    void deleteImages(std::initializer_list<const char *> names) const;
    bool writeImage(const char *name, const QByteArray &bytes);
    QString LangStr(const char *key) const { return m_language.LangStr(QLatin1String(key)); }
    tmk::wire::PluWireContext wireContext();
    // Status lines for the PLUs of a block whose records carry other than they asked.
    void tellWireNotes(const tmk::TPlu *plus, int count, const std::array<unsigned, 4> &notes);
    // Status lines for the PLUs of a block that the packer refused whole (a tolerance the package
    // byte cannot carry): true when there was one, and then nothing of the image may go.
    bool tellRefusedPlus(const tmk::TPlu *plus, int count, const std::array<unsigned, 4> &notes);
    bool messageKind98() const;
    // A short message record; the text (ended by a 00h) cut to `textMax` bytes (a text of more
    // than 8 lines stops at 241 whatever the limit, see formatMessageBlock).
    QByteArray PackMessageRecord(quint8 command, quint16 address, const QByteArray &text,
                                 int textMax = tmk::wire::kEightLineMessageMax);
    // A message text that goes in one record to a scale that numbers its messages: up to 241
    // characters, or up to 248 when it has at most 8 lines.
    static bool fitsEightLineBlock(const QByteArray &text);
    // A text in scale codes (Chinese: double-byte characters mapped).
    QByteArray mapMessageText(const QByteArray &text);
    // The text of message `number` (from 1) as a short message holds it: whole when it fits
    // (fitsEightLineBlock), else cut to its first 248 characters (241 when those make more
    // than 8 lines) and told.
    QByteArray fitShortMessage(int number, const QByteArray &text);
    // Shop text `which` (1..3) as its record holds it: up to 248 characters whole, a longer one
    // cut and told.
    QByteArray fitShopText(int which, const QByteArray &text);
    // The shop texts 1..3 of an .INFO file (all empty when there is none); false, told, when the
    // file is there and cannot be read right.
    bool infoBlocks(const QString &infoFile, std::array<tmk::AnsiString, 3> &blocks);
    void collectOtherChars(const tmk::TPlu *plus, int count, QList<QByteArray> &list) const;
    // OtherFnt.txt's characters (none when there is no such file); false with *error naming the
    // file when it is there but cannot be read.
    bool loadOtherChars(QList<QByteArray> &list, QString *error) const;
    bool saveOtherChars(const QList<QByteArray> &list);
    bool writeUserFont();
    void tellUserFontRefusals();
    bool takeOverScaleUserFont();
    // A user font that continues the scale's (for Chinese; else an empty one); false, told, when
    // the scale's could not be read.
    bool continueScaleUserFont();

    // A sheet's lines as PLUs, and the lines left out in line order: those that cannot be read
    // (with why), those without an LF code and those whose LF code the record cannot carry.
    struct LeftOut {
        int line = 0;
        QString why;
        bool noLfCode = false;
        qint32 refusedLfCode = 0;   // above 0: an LF code the PLU record cannot carry as itself
    };
    struct SheetPlus {
        QList<tmk::TPlu> plus;
        QList<LeftOut> leftOut;
    };
    static SheetPlus sheetPlusOf(QByteArrayView text, const tmk::PluLineOptions &options, int lfcodeLen);
    // A sheet parsed ahead: the file's bytes as read and what they parse into.
    struct SheetAhead {
        bool read = false;
        QByteArray bytes;
        SheetPlus sheet;
    };

    QString m_programDir;
    QString m_aheadPath;
    std::future<SheetAhead> m_ahead;
    const ImageSettings &m_settings;
    ScaleProfile &m_profile;
    tmk::FontCodeMap &m_fonts;
    StatusSink &m_status;
    const tmk::LanguageFile &m_language;
    std::function<QByteArray(quint16)> m_readBlock;
    std::future<std::pair<bool, QString>> m_pluFileWrite;
    bool m_pluFileWritten = true;
    bool m_otherCharsChanged = false;
    bool m_updateMessagesBuilt = false;
    bool m_incomplete = false;
    int m_userGlyphsOnScale = 0;
    tmk::ScaleCodeTexts m_textsSent{true, true, true};
};

} // namespace tmk5824
