/*
 * Builds the files sent to a scale from the item sheet: messages and shop texts, the PLU records,
 * hotkeys, the rebate schedule and the bitmap fonts, each written into the program directory. It
 * also reads blocks uploaded from a scale back into sheet rows and hotkeys. ScaleFontCodes turns
 * double-byte characters into scale font codes and holds the per-build state that beginBuild
 * starts and problem() reports. BuildDownloadFiles is the entry point: it starts the font map,
 * writes MES.USR, then the PLU image, then the Other font, the schedule, the user font files and,
 * for message model 4, MAPPED.USR. Every step reports failure through m_problems and notices
 * through m_warnings, and a false return stops the build at that step.
 */
#include "download_images.h"
#include "plu_manager/itemdesk_startup.h"

#include "plu_manager/scale_connection.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/parallel_chunks.h"
#include "core/base/rtl.h"
#include "core/glyph_packer.h"
#include "core/key_records.h"
#include "core/message_block.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/weight_units.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <cmath>

namespace itemdesk {

using tmk::TPlu;

// ------------------------------------------------------------------ font codes

ScaleFontCodes::ScaleFontCodes()
{
    // The map asks this object to draw each glyph it needs, so the lambda holds `this` and the map
    // must not outlive the object.
    m_map.setGlyphDrawer([this](quint16 character) { return render(character); });
}

// The file is looked up in programDir without regard to case: LFZKFULL.DAT in full-code mode,
// LFZK.DAT otherwise. Its double-byte entries become the code table that the map uses.
void ScaleFontCodes::LoadLfzkCharList(const QString &programDir, bool fullCode)
{
    QByteArray bytes;
    tmk::files::readAll(
        tmk::files::findNoCase(programDir, fullCode ? QStringLiteral("LFZKFULL.DAT") : QStringLiteral("LFZK.DAT")), bytes,
        nullptr, tmk::kinds::shortList());
    // Every byte above 128 starts an entry of two bytes, whatever the second is, so that the
    // index of every later character is its place in the file.
    QList<quint16> codes;
    // Example: bytes B0 A1 41 C2 give one code, B0A1h. 41h is skipped as a single byte, and the
    // trailing C2h has no second byte, so the loop bound drops it. A byte of exactly 80h counts as
    // a single byte.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        const quint8 first = quint8(bytes[i]);
        if (first <= 128)
            continue;
        codes << quint16(first << 8 | quint8(bytes[i + 1]));
        ++i;
    }
    m_map.setCodes(codes);
}

// Call this before any conversion in a build. With no glyphs stored by setScaleGlyphs, the map
// starts an empty user font; otherwise it takes over the stored glyphs and partial block. The
// problem is cleared so that a non-empty problem() afterwards comes from this build.
void ScaleFontCodes::beginBuild()
{
    if (m_scaleGlyphs.isEmpty() && m_scalePartialBlock.isEmpty())
        m_map.beginUserFont();
    else
        m_map.takeOverScaleGlyphs(m_scaleGlyphs, m_scalePartialBlock);
    m_problem.clear();
}

// The glyphs are only stored here; the map sees them at the next beginBuild.
void ScaleFontCodes::setScaleGlyphs(const QList<quint16> &codes, const QByteArray &partialBlock)
{
    m_scaleGlyphs = codes;
    m_scalePartialBlock = partialBlock;
}

void ScaleFontCodes::clearScaleGlyphs()
{
    m_scaleGlyphs.clear();
    m_scalePartialBlock.clear();
}

// Memory type 2 gets 0 because ConvertFontCode hands its characters through unchanged and so uses
// no user codes.
int ScaleFontCodes::userCapacity(int memoryType)
{
    return memoryType == 2 ? 0 : tmk::FontCodeMap::userCodeRoom(memoryType);
}

QByteArray ScaleFontCodes::render(quint16 character)
{
    // A renderer that has been set replaces the built-in drawing. Either result is padded with
    // zero bytes, or cut, to exactly GlyphBytes.
    if (renderer)
        return renderer(character).leftJustified(GlyphBytes, '\0', true);
    // These are static locals, built on the first call that has no renderer and shared by every
    // instance afterwards.
    static tmk::GlyphRenderer glyphs(tmk::GlyphFont{tmk::GlyphStandInFace(QStringLiteral("SimSun")), 24, 12, 400});
    static const tmk::AnsiCodec gbk("GBK");
    // Appended, not brace-initialised: QByteArray{a, b} is the (size, fill) constructor, which
    // gives an empty array for a lead byte above 7Fh and so a blank glyph.
    QByteArray bytes;
    // The high byte comes first, so the two bytes are the character's GBK double-byte form for the
    // codec.
    bytes.append(char(character >> 8)).append(char(character));
    const tmk::GlyphRaster raster = glyphs.draw(gbk.toUnicode(bytes), 24, 24);
    return tmk::PackGlyphCell(raster, tmk::kGlyphRows, 24, 24).leftJustified(GlyphBytes, '\0', true);
}

// Full-code mode and memory type 2 use the character itself. Otherwise the map may use only
// `usable` library codes, capped by the range the memory type allows.
std::optional<quint16> ScaleFontCodes::ConvertFontCode(quint16 character, const ScaleDescription &d, bool fullCode)
{
    if (fullCode || d.memoryType == 2)
        return character;
    const int table = int(codeTable().size());
    // Example: a 7000-entry table, usableLibraryCodes 0 and memory type 0 give usable = 7000, and
    // the limit is AE37h - A71Ch + 1 = 1820, so the map gets 1820.
    const int usable = std::min<int>(d.usableLibraryCodes > 0 ? d.usableLibraryCodes : table, table);
    const int libraryLimit =
        d.memoryType == 1 ? tmk::FontCodeMap::kListedCodes5120 : 0xAE37 - 0xA71C + 1;   // codes A71Ch..AE37h
    const std::optional<quint16> code = m_map.map(character, d.memoryType, std::min(usable, libraryLimit), false);
    // On failure the reason is kept in m_problem and the empty optional is returned. The callers
    // then read problem() to report it.
    if (!code) {
        // Past the range a user code would name a library character: stop instead.
        m_problem = QStringLiteral("The scale has room for %1 user characters; a name or message needs more.")
                        .arg(userCapacity(d.memoryType));
    }
    return code;
}

quint16 ScaleFontCodes::UnConvertFontCode(quint16 code, int memoryType, bool fullCode) const
{
    // This reverses ConvertFontCode, using the user codes taken from the scale in
    // uploadedUserCodes.
    return tmk::FontCodeMap::characterOf(code, memoryType, fullCode || memoryType == 2, codeTable(), uploadedUserCodes);
}


// ------------------------------------------------------------------ DownloadImages

QString DownloadImages::path(const char *name) const
{
    // Every file of this class lives in programDir and is found without regard to case.
    return tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(name));
}

bool DownloadImages::chinese() const { return m_env.settings->languageCode == QLatin1String("CHINESE"); }
bool DownloadImages::chineseChina() const { return chinese() && m_env.settings->areaCode == QLatin1String("CHINA"); }
bool DownloadImages::fullCode() const { return m_env.settings->isFullCode; }

bool DownloadImages::writeFile(const char *name, const QByteArray &bytes)
{
    QString error;
    // An error text from the write is kept in m_problems, and the caller stops on false.
    if (!tmk::files::writeAtomic(path(name), bytes, &error)) {
        m_problems << error;
        return false;
    }
    return true;
}

bool DownloadImages::writeImage(const char *name, const QByteArray &bytes)
{
    // The images are working files made again before every send: a crash may lose the newest
    // one, never leave half of one in place, so they are written without a disk sync.
    QString error;
    if (!tmk::files::writeRebuiltFile(path(name), bytes, &error)) {
        m_problems << error;
        return false;
    }
    return true;
}

// Bytes of `text` with every double-byte character (first byte above 128) as its scale code,
// cut to `limit` bytes without splitting a character (the rest blank-padded by the caller).
QByteArray DownloadImages::toScaleCodes(const QByteArray &text, int limit, bool *ok)
{
    *ok = true;
    // Only a Chinese language setting converts double-byte characters. Otherwise every byte is
    // copied until `limit` is reached.
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint8 c = quint8(text[i]);
        if (c > 128 && chinese()) {
            // Example: with limit 5, the text "AB" followed by two double-byte characters keeps A,
            // B and the first character (4 bytes). The second would make 6, so the loop stops
            // there.
            if (out.size() + 2 > limit)
                break;
            // A lead byte in the last position is paired with a blank (20h) as its second byte.
            const quint16 ch = quint16(c << 8 | (i + 1 < text.size() ? quint8(text[i + 1]) : 0x20));
            const std::optional<quint16> code = m_env.fonts->ConvertFontCode(ch, description, fullCode());
            // The first character without a code ends the conversion with an empty result; the
            // reason is in the fonts' problem().
            if (!code) {
                *ok = false;
                return {};
            }
            out += char(*code >> 8);
            out += char(*code);
            ++i;
            continue;
        }
        if (out.size() + 1 > limit)
            break;
        out += char(c);
    }
    return out;
}

QByteArray DownloadImages::fromScaleCodes(const QByteArray &text) const
{
    // Non-Chinese text holds no scale codes and is returned as read.
    if (!chinese())
        return text;
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint8 c = quint8(text[i]);
        // Here a pair starts at A0h or above, not above 80h as in toScaleCodes. A lone lead byte
        // at the end is copied as it is.
        if (c >= 0xA0 && i + 1 < text.size()) {
            const quint16 code = quint16(c << 8 | quint8(text[i + 1]));
            const quint16 ch = m_env.fonts->UnConvertFontCode(code, description.memoryType, fullCode());
            out += char(ch >> 8);
            out += char(ch);
            ++i;
            continue;
        }
        out += char(c);
    }
    return out;
}

// The field is rewritten in place; each code takes the two bytes of its character, so the width
// never changes. On a failure the field is left partly mapped and false is returned. A lead byte
// in the last position is not mapped.
bool DownloadImages::mapNameField(QByteArray &field) const
{
    for (int i = 0; i + 1 < field.size(); ++i) {
        if (quint8(field[i]) <= 0x80)
            continue;
        const std::optional<quint16> code =
            m_env.fonts->ConvertFontCode(quint16(quint8(field[i]) << 8 | quint8(field[i + 1])), description, fullCode());
        if (!code)
            return false;
        field[i] = char(*code >> 8);
        field[i + 1] = char(*code);
        ++i;
    }
    return true;
}

QByteArray DownloadImages::FormatPluName(const QByteArray &name, int width)
{
    // An empty name gives an empty field, not a padded one. A name that cannot be mapped also
    // gives empty, with the reason in the fonts' problem().
    if (name.isEmpty())
        return {};
    // Cut where the code page lets a name end (a double-byte character is never split), then
    // padded; for Chinese each double-byte character in the field becomes its scale code.
    QByteArray out = tmk::AnsiCodec::current().cut(name, width).leftJustified(width, ' ');
    if (chinese() && !mapNameField(out))
        return {};
    return out;
}

tmk::wire::PluWireContext DownloadImages::wireContext() const
{
    const SheetRules &rules = m_env.sheet->rules();
    tmk::wire::PluWireContext c;
    c.lfcodeLen = rules.lfcodeLen;
    c.nameLength = description.pluRecordSize;
    // Models 0 and 3 are the same "old" models that BuildMessageFile addresses through the message
    // area.
    c.smallMessageModel = description.messageModel == 0 || description.messageModel == 3;
    c.useMessage2 = useMessage2;
    c.showIce = rules.showIce;
    c.showRecommendDays = rules.showRecommendDays;
    c.sriLanka = m_env.settings->languageCode == QLatin1String("SRI LANKA");
    if (chinese())
        c.mapName = [this](QByteArray &field) { return mapNameField(field); };
    c.scaleCodeNames = chinese();
    return c;
}

QByteArray DownloadImages::PackPluBlock(int address, const std::array<TPlu, 4> &plus,
                                        std::array<unsigned, 4> *notes)
{
    return tmk::wire::packPluBlock(address, plus, wireContext(), tmk::wire::itemdeskWireRules(), notes);
}

void DownloadImages::warnWireNotes(const TPlu &p, int row, unsigned notes, QStringList &warnings)
{
    // Weights are shown in the PLU's own unit and trimmed. Each set bit in `notes` adds one
    // warning, and zero adds none.
    const auto weight = [&p](double v) { return tmk::rtl::trim(tmk::formatWeight(v, p.WeightUnit)); };
    if (notes & tmk::wire::TareBeyondIceField)
        warnings << QStringLiteral("Row %1 (LF code %2): the tare %3 is more than the %4 the scale's ice-mode tare "
                                     "field holds; the scale gets %5.")
                          .arg(row)
                          .arg(p.LfCode)
                          .arg(weight(p.Tare), weight(tmk::wire::iceFieldTareMax(p.WeightUnit)),
                               weight(tmk::wire::iceFieldTare(p)));
    if (notes & tmk::wire::CodeNotDigits)
        warnings << QStringLiteral("Row %1 (LF code %2): the item code %3 holds a character that is no digit; "
                                     "the scale gets %4.")
                          .arg(row)
                          .arg(p.LfCode)
                          .arg(QString::fromLatin1(p.Code), QString::fromLatin1(tmk::wire::itemCodeText(
                                                                  tmk::wire::itemCodeBcd(p.Code).data())));
}

void DownloadImages::CollectOtherFontChars(const std::array<TPlu, 4> &plus)
{
    // Only Chinese names are scanned. The list they feed is written to OtherFnt.txt by
    // buildOtherFont.
    if (!chinese())
        return;
    for (const TPlu &p : plus)
        if (!p.Name.isEmpty())
            tmk::FontCodeMap::collectOtherChars(p.Name, otherFontList);
}

QByteArray DownloadImages::MakeMessageRecord(quint8 command, quint16 address, const QByteArray &text)
{
    bool ok = true;
    // Up to 256 coded bytes are kept. An empty return means a character had no code, and the
    // callers report the fonts' problem().
    const QByteArray coded = toScaleCodes(text, 256, &ok);
    if (!ok)
        return {};
    // The callers cut the text to what one block holds: up to 248 characters in at most 8 lines.
    return tmk::wire::record(command, address, tmk::wire::formatMessageBlock(coded, tmk::wire::kEightLineMessageMax));
}

bool DownloadImages::BuildMessageFile(bool update)
{
    using namespace tmk::wire;
    const MessageImageRules rules = itemdeskMessageImageRules();
    const int model = description.messageModel;
    const bool oldModel = model == 0 || model == 3;
    // Memory type 2 places its area at 816; other types use the configured message base. Old
    // models address each message as area + n with the area command, the others by message number.
    const int area = description.memoryType == 2 ? 816 : m_env.settings->messageBase;
    const QStringList &messages = m_env.sheet->messages;
    QByteArray file;
    // With no messages on the sheet, 197 blank records are laid down first.
    if (messages.isEmpty())
        for (int n = 0; n < 197; ++n)
            file += blankMessageRecord(quint16(n));
    int counter = 0;
    bool dropped = false;
    // The loop covers at least messages 0..196, so each number can get a blank when its text is
    // empty.
    const int count = std::max<int>(messages.size(), 197);
    for (int n = 0; n < count; ++n) {
        QByteArray text = n < messages.size() ? tmk::rtl::trim(sheetAnsi(messages[n])) : QByteArray();
        if (text.isEmpty()) {
            // Message model 4 gets no blank records for empty messages.
            if (rules.blankForEmpty && model != 4)
                file += blankMessageRecord(quint16(n));
            continue;
        }
        // Old models stop at the first non-empty message past 196. The rest are not examined, and
        // one warning is added after the loop.
        if (oldModel && n > 196) {
            dropped = true;
            break;
        }
        // Only newer models take long messages, and only on a full download. `counter` numbers the
        // text blocks in use across all long messages, and each long message moves it on by its
        // own block count.
        if (!fitsOneMessageBlock(text) && !oldModel && !update) {
            bool ok = true;
            const QByteArray coded = toScaleCodes(text.left(kLongMessageMax), kLongMessageMax, &ok);
            if (!ok) {
                m_problems << m_env.fonts->problem();
                return false;
            }
            file += longMessageRecords(n, counter, coded);
            counter += longMessageBlockCount(int(coded.size()));
            continue;
        }
        if (!fitsOneMessageBlock(text)) {
            // Scales of these models take no long messages, and an update cannot know which text
            // blocks the scale's other long messages use (the last download numbered them): the
            // record holds what fits.
            int kept = 0;
            text = cutToOneMessageBlock(text, &kept);
            m_warnings << ItemdeskText("sMessageCut", {n + 1, kept, kept});
        }
        const QByteArray r = oldModel ? MakeMessageRecord(kAreaCommand, quint16(area + n), text)
                                      : MakeMessageRecord(kMessageCommand, quint16(n), text);
        if (r.isEmpty()) {
            m_problems << m_env.fonts->problem();
            return false;
        }
        file += r;
    }
    if (dropped)
        m_warnings << QStringLiteral("This scale takes messages 1..197 only; the messages after them are not sent.");
    // The seller and temporary texts are sent only when fourBlockInfo holds for the language and
    // family. Head and bottom texts are sent in every other case.
    const bool brazilKt = tmk::fourBlockInfo(m_env.settings->languageCode, description.familyCode);
    const struct {
        int text, offset;
        bool always;
    } infos[] = {{0, kSellerTextOffset, false},
                 {1, kHeadTextOffset, true},
                 {2, kBottomTextOffset, true},
                 {3, kTemporaryTextOffset, false}};
    // An update sends no shop texts when the sheet has none: the scale keeps its own.
    bool anyInfo = false;
    for (const QString &t : m_env.sheet->infoTexts)
        anyInfo = anyInfo || !tmk::rtl::trim(sheetAnsi(t)).isEmpty();
    // On an update with every shop text blank, the loop ends before any information record is
    // made.
    for (const auto &info : infos) {
        if (update && !anyInfo)
            break;
        if (!info.always && !brazilKt)
            continue;
        if (info.offset == kTemporaryTextOffset && !rules.temporaryText)
            continue;
        // infoTexts must have at least four entries, indexed seller, head, bottom, temporary.
        QByteArray text = tmk::rtl::trim(sheetAnsi(m_env.sheet->infoTexts[size_t(info.text)]));
        if (!fitsOneMessageBlock(text)) {
            // An information record holds no more than a short message.
            static const char *const names[] = {"Seller", "Head", "Bottom", "Temporary"};
            int kept = 0;
            text = cutToOneMessageBlock(text, &kept);
            m_warnings << ItemdeskText("sInfoTextCut", {QString::fromLatin1(names[info.text]), kept, kept});
        }
        const QByteArray r = MakeMessageRecord(kAreaCommand, quint16(area + info.offset), text);
        if (r.isEmpty()) {
            m_problems << m_env.fonts->problem();
            return false;
        }
        file += r;
    }
    // The file is written without a disk sync, like the other working images.
    return writeImage("MES.USR", file);
}

QStringList DownloadImages::HotkeyListFromSheet() const
{
    QStringList list;
    // 224 key slots are filled with "-1", meaning no PLU.
    for (int k = 0; k < 224; ++k)
        list << QStringLiteral("-1");
    const PluSheet &s = *m_env.sheet;
    bool anyHotkey = false;
    // If no row names a hotkey, each row's LF code is used as its key number instead.
    for (int row = 1; row <= s.pluCount() && !anyHotkey; ++row)
        anyHotkey = s.cell(ColHotkey, row).toInt() > 0;
    for (int row = 1; row <= s.pluCount(); ++row) {
        int key = s.cell(ColHotkey, row).toInt();
        if (!anyHotkey && key <= 0)
            key = s.cell(ColLfCode, row).toInt();
        // Example: with no hotkeys set, a row with LF code 12 goes to slot 11, and LF code 300 is
        // out of range and placed nowhere. A later row with the same key replaces an earlier one.
        if (key >= 1 && key <= 224)
            list[key - 1] = s.cell(ColLfCode, row).trimmed();
    }
    // A PLU's further keys, where no row took the key for itself.
    for (auto it = s.moreKeys.cbegin(); it != s.moreKeys.cend(); ++it) {
        const int key = it.key();
        // FindRowByLfCode returns a row number, with 0 meaning none, so a further key is kept only
        // while its PLU is still on the sheet.
        if (key >= 1 && key <= 224 && list[key - 1] == QLatin1String("-1") && s.FindRowByLfCode(it.value().toLongLong()))
            list[key - 1] = it.value();
    }
    // Custom hotkeys come last and replace whatever a slot held, written as the number itself.
    if (s.rules().customHotkeys && m_env.customHotkeys)
        for (const auto &[key, value] : m_env.customHotkeys())
            if (key >= 1 && key <= list.size())
                list[key - 1] = QString::number(value);
    return list;
}

bool DownloadImages::WriteHotkeyFile() { return WriteHotkeyFileFromList(HotkeyListFromSheet()); }

bool DownloadImages::WriteHotkeyFileFromList(const QStringList &list)
{
    QStringList padded = list;
    // A short list is padded to 224 with "-1". A text that keyValue cannot read becomes code 0.
    while (padded.size() < 224)
        padded << QStringLiteral("-1");
    QList<qint32> codes;
    for (const QString &t : padded)
        codes << tmk::wire::keyValue(t.toLatin1()).value_or(0);
    return writeImage("HOTKEY.hex", tmk::wire::keyRecords(codes, description.memoryType == 2, m_env.sheet->rules().lfcodeLen));
}

bool DownloadImages::MakeRebateSchedule()
{
    return writeImage("Schedule.USR", m_env.sheet->rebates.period.MakeRebateSchedule());
}

bool DownloadImages::buildOtherFont()
{
    // Each collected character becomes one CRLF-ended line, and the text is checked by the
    // user-text rule before it is written.
    QByteArray list;
    for (const QByteArray &line : otherFontList)
        list += line + "\r\n";
    QByteArray bytes;
    QString why;
    if (!tmk::userTextToWrite(list, bytes, &why)) {
        m_problems << QStringLiteral("OtherFnt.txt, ") + why;
        return false;
    }
    // MakeFontFiles(6, 6) makes only Other.FNT and Other.Hex, from the same otherFontList.
    return writeFile("OtherFnt.txt", bytes) && MakeFontFiles(6, 6);
}

bool DownloadImages::MakeFontFiles(int first, int last, const std::function<bool(int character)> &progress)
{
    struct Entry {
        const char *name;
        int width, height;
    };
    static constexpr Entry entries[] = {{"8x16.fnt", 8, 16},  {"8x24.fnt", 8, 24},  {"16x32.fnt", 16, 32},
                                        {"12x24.fnt", 12, 24}, {"8H16.fnt", 8, 16}, {"16H16.fnt", 16, 16}};
    // Indexes 0..5 pick from the table and 6 is the Other font; first and last are clamped to
    // 0..6. Example: (0, 5) makes the six plain fonts and skips Other.
    for (int k = std::max(first, 0); k <= std::min(last, 6); ++k) {
        if (k == 6) {
            if (!makeOtherFontFile())
                return false;
            continue;
        }
        const Entry &e = entries[k];
        // No face named: the system's choice for the size.
        static tmk::GlyphRenderer renderer;
        renderer.setFont(tmk::GlyphFont{QString(), e.height, e.width, 400});
        const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
        QByteArray bytes;
        for (int code = 0; code < 256; ++code) {
            // A false from progress ends the run with false and no problem recorded. The file
            // being made is not written.
            if (progress && !progress(code))
                return false;
            // Each byte value 0..255 is decoded with the current code page, so the font follows
            // its character set.
            const QList<QString> chars = tmk::GlyphCharacters(QByteArray(1, char(code)), codec);
            // Drawn on a 32 x 72 canvas; every dot of a row's bytes is taken.
            const tmk::GlyphRaster raster = renderer.draw(chars.value(0), 32, 72);
            QString error;
            const QByteArray cell = tmk::PackGlyphCell(raster, tmk::kGlyphRows, e.width, e.height, true, &error);
            if (cell.isEmpty()) {
                m_problems << QStringLiteral("%1 could not be made: %2").arg(QLatin1String(e.name), error);
                return false;
            }
            // The file is 256 cells one after another, indexed by byte value.
            bytes += cell;
        }
        if (!writeImage(e.name, bytes))
            return false;
    }
    return true;
}

bool DownloadImages::makeOtherFontFile()
{
    static tmk::GlyphRenderer renderer;
    static const tmk::AnsiCodec gbk("GBK");
    QByteArray font, index;
    QString result, error;
    // The characters are double-byte: they are drawn with the double-byte face.
    if (!tmk::MakeOtherFont(otherFontList, font, index, result, description.fontSubType == 4, QStringLiteral("SimSun"),
                            [](int) { return true; }, renderer, gbk, &error)) {
        m_problems << QStringLiteral("Other.FNT could not be made: %1").arg(error.isEmpty() ? result : error);
        return false;
    }
    return writeImage("Other.FNT", font) && writeImage("Other.Hex", index);
}

int DownloadImages::pluAddress(int i) const
{
    const ItemdeskSettings &s = *m_env.settings;
    const int type = description.memoryType;
    // Example: memory type 1 with bases B and E puts block 255 at B + 255 and block 256 at E + 0.
    // Type 0 is pluBase + i, and type 2 is the block number itself.
    return type == 0 ? s.pluBase + i : type == 1 ? (i < 256 ? s.pluBase + i : s.pluBaseExt + i - 256) : i;
}

// Block i covers rows 4i+1..4i+4. Rows past `count` leave their slots as the caller passed them.
// Example: count 10 and i = 2 read rows 9 and 10, and slots 2 and 3 stay default. On the first bad
// row, `problem` is set and false is returned, with the earlier slots already filled.
bool DownloadImages::blockPlus(int i, int count, bool aside, std::array<TPlu, 4> &four, QString &problem) const
{
    const PluSheet &sheet = *m_env.sheet;
    for (int k = 0; k < 4; ++k) {
        const int row = 4 * i + k + 1;
        if (row > count)
            break;
        int badColumn = 0;
        std::optional<TPlu> p = aside ? sheet.GridRowToPluAside(row, false, &badColumn) : sheet.GridRowToPlu(row, false, &badColumn);
        if (!p) {
            problem = ItemdeskText("sRowColumnNoNumber", {row, badColumn});
            return false;
        }
        // An LF code the PLU record cannot carry as itself would reach the scale as another one.
        if (const int len = sheet.rules().lfcodeLen; !tmk::LfCodeFits(p->LfCode, len)) {
            problem = tmk::isCustomKeyCode(p->LfCode)
                          ? ItemdeskText("sRowLfCodeKeyFunction", {row, p->LfCode, tmk::kCustomKeyBase, tmk::kCustomKeyLast})
                          : ItemdeskText("sRowLfCodeRange", {row, p->LfCode, tmk::LargestLfCode(len), len});
            return false;
        }
        // Nor a tolerance the package byte cannot hold beside the package type.
        if (const int most = tmk::wire::packageToleranceMax(p->PackageType); p->Tolerance < 0 || p->Tolerance > most) {
            problem = ItemdeskText("sRowPackageTolerance", {row, p->Tolerance, p->PackageType, most});
            return false;
        }
        four[size_t(k)] = std::move(*p);
    }
    return true;
}

bool DownloadImages::buildPluImageInParallel(int count, QByteArray &plu)
{
    // Each chunk of blocks packs into its own slots of the image and keeps its warnings and its
    // first problem; they are joined in block order, as one pass would have told them.
    constexpr int kMinBlocks = 128;
    // Example: 10 rows give (10 + 3) / 4 = 3 blocks.
    const int blocks = (count + 3) / 4;
    // The image is sized up front and each block is written at its own offset, so chunks never
    // touch the same bytes.
    plu.resize(qsizetype(blocks) * tmk::wire::kRecordSize);
    quint8 *const out = reinterpret_cast<quint8 *>(plu.data());
    struct Chunk {
        QStringList warnings;
        QString problem;
    };
    std::vector<Chunk> chunks(size_t(tmk::chunkCountFor(blocks, kMinBlocks, packThreads)));
    const tmk::wire::PluWireContext context = wireContext();
    const tmk::wire::WireRules rules = tmk::wire::itemdeskWireRules();
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    tmk::forEachChunk(blocks, kMinBlocks, [&](int chunk, int begin, int end) {
        Chunk &c = chunks[size_t(chunk)];
        for (int i = begin; i < end; ++i) {
            std::array<TPlu, 4> four{};
            // A chunk stops at its first bad block, and its later blocks are left unpacked.
            if (!blockPlus(i, count, true, four, c.problem))
                return;
            std::array<unsigned, 4> notes;
            tmk::wire::packPluBlockAt(out + qsizetype(i) * tmk::wire::kRecordSize, pluAddress(i), four, context, rules,
                                      codec, &notes);
            for (int k = 0; k < 4; ++k)
                if (notes[size_t(k)])
                    warnWireNotes(four[size_t(k)], 4 * i + k + 1, notes[size_t(k)], c.warnings);
        }
    }, packThreads);
    // Joining stops at the first chunk with a problem. Warnings of that chunk and the earlier ones
    // are kept, and the build fails.
    for (Chunk &c : chunks) {
        m_warnings += c.warnings;
        if (!c.problem.isEmpty()) {
            m_problems << c.problem;
            return false;
        }
    }
    return true;
}

bool DownloadImages::BuildDownloadFiles(bool update)
{
    m_problems.clear();
    m_warnings.clear();
    // The font map is started before the messages, so message texts take their codes before the
    // PLU names do.
    m_env.fonts->beginBuild();
    const int type = description.memoryType;
    if (!BuildMessageFile(update))
        return false;

    PluSheet &sheet = *m_env.sheet;
    int count = sheet.pluCount();
    // Example: 1100 rows on a memory type 0 scale give a warning for rows 1025..1100 and send
    // 1024.
    const int limit = type == 0 ? 1024 : type == 1 ? 5120 : SheetRowCount;
    if (count > limit) {
        m_warnings << QStringLiteral("This scale holds %1 PLUs; rows %2..%3 are not sent.").arg(limit).arg(limit + 1).arg(count);
        count = limit;
    }
    // The list is rebuilt each build; only a Chinese/China run with an update still in progress
    // takes up the saved list.
    otherFontList.clear();
    // The list of an update run that has not ended yet is taken up again, by whatever run.
    if (chineseChina() && updateInProgress) {
        QList<QByteArray> list;
        QString why;
        if (tmk::readUserAnsiLines(path("OtherFnt.txt"), list, &why, tmk::kinds::shortList())) {
            for (const QByteArray &line : list)
                if (!tmk::rtl::trim(line).isEmpty())
                    otherFontList << tmk::rtl::trim(line).left(2);
        } else if (QFileInfo(path("OtherFnt.txt")).isFile()
                   && tmk::files::checkReadable(path("OtherFnt.txt"), tmk::kinds::shortList())) {
            // A list refused by the rule of user texts is neither taken up nor written over.
            m_problems << why;
            return false;
        }
    }
    QByteArray plu;
    if (chinese()) {
        // Chinese names take their scale codes from the font map in order of first use: one
        // pass in row order.
        const int blocks = (count + 3) / 4;
        plu.reserve(qsizetype(blocks) * tmk::wire::kRecordSize);
        const tmk::wire::PluWireContext context = wireContext();
        const tmk::wire::WireRules rules = tmk::wire::itemdeskWireRules();
        for (int i = 0; i < blocks; ++i) {
            std::array<TPlu, 4> four{};
            QString problem;
            if (!blockPlus(i, count, false, four, problem)) {
                m_problems << problem;
                return false;
            }
            std::array<unsigned, 4> notes;
            const QByteArray record = tmk::wire::packPluBlock(pluAddress(i), four, context, rules, &notes);
            // Name mapping reports failure only through the font map. Because beginBuild cleared
            // it, a non-empty problem here comes from this block or an earlier one.
            if (!m_env.fonts->problem().isEmpty()) {
                m_problems << m_env.fonts->problem();
                return false;
            }
            for (int k = 0; k < 4; ++k)
                warnWireNotes(four[size_t(k)], 4 * i + k + 1, notes[size_t(k)], m_warnings);
            if (chineseChina())
                CollectOtherFontChars(four);
            plu += record;
        }
    } else if (!buildPluImageInParallel(count, plu)) {
        return false;
    }
    // An update writes UPLU.USR; a full download writes PLU.USR.
    if (!writeImage(update ? "UPLU.USR" : "PLU.USR", plu))
        return false;
    // Old Other files are removed on every build, so none is left behind when this build makes no
    // Other font.
    QFile::remove(path("Other.FNT"));
    QFile::remove(path("Other.Hex"));
    if (chineseChina() && !otherFontList.isEmpty() && !buildOtherFont())
        return false;
    // The user font and index are taken only after every message and name has been mapped.
    if (!MakeRebateSchedule() || !writeImage("USER.FNT", m_env.fonts->userFont()) || !writeImage("User.Idx", m_env.fonts->userIndex()))
        return false;
    // MAPPED.USR goes to scales that state their message count (identification byte 9 = ABh);
    // TMK5824 keys it on byte 8 (see core/message_block MessageImageRules).
    if (description.messageModel == 4) {
        // On an update the scale's own map is ORed in, so its set bits stay set. Only bytes up to
        // the shorter of the two lengths are merged.
        QByteArray map(MappedBlocks * 256, '\0');
        if (update)
            for (int i = 0; i < std::min<int>(map.size(), scaleMessageMap.size()); ++i)
                map[i] = char(quint8(map[i]) | quint8(scaleMessageMap[i]));
        if (!writeImage("MAPPED.USR", map))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------ readers

TPlu DownloadImages::ParsePluRecord(const quint8 *d, bool *problem) const
{
    // The name comes back from the scale in scale codes and is turned back into sheet characters.
    TPlu p = tmk::wire::unpackPluRecord(d, wireContext(), tmk::wire::itemdeskWireRules(), problem);
    p.Name = fromScaleCodes(p.Name);
    return p;
}

// The block's four 64-byte records fill rows 4·block+1..4·block+4 and stop at the sheet's last
// row. Example: block 3 fills rows 13..16, with record k at offset 64k. Each slot is reset first.
// The highest row actually read is returned, or 0 if none was.
int DownloadImages::readPluBlockInto(const QByteArray &data, int block, TPlu *plus, char *read, QStringList &warnings) const
{
    int last = 0;
    for (int k = 0; k < 4; ++k) {
        const int row = 4 * block + k + 1;
        if (row > SheetRowCount)
            break;
        TPlu &slot = plus[row - 1];
        slot = TPlu{};
        read[row - 1] = false;
        const quint8 *d = reinterpret_cast<const quint8 *>(data.constData()) + 64 * k;
        if (data.size() < 64 * (k + 1) || d[0] == 0xFF)
            continue;   // an empty slot: default cells, and the next slot is read all the same
        bool badPackage = false;
        TPlu p = ParsePluRecord(d, &badPackage);
        // A record with an empty name is treated like an empty slot.
        if (p.Name.isEmpty())
            continue;
        if (badPackage)
            warnings << QStringLiteral("Row %1: the scale's package byte %2 names no package type; Normal is used.")
                            .arg(row)
                            .arg(QString::number(d[55], 16).rightJustified(2, u'0').toUpper());
        slot = std::move(p);
        read[row - 1] = true;
        last = row;
    }
    return last;
}

namespace {
// Rows 1..4 (block + 1) of an upload, at most the sheet's.
void sizeUploadedRows(DownloadImages::UploadedRows &rows, int block)
{
    // The vectors only grow, so reading a low block never drops rows that were already read.
    // Example: block 2 needs 12 rows.
    const int n = std::min(4 * block + 4, SheetRowCount);
    if (int(rows.plus.size()) < n) {
        rows.plus.resize(n);
        rows.read.resize(size_t(n));
    }
}
} // namespace

int DownloadImages::ReadPluBlock(const QByteArray &data, int block, UploadedRows &rows)
{
    // A block that starts past the sheet's last row is ignored and gives 0.
    if (4 * block >= SheetRowCount)
        return 0;
    sizeUploadedRows(rows, block);
    return readPluBlockInto(data, block, rows.plus.data(), rows.read.data(), m_warnings);
}

int DownloadImages::ReadPluBlocks(const std::vector<std::pair<int, QByteArray>> &blocks, UploadedRows &rows)
{
    int top = -1;
    for (const auto &b : blocks)
        if (4 * b.first < SheetRowCount)
            top = std::max(top, b.first);
    if (top < 0)
        return 0;
    // The vectors are sized once, for the highest block, before any chunk runs, so no chunk
    // resizes them while another writes.
    sizeUploadedRows(rows, top);
    TPlu *plus = rows.plus.data();
    char *read = rows.read.data();
    // Each chunk of blocks fills its own rows; its warnings and highest row are joined in order.
    constexpr int kMinBlocks = 256;
    struct Chunk {
        QStringList warnings;
        int last = 0;
    };
    const int count = int(blocks.size());
    std::vector<Chunk> chunks(size_t(tmk::chunkCountFor(count, kMinBlocks)));
    tmk::forEachChunk(count, kMinBlocks, [&](int chunk, int begin, int end) {
        Chunk &c = chunks[size_t(chunk)];
        for (int i = begin; i < end; ++i)
            if (4 * blocks[size_t(i)].first < SheetRowCount)
                c.last = std::max(c.last, readPluBlockInto(blocks[size_t(i)].second, blocks[size_t(i)].first, plus, read, c.warnings));
    });
    int last = 0;
    for (Chunk &c : chunks) {
        m_warnings += c.warnings;
        last = std::max(last, c.last);
    }
    return last;
}

void DownloadImages::installUploadedRows(UploadedRows &&rows)
{
    PluSheet &sheet = *m_env.sheet;
    // The sheet takes the list itself: ours is dropped before a row is reset.
    sheet.loadRows(std::exchange(rows.plus, {}));
    // Every row that was not read is reset, going from the last row up. Example: read = {1, 0, 1}
    // resets row 2 only. The rows are empty afterwards.
    for (int row = int(rows.read.size()); row >= 1; --row)
        if (!rows.read[size_t(row - 1)])
            sheet.ResetRows(row, row);
    rows.read.clear();
}

// The block's text is turned from scale codes back into sheet characters.
QByteArray DownloadImages::ReadTextBlock(const QByteArray &data) const { return fromScaleCodes(tmk::wire::parseMessageBlock(data)); }

void DownloadImages::ReadHotkeyBlock(const QByteArray &data, int b, QList<QPair<int, qint64>> &customRows)
{
    PluSheet &sheet = *m_env.sheet;
    const bool custom = sheet.rules().customHotkeys;
    const QList<qint32> values = tmk::wire::readKeyBlock(data, sheet.rules().lfcodeLen);
    for (int e = 0; e < values.size(); ++e) {
        const qint32 value = values[e];
        // Example: block b = 2 with entry e = 0 is key 2·kKeysPerRecord + 1.
        const int key = tmk::wire::kKeysPerRecord * b + e + 1;
        // With custom hotkeys on, values above kCustomKeyBase are handed back to the caller and
        // not matched to rows.
        if (custom && value > tmk::kCustomKeyBase) {
            customRows << qMakePair(key, qint64(value));
            continue;
        }
        if (value <= 0)
            continue;
        // The row keeps its first key; a further key calling the same PLU is kept beside it.
        if (const int row = sheet.FindRowByLfCode(value)) {
            if (sheet.cell(ColHotkey, row).toInt() > 0)
                sheet.moreKeys.insert(key, sheet.cell(ColLfCode, row).trimmed());
            else
                sheet.setCell(ColHotkey, row, QString::number(key));
        }
    }
}

} // namespace itemdesk
