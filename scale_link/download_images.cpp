#include "download_images.h"

#include "core/lang_fmt.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/parallel_chunks.h"
#include "core/base/rtl.h"
#include "core/message_block.h"
#include "core/plu_file.h"
#include "core/config.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/weight_units.h"
#include "core/font_codes.h"
#include "scale_link/transfer_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tmk5824 {

using tmk::AnsiString;
using tmk::TPlu;

ImageSettings imageSettingsFrom(const tmk::StartupValues &values, const tmk::TConfig &config)
{
    ImageSettings s;
    s.code = values.code;
    s.area = values.area;
    s.isFullCode = values.isFullCode;
    s.useMessage2 = values.useMessage2;
    s.showIce = config.isShowIce;
    s.showRecomdays = config.isShowRecomdays;
    s.lfcodeLen = config.LfcodeLen;
    s.map = values.memoryMap;
    s.unitOnUnitPrice = values.unitOnUnitPrice;
    s.line = tmk::pluLineOptionsFrom(config);
    return s;
}

// ---------------------------------------------------------------- records

namespace {

const char *const kImages[] = {"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "MAPPED.USR"};

} // namespace

bool anyPluToSend(const QList<TPlu> &plus)
{
    return std::any_of(plus.begin(), plus.end(), [](const TPlu &p) { return p.LfCode > 0; });
}

QString noPluRefusal(const tmk::LanguageFile &language, const QString &sheet, const QList<TPlu> &plus)
{
    if (anyPluToSend(plus))
        return QString();
    const QString name = QFileInfo(sheet).fileName();
    return plus.isEmpty() ? language.LangFmt(QStringLiteral("sSheetHoldsNoPlu"), {name})
                          : language.LangFmt(QStringLiteral("sNoPluToSend"), {name});
}

QList<TPlu> placedByLfCode(QList<TPlu> plus)
{
    plus.removeIf([](const TPlu &p) { return p.LfCode <= 0; });
    return plus;
}

tmk::wire::PluWireContext PluWireContextFor(const ImageSettings &s, const ScaleProfile &profile, tmk::FontCodeMap *fonts)
{
    tmk::wire::PluWireContext c;
    c.lfcodeLen = s.lfcodeLen;
    c.nameLength = profile.NameLength;
    c.smallMessageModel = (profile.MessageType == 0 || profile.MessageType == 3) && !profile.CountStated;
    c.useMessage2 = s.useMessage2;
    c.showIce = s.showIce;
    c.showRecommendDays = s.showRecomdays;
    c.sriLanka = s.sriLanka();
    c.scaleCodeNames = s.chinese();
    if (s.chinese() && fonts) {
        const int pluType = profile.PluType, inUse = profile.LfzkLimit;
        const bool ownCodes = pluType == kPluTypeNoLimit || s.isFullCode;
        c.mapName = [fonts, pluType, inUse, ownCodes](QByteArray &field) {
            fonts->mapText(field, int(field.size()), pluType, inUse, ownCodes);
            return true;
        };
    }
    return c;
}

// ---------------------------------------------------------------- binary PLU file

QByteArray encodeBinaryPluFile(const BinaryPluFile &file)
{
    BinaryPluFile f = file;
    f.version = tmk::wire::kPluFileTmk5824;
    return tmk::wire::encodePluFile(f);
}

bool decodeBinaryPluFile(const QByteArray &bytes, BinaryPluFile &file, QString *error, tmk::wire::PluFileRead *read,
                         tmk::RecordTexts texts)
{
    file = BinaryPluFile();
    tmk::wire::PluFileRead checked;
    checked.size = bytes.size();
    const auto refuse = [&](const char *why) {
        file = BinaryPluFile();
        if (error)
            *error = QString::fromLatin1(why);
        if (read)
            *read = checked;
        return false;
    };
    // The mark and the version first: a file of another kind or program is never read as ours.
    if ((checked.fault = tmk::wire::pluFileHeaderFault(bytes)) == tmk::wire::PluFileRead::NoMark)
        return refuse("not a PLU file: it does not start with PL");
    if (checked.fault == tmk::wire::PluFileRead::None && tmk::wire::pluFileVersion(bytes) != tmk::wire::kPluFileTmk5824)
        return refuse("not a PLU file of version 251");
    // A file cut anywhere, or longer than its counts, is refused whole: a missing count read as
    // 0 would clear the scale and send nothing.
    if (checked.fault != tmk::wire::PluFileRead::None
        || (checked = tmk::wire::decodePluFile(bytes, tmk::wire::kPluFileTmk5824, file, texts)).fault != tmk::wire::PluFileRead::None)
        return refuse(checked.fault == tmk::wire::PluFileRead::Longer ? "the PLU file is longer than its counts state"
                                                                      : "the PLU file is cut short");
    if (read)
        *read = checked;
    for (AnsiString &info : file.info)
        if (const qsizetype nul = info.indexOf('\0'); nul >= 0)
            info.truncate(nul);
    return true;
}

// ---------------------------------------------------------------- builder

ImageBuilder::ImageBuilder(QString programDir, const ImageSettings &settings, ScaleProfile &profile,
                           tmk::FontCodeMap &fonts, StatusSink &status, const tmk::LanguageFile &language)
    : m_programDir(std::move(programDir)), m_settings(settings), m_profile(profile), m_fonts(fonts),
      m_status(status), m_language(language)
{
}

bool LoadCharList(tmk::FontCodeMap &fonts, const QString &programDir, bool isFullCode)
{
    return fonts.LoadLfzkCharList(
        tmk::files::findNoCase(programDir, isFullCode ? QStringLiteral("LFZKFULL.DAT") : QStringLiteral("LFZK.DAT")));
}

QString ImageBuilder::imagePath(const char *name) const
{
    return tmk::files::findNoCase(m_programDir, QString::fromLatin1(name));
}

void ImageBuilder::deleteImages(std::initializer_list<const char *> names) const
{
    for (const char *name : names)
        QFile::remove(imagePath(name));
}

bool ImageBuilder::writeImage(const char *name, const QByteArray &bytes)
{
    // The images are built anew for every send, so they go in place without a disk sync.
    const QString path = imagePath(name);
    QString error;
    if (tmk::files::writeRebuiltFile(path, bytes, &error))
        return true;
    m_status.addLine(error);
    return false;
}

void ImageBuilder::tellReading(const QString &file, tmk::UserTextEncoding read)
{
    // The rule took the file for UTF-8, not the code page of the settings: the log says so, for
    // the one who wrote it to know how it was understood.
    if (read == tmk::UserTextEncoding::Utf8 || read == tmk::UserTextEncoding::Utf8Marked)
        m_status.addLine(m_language.LangFmt(QStringLiteral("sReadAsUtf8"), {QFileInfo(file).fileName()}));
}

void ImageBuilder::lack(const QString &line)
{
    m_status.addLine(line);
    m_incomplete = true;
}

QString ImageBuilder::lfCodeRefusal(qint32 lfCode) const
{
    if (tmk::isCustomKeyCode(lfCode))
        return m_language.LangFmt(QStringLiteral("sLfCodeIsKeyFunction"), {lfCode, tmk::kCustomKeyBase, tmk::kCustomKeyLast});
    return m_language.LangFmt(QStringLiteral("sLfCodeBeyondRecord"),
                              {lfCode, tmk::LargestLfCode(m_settings.lfcodeLen), m_settings.lfcodeLen});
}

void ImageBuilder::tellWireNotes(const TPlu *plus, int count, const std::array<unsigned, 4> &notes)
{
    for (int k = 0; k < count; ++k) {
        const TPlu &p = plus[k];
        // The readers leave such lines out with their line; this is the packer's own refusal.
        if (notes[size_t(k)] & tmk::wire::LfCodeRefused)
            lack(m_language.LangFmt(QStringLiteral("sPluNotSent"), {p.LfCode, lfCodeRefusal(p.LfCode)}));
        if (notes[size_t(k)] & tmk::wire::TareBeyondIceField)
            m_status.addLine(m_language.LangFmt(
                QStringLiteral("sTareBeyondIceField"),
                {p.LfCode, tmk::rtl::trim(tmk::formatWeight(p.Tare, p.WeightUnit)),
                 tmk::rtl::trim(tmk::formatWeight(tmk::wire::iceFieldTareMax(p.WeightUnit), p.WeightUnit)),
                 tmk::rtl::trim(tmk::formatWeight(tmk::wire::iceFieldTare(p), p.WeightUnit))}));
        if (notes[size_t(k)] & tmk::wire::CodeNotDigits)
            m_status.addLine(m_language.LangFmt(
                QStringLiteral("sCodeNotDigits"),
                {p.LfCode, QString::fromLatin1(p.Code),
                 QString::fromLatin1(tmk::wire::itemCodeText(tmk::wire::itemCodeBcd(p.Code).data()))}));
    }
}

bool ImageBuilder::tellRefusedPlus(const TPlu *plus, int count, const std::array<unsigned, 4> &notes)
{
    bool refused = false;
    for (int k = 0; k < count; ++k) {
        if (!(notes[size_t(k)] & tmk::wire::PackageRefused))
            continue;
        const TPlu &p = plus[k];
        m_status.addLine(m_language.LangFmt(QStringLiteral("sPackageTolerance"),
                                            {p.LfCode, p.Tolerance, p.PackageType,
                                             tmk::wire::packageToleranceMax(p.PackageType)}));
        refused = true;
    }
    return refused;
}

tmk::wire::PluWireContext ImageBuilder::wireContext()
{
    return PluWireContextFor(m_settings, m_profile, &m_fonts);
}

QString ImageBuilder::binaryPluPath(const QString &sheet)
{
    const QFileInfo fi(sheet);
    return tmk::files::findNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".PLU"));
}

ImageBuilder::SheetPlus ImageBuilder::sheetPlusOf(QByteArrayView text, const tmk::PluLineOptions &options, int lfcodeLen)
{
    QList<tmk::LineError> refused;
    QList<tmk::SheetRow> rows = tmk::parsePluSheetSkippingBlankLines(text, options, &refused);
    SheetPlus sheet;
    sheet.plus.reserve(rows.size());
    qsizetype next = 0;
    // A line left out keeps its place as an empty PLU: the PLUs after it keep their numbers.
    for (tmk::SheetRow &row : rows) {
        for (; next < refused.size() && refused[next].line < row.line; ++next) {
            sheet.leftOut.append({refused[next].line, std::move(refused[next].message)});
            sheet.plus.append(TPlu());
        }
        if (row.plu.LfCode <= 0) {
            sheet.leftOut.append({row.line, QString(), true});
            sheet.plus.append(TPlu());
        } else if (!tmk::LfCodeFits(row.plu.LfCode, lfcodeLen)) {
            sheet.leftOut.append({row.line, QString(), false, row.plu.LfCode});
            sheet.plus.append(TPlu());
        } else {
            sheet.plus.append(std::move(row.plu));
        }
    }
    for (; next < refused.size(); ++next) {
        sheet.leftOut.append({refused[next].line, std::move(refused[next].message)});
        sheet.plus.append(TPlu());
    }
    return sheet;
}

QList<TPlu> ImageBuilder::readSheetPlus(const QString &path, bool *readable)
{
    QByteArray bytes;
    QString error;
    *readable = tmk::files::readAll(path, bytes, &error, tmk::kinds::pluSheet());
    if (!*readable) {
        dropSheetAhead();
        m_status.addLine(tmk::files::namedReadError(path, error));
        return {};
    }
    // A sheet that is neither the code page nor Unicode throughout, or holds what the code
    // page cannot store, sends nothing.
    QByteArray text;
    tmk::UserTextEncoding read = tmk::UserTextEncoding::CodePage;
    *readable = tmk::decodeUserAnsiText(bytes, text, &error, tmk::AnsiCodec::current(), &read);
    if (!*readable) {
        dropSheetAhead();
        m_status.addLine(tmk::userTextFileRefusal(path, error));
        return {};
    }
    tellReading(path, read);
    SheetAhead ahead;
    if (m_ahead.valid() && m_aheadPath == path)
        ahead = m_ahead.get();
    dropSheetAhead();
    SheetPlus sheet = ahead.read && ahead.bytes == bytes
                          ? std::move(ahead.sheet)
                          : sheetPlusOf(QByteArrayView(text), m_settings.line, m_settings.lfcodeLen);
    // The lines left out are told in line order: those that cannot be read and those without
    // an LF code.
    const QString name = QFileInfo(path).fileName();
    for (const LeftOut &left : std::as_const(sheet.leftOut))
        lack(m_language.LangFmt(QStringLiteral("sLineNotSent"),
                                {left.line, name,
                                 left.noLfCode ? LangStr("sNoLfCode")
                                 : left.refusedLfCode > 0 ? lfCodeRefusal(left.refusedLfCode)
                                                          : left.why}));
    return std::move(sheet.plus);
}

void ImageBuilder::readSheetAhead(const QString &path)
{
    if (m_ahead.valid() && m_aheadPath == path)
        return;   // already under way
    dropSheetAhead();
    m_aheadPath = path;
    m_ahead = tmk::startAside([path, options = m_settings.line, lfcodeLen = m_settings.lfcodeLen] {
        SheetAhead ahead;
        QByteArray text;
        ahead.read = tmk::files::readAll(path, ahead.bytes, nullptr, tmk::kinds::pluSheet())
                     && tmk::decodeUserAnsiText(ahead.bytes, text);
        if (ahead.read)
            ahead.sheet = sheetPlusOf(QByteArrayView(text), options, lfcodeLen);
        return ahead;
    });
}

void ImageBuilder::dropSheetAhead()
{
    if (m_ahead.valid())
        m_ahead.wait();
    m_ahead = {};
    m_aheadPath.clear();
}

bool ImageBuilder::infoBlocks(const QString &infoFile, std::array<AnsiString, 3> &blocks)
{
    blocks = {};
    const QFileInfo fi(infoFile);
    if (infoFile.isEmpty() || !(fi.exists() || fi.isSymLink()))
        return true;   // no info file: the shop texts are empty
    QList<QByteArray> lines;
    QString why;
    tmk::UserTextEncoding read = tmk::UserTextEncoding::CodePage;
    if (!tmk::readUserAnsiLines(infoFile, lines, &why, tmk::kinds::shortList(), &read)) {
        // A file that is there and cannot be read right sends nothing: empty blocks would go over
        // the scale's head and bottom texts.
        m_status.addLine(why.startsWith(fi.fileName()) ? why : tmk::files::namedReadError(infoFile, why));
        return false;
    }
    tellReading(infoFile, read);
    const tmk::InfoTexts texts = tmk::parseInfoLines(lines, tmk::fourBlockInfo(m_settings.code, m_profile.Family));
    for (int k = 0; k < 3; ++k)
        blocks[size_t(k)] = tmk::AnsiCodec::current().cut(texts[size_t(k)], 256);
    return true;
}

bool ImageBuilder::SheetToPluFile(const QString &sheet)
{
    bool readable = false;
    const QList<TPlu> plus = readSheetPlus(sheet, &readable);
    return readable && SheetToPluFile(sheet, plus);
}

bool ImageBuilder::SheetToPluFile(const QString &sheet, const QList<TPlu> &plus)
{
    QFile::remove(binaryPluPath(sheet));
    QByteArray encoded;
    QString error;
    if (!encodeSheetPluFile(sheet, plus, encoded))
        return false;
    if (!tmk::files::writeAtomic(binaryPluPath(sheet), encoded, &error)) {
        m_status.addLine(error);
        return false;
    }
    return true;
}

bool ImageBuilder::encodeSheetPluFile(const QString &sheet, const QList<TPlu> &plus, QByteArray &encoded)
{
    if (plus.size() > 0xFFFF) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sPluBeyondCapacity"), {int(plus.size()) - 0xFFFF, 0xFFFF}));
        return false;
    }
    BinaryPluFile file;
    file.plus = plus;
    const QFileInfo fi(sheet);
    if (!infoBlocks(tmk::files::findNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".INFO")), file.info))
        return false;
    encoded = encodeBinaryPluFile(file);
    return true;
}

bool ImageBuilder::finishPluFileWrite()
{
    if (m_pluFileWrite.valid()) {
        const auto [written, error] = m_pluFileWrite.get();
        if (!written)
            m_status.addLine(error);
        m_pluFileWritten = written;
    }
    return m_pluFileWritten;
}

bool ImageBuilder::messageKind98() const
{
    return m_profile.MessageType == 1 || m_profile.MessageType == 2 || m_profile.CountStated;
}

QByteArray ImageBuilder::mapMessageText(const QByteArray &text)
{
    QByteArray t = text;
    if (m_settings.chinese())
        m_fonts.mapText(t, int(t.size()), m_profile.PluType, m_profile.LfzkLimit,
                        m_profile.PluType == kPluTypeNoLimit || m_settings.isFullCode);
    return t;
}

QByteArray ImageBuilder::PackMessageRecord(quint8 command, quint16 address, const QByteArray &text, int textMax)
{
    // A source text ends at a 00h (the texts of a .PLU file are padded with them); the scale
    // codes it becomes may hold 00h low bytes, which the block keeps.
    const qsizetype end = text.indexOf('\0');
    const QByteArray t = tmk::AnsiCodec::current().cut(end < 0 ? text : text.left(end), textMax);
    return tmk::wire::record(command, address, tmk::wire::formatMessageBlock(mapMessageText(t), textMax));
}

bool ImageBuilder::fitsEightLineBlock(const QByteArray &text)
{
    return text.size() <= tmk::wire::kShortMessageMax
           || (text.size() <= tmk::wire::kEightLineMessageMax && tmk::wire::messageLineCount(text) <= 8);
}

namespace {

// What one message block holds of a text that does not fit whole: its first 248 characters
// when they make at most 8 lines, else its first 241 (the starts of lines 9.. take 248..255).
QByteArray cutToOneBlock(const QByteArray &text)
{
    const QByteArray t = tmk::AnsiCodec::current().cut(text, tmk::wire::kEightLineMessageMax);
    return tmk::wire::messageLineCount(t) <= 8 ? t : tmk::AnsiCodec::current().cut(text, tmk::wire::kShortMessageMax);
}

} // namespace

QByteArray ImageBuilder::fitShortMessage(int number, const QByteArray &text)
{
    if (fitsEightLineBlock(text))
        return text;
    const QByteArray t = cutToOneBlock(text);
    const int max = tmk::wire::messageLineCount(t) <= 8 ? tmk::wire::kEightLineMessageMax : tmk::wire::kShortMessageMax;
    lack(m_language.LangFmt(QStringLiteral("sMessageCut"), {number, max, max}));
    return t;
}

QByteArray ImageBuilder::fitShopText(int which, const QByteArray &text)
{
    if (fitsEightLineBlock(text))
        return text;
    const QByteArray t = cutToOneBlock(text);
    const int max = tmk::wire::messageLineCount(t) <= 8 ? tmk::wire::kEightLineMessageMax : tmk::wire::kShortMessageMax;
    lack(m_language.LangFmt(QStringLiteral("sInfoTextCut"), {which, max, max}));
    return t;
}

bool ImageBuilder::BuildMessageImage(const QString &file, bool update)
{
    QFile::remove(imagePath("MES.USR"));
    // The area of the scale identified last: an earlier build may have been for another type.
    m_profile.MessageBase = MessageBaseFor(m_profile.PluType, m_settings.map);
    const QFileInfo fi(file);
    const QString msg = tmk::files::findNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".MSG"));
    const QString info = tmk::files::findNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".INFO"));
    // An update changes only what its sheet holds: the messages the scale has and the sheet
    // does not name stay, and so do its shop texts when the sheet has none.
    const bool infoThere = QFileInfo::exists(info);
    if (update && !QFileInfo::exists(msg) && !infoThere)
        return true;

    // Without a message file the sheet has no messages: the scale gets none (never the
    // messages of an earlier image).
    tmk::MessageList list;
    if (QFileInfo::exists(msg)) {
        QString error;
        if (!tmk::LoadMessageFile(msg, list, &error)) {
            m_status.addLine(error);
            return false;
        }
        const int max = tmk::messageFormMax(list.sixteenLines);
        for (const qsizetype i : list.cut)
            lack(m_language.LangFmt(QStringLiteral("sMessageCut"), {int(i) + 1, max, max}));
    }

    QByteArray image;
    const int n = int(list.messages.size());
    if (n == 0 && !update) {
        QByteArray blank(tmk::wire::kRecordSize, char(0xFF));
        for (int i = 0; i < 197; ++i) {
            blank[0] = char(98);
            blank[1] = char(i);
            blank[2] = char(i >> 8);
            image += blank;
        }
    }
    const bool kind98 = messageKind98();
    int nextBlock = 0;
    int beyond = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray text = tmk::rtl::trim(list.messages[i]);
        if (text.isEmpty())   // no record (MessageImageRules::blankForEmpty is Itemdesk's)
            continue;
        if (!kind98 && i > 196) {
            ++beyond;
            continue;
        }
        if (kind98 && fitsEightLineBlock(text)) {
            // One record: up to 248 characters when the text has no lines 9..16 (their starts
            // would share bytes 248..255 with the text: such a text of more than 241 characters
            // goes as a long message).
            image += PackMessageRecord(98, quint16(i), text, tmk::wire::kEightLineMessageMax);
        } else if (kind98 && update) {
            // An update cannot know which text blocks the scale's other long messages use (the
            // last Download PLU numbered them): its long message goes as one record, cut and told.
            image += PackMessageRecord(98, quint16(i), fitShortMessage(i + 1, text), tmk::wire::kEightLineMessageMax);
        } else if (kind98) {
            // A long message: its pointer at the message number, its text blocks numbered on.
            const QByteArray coded = mapMessageText(text.left(tmk::wire::kLongMessageMax));
            image += tmk::wire::longMessageRecords(i, nextBlock, coded);
            nextBlock += tmk::wire::longMessageBlockCount(int(coded.size()));
        } else {
            // The 197-message and mapped scales take no long messages: the record holds what fits
            // (up to 248 characters in at most 8 lines, as above).
            image += PackMessageRecord(2, quint16(m_profile.MessageBase + i), fitShortMessage(i + 1, text));
        }
    }
    if (m_profile.CountStated) {
        // The sender passes only command-2 records from the stated count on. The blank records
        // of a sheet without messages carry none: they are not counted.
        for (int r = qMax(0, m_profile.MessageCount - 1); r < image.size() / tmk::wire::kRecordSize; ++r) {
            const qsizetype at = qsizetype(r) * tmk::wire::kRecordSize;
            const char *data = image.constData() + at + tmk::wire::kDataOffset;
            const bool blank = std::all_of(data, data + tmk::wire::kDataSize, [](char c) { return c == char(0xFF); });
            beyond += image[at] != 2 && !blank ? 1 : 0;
        }
    }
    if (beyond > 0)
        lack(m_language.LangFmt(QStringLiteral("sMessagesBeyondCapacity"), {beyond}));

    std::array<AnsiString, 3> shop;
    if (!infoBlocks(info, shop))
        return false;
    using namespace tmk::wire;
    if (!update || infoThere) {
        if (tmk::fourBlockInfo(m_settings.code, m_profile.Family))
            image += PackMessageRecord(kAreaCommand, quint16(m_profile.MessageBase + kSellerTextOffset), fitShopText(1, shop[0]));
        image += PackMessageRecord(kAreaCommand, quint16(m_profile.MessageBase + kHeadTextOffset), fitShopText(2, shop[1]));
        image += PackMessageRecord(kAreaCommand, quint16(m_profile.MessageBase + kBottomTextOffset), fitShopText(3, shop[2]));
    }
    if (update && image.isEmpty())
        return true;
    return writeImage("MES.USR", image);
}

void ImageBuilder::collectOtherChars(const TPlu *plus, int count, QList<QByteArray> &list) const
{
    for (int k = 0; k < count; ++k)
        if (!plus[k].Name.isEmpty())
            tmk::FontCodeMap::collectOtherChars(plus[k].Name, list);
}

bool ImageBuilder::loadOtherChars(QList<QByteArray> &list, QString *error) const
{
    list.clear();
    const QString path = tmk::files::findNoCase(m_programDir, QStringLiteral("OtherFnt.txt"));
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;   // no list yet: the update starts one
    // A list that is there but cannot be read (past its bound, no regular file) is not merged
    // with: the merge would write the new characters over the ones it holds.
    if (QString why; !tmk::readUserAnsiLines(path, list, &why, tmk::kinds::shortList())) {
        list.clear();
        if (error)
            *error = why.startsWith(info.fileName()) ? why : tmk::files::namedReadError(path, why);
        return false;
    }
    list.removeAll(QByteArray());
    return true;
}

bool ImageBuilder::saveOtherChars(const QList<QByteArray> &list)
{
    // The user's files reach the disk in the order they are written: the PLU file first.
    if (!finishPluFileWrite())
        return false;
    QString error;
    QByteArray bytes;
    if (!tmk::userTextToWrite(tmk::files::joinAnsiLines(list), bytes, &error)) {
        m_status.addLine(QStringLiteral("OtherFnt.txt, ") + error);
        return false;
    }
    if (tmk::files::writeAtomic(tmk::files::findNoCase(m_programDir, QStringLiteral("OtherFnt.txt")), bytes, &error))
        return true;
    m_status.addLine(error);
    return false;
}

bool ImageBuilder::writeUserFont()
{
    tellUserFontRefusals();
    return writeImage("USER.FNT", m_fonts.userFont()) && writeImage("User.Idx", m_fonts.userIndex());
}

void ImageBuilder::tellUserFontRefusals()
{
    if (m_fonts.userGlyphsRefused() > 0)
        lack(m_language.LangFmt(QStringLiteral("sUserFontFull"), {m_fonts.userGlyphsRefused()}));
    if (m_fonts.listedBeyondCodes() > 0)
        m_status.addLine(m_language.LangFmt(QStringLiteral("sLfzkBeyondCodes"),
                                            {m_fonts.listedBeyondCodes(), tmk::FontCodeMap::kListedCodes5120}));
}

bool ImageBuilder::readPluFile(const QString &file, BinaryPluFile &source)
{
    QByteArray bytes;
    QString error;
    if (!tmk::files::readAll(file, bytes, &error, tmk::kinds::binaryPluFile())) {
        m_status.addLine(tmk::files::namedReadError(file, error));
        return false;
    }
    tmk::wire::PluFileRead read;
    if (decodeBinaryPluFile(bytes, source, &error, &read))
        return true;
    // The file is named with what it lacks (or holds beyond its counts).
    using Read = tmk::wire::PluFileRead;
    const QString name = QFileInfo(file).fileName();
    if (read.fault == Read::NoMark) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sPluFileNoMark"), {name}));
    } else if (read.fault == Read::None) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sPluFileVersion"),
                                            {name, tmk::wire::pluFileVersion(bytes), tmk::wire::kPluFileTmk5824}));
    } else {
        const char *part = read.fault == Read::EndsInHeader     ? "sPluFilePartHeader"
                           : read.fault == Read::EndsInMessages ? "sPluFilePartMessages"
                           : read.fault == Read::EndsInCount    ? "sPluFilePartCount"
                           : read.fault == Read::EndsInRecords  ? "sPluFilePartRecords"
                                                                : "sPluFilePartInfo";
        const qint64 size = read.size, stated = read.statedSize;
        m_status.addLine(read.fault == Read::Longer
                             ? m_language.LangFmt(QStringLiteral("sPluFileLonger"),
                                                  {name, size, read.messageCount, read.pluCount, stated})
                             : m_language.LangFmt(QStringLiteral("sPluFileCut"), {name, LangStr(part), size,
                                                                                  read.messageCount, read.pluCount, stated}));
    }
    return false;
}

bool ImageBuilder::BuildPLUImage(const QString &file)
{
    deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "MAPPED.USR"});
    BinaryPluFile source;
    bool built = readPluFile(file, source);
    // A file without a PLU to send (no record, or records without an LF code) would only empty
    // the scale: it is refused before anything is sent, as a sheet without a PLU line is.
    if (built && !anyPluToSend(source.plus)) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sSheetHoldsNoPlu"), {QFileInfo(file).fileName()}));
        built = false;
    }
    built = built && buildPluImage(source, file);
    tmk::freeAside(std::move(source));   // thousands of records: the download need not wait
    return built;
}

bool ImageBuilder::BuildPLUImage(const QString &sheet, const QList<TPlu> &plus)
{
    deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "MAPPED.USR"});
    // The file counts its PLUs in 16 bits: it takes the first 65535, more than any scale holds;
    // the rest are told with the scale's capacity.
    const qsizetype kept = std::min<qsizetype>(plus.size(), 0xFFFF);
    // The earlier file goes first (on the writer's thread when the sheet can be encoded): a
    // build that fails leaves none to be taken for this sheet's.
    QByteArray encoded;
    if (!encodeSheetPluFile(sheet, kept < plus.size() ? plus.first(kept) : plus, encoded)) {
        QFile::remove(binaryPluPath(sheet));
        return false;
    }
    // The file goes to the disk (and is flushed there) on a thread of its own while the images
    // are built from the very bytes it holds. The build waits for it before it writes another
    // file of the user's (the extra characters) and before it ends: a file that could not be
    // written fails the build, and its images are taken away again.
    const QString file = binaryPluPath(sheet);
    m_pluFileWritten = true;
    m_pluFileWrite = std::async(std::launch::async, [file, encoded] {
        QFile::remove(file);
        QString error;
        const bool written = tmk::files::writeAtomic(file, encoded, &error);
        return std::pair<bool, QString>(written, error);
    });
    // The records' texts are read where they stand in those bytes (no copy of the sheet's
    // texts): `encoded` outlives `source`, and the build keeps none of them.
    BinaryPluFile source;
    QString error;
    bool built = decodeBinaryPluFile(encoded, source, &error, nullptr, tmk::RecordTexts::Viewed);
    if (!built)
        m_status.addLine(QFileInfo(file).fileName() + QStringLiteral(": ") + error);
    built = built && buildPluImage(source, file, int(plus.size()));
    tmk::freeAside(std::move(source));
    if (!finishPluFileWrite()) {
        deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "MAPPED.USR"});
        return false;
    }
    return built;
}

bool ImageBuilder::buildPluImage(const BinaryPluFile &source, const QString &file, int listed)
{
    // The callers have deleted the earlier images before they read anything. The glyphs of
    // texts the run leaves on the scale stay theirs.
    m_userGlyphsOnScale = 0;
    if (tmk::FontCodeMap::userFontFromZero(m_textsSent))
        m_fonts.beginUserFont();
    else if (!continueScaleUserFont())
        return false;
    m_profile.MessageBase = MessageBaseFor(m_profile.PluType, m_settings.map);
    // MAPPED.USR goes to the mapped model (identification byte 8 = 02h); Itemdesk keys it on
    // byte 9 (see core/message_block MessageImageRules).
    QByteArray map(m_profile.MessageType == 3 ? qMax(0, m_profile.MessageCount) : 0, '\0');

    const int n = int(source.plus.size());
    // What the scale holds; a scale without a fixed PLU area takes as many as a PLU file can
    // count (16 bits). The rest is told (after the messages' lines), and the scale gets the
    // first ones.
    const int capacity = m_profile.PluType == kPluType1024 ? 1024 : m_profile.PluType == kPluType5120 ? 5120 : 0xFFFF;
    const int count = std::min(n, capacity);
    const tmk::wire::WireRules rules = tmk::wire::tmk5824WireRules();
    QList<QByteArray> others;
    const int blocks = (count + 3) / 4;
    const auto addressOf = [&](int i) {
        if (m_profile.PluType == kPluType1024)
            return m_settings.map.pluBase + i;
        if (m_profile.PluType == kPluType5120)
            return i < 256 ? m_settings.map.pluBase + i : m_settings.map.pluBaseExt + i - 256;
        return i;
    };
    QByteArray image(qsizetype(blocks) * tmk::wire::kRecordSize, Qt::Uninitialized);
    quint8 *const out = reinterpret_cast<quint8 *>(image.data());
    std::vector<std::array<unsigned, tmk::wire::kPlusPerBlock>> notes(static_cast<size_t>(blocks));
    const auto pack = [&](const tmk::wire::PluWireContext &context, int from, int to) {
        const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
        for (int i = from; i < to; ++i)
            tmk::wire::packPluBlockAt(out + qsizetype(i) * tmk::wire::kRecordSize, addressOf(i),
                                      std::span(source.plus.constData() + i * 4, size_t(std::min(4, count - i * 4))),
                                      context, rules, codec, &notes[size_t(i)]);
    };
    // Blocks whose names take no scale codes are packed on other threads while the message
    // image is built. Names mapped to scale codes take their codes in the order of first use,
    // after the messages' texts: those blocks are packed in order on this thread afterwards.
    const tmk::wire::PluWireContext plainContext = wireContext();
    std::future<void> packed;
    if (!plainContext.mapName)
        packed = tmk::startAside([&] {
            tmk::forEachChunk(blocks, 1024, [&](int, int from, int to) { pack(plainContext, from, to); }, 4);
        });
    const auto joinPacking = qScopeGuard([&] {
        if (packed.valid())
            packed.wait();
    });

    const int m = int(source.messages.size());
    if (m > 0) {
        const bool kind98 = m_profile.MessageType >= 1 && m_profile.MessageType <= 3 ? true : m_profile.CountStated;
        QByteArray messages;
        quint8 bits = 0;
        static const QByteArray emptyMessage = QByteArray("\r\n").repeated(7);
        for (int j = 0; j < m; ++j) {
            const QByteArray &text = source.messages[j];
            if (m_profile.MessageType == 3) {
                if (!text.startsWith(emptyMessage))
                    bits |= quint8(0x80 >> (j % 8));
                const bool full = j % 8 == 7;
                if ((full || (m >= 197 && j == m - 1)) && j / 8 < map.size())
                    map[j / 8] = char(bits);
                if (full)
                    bits = 0;
            }
            if (!kind98 && j >= 197) {
                lack(m_language.LangFmt(QStringLiteral("sMessagesBeyondCapacity"), {m - 197}));
                break;
            }
            const qsizetype end = text.indexOf('\0');
            messages += PackMessageRecord(kind98 ? 98 : 2, quint16(kind98 ? j : m_profile.MessageBase + j),
                                       fitShortMessage(j + 1, end < 0 ? text : text.left(end)));
        }
        if (!writeImage("MES.USR", messages))
            return false;
    } else if (!BuildMessageImage(file)) {
        return false;
    }

    if (const int all = std::max(n, listed); all > capacity)
        lack(m_language.LangFmt(QStringLiteral("sPluBeyondCapacity"), {all - capacity, capacity}));
    if (packed.valid())
        packed.get();
    else
        pack(wireContext(), 0, blocks);
    // A PLU the record cannot carry fails the whole image: nothing of the sheet is sent.
    bool refused = false;
    for (int i = 0; i < blocks; ++i)
        refused = tellRefusedPlus(source.plus.constData() + i * 4, std::min(4, count - i * 4), notes[size_t(i)]) || refused;
    if (refused) {
        deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "MAPPED.USR"});
        return false;
    }
    for (int i = 0; i < blocks; ++i) {
        const TPlu *four = source.plus.constData() + i * 4;
        const int n = std::min(4, count - i * 4);
        tellWireNotes(four, n, notes[size_t(i)]);
        if (m_settings.chineseChina())
            collectOtherChars(four, n, others);
    }
    if (!writeImage("PLU.USR", image))
        return false;
    if (m_settings.chineseChina() && !others.isEmpty() && !saveOtherChars(others))
        return false;
    if (!writeUserFont())
        return false;
    return m_profile.MessageType != 3 || writeImage("MAPPED.USR", map);
}

std::optional<QList<quint16>> ReadScaleUserIndex(const std::function<QByteArray(quint16 block)> &readBlock,
                                                 int pluType, const tmk::MemoryMap &map)
{
    const bool first = pluType == kPluType1024;
    // The index blocks that the scale's user code space fills (1820 codes: 15 blocks on 1024-PLU
    // scales; 512 codes: 4 blocks on the others); codes past the space are not read.
    return tmk::FontCodeMap::readUserIndex(readBlock, first ? map.index24 : map.index24Ext,
                                           tmk::FontCodeMap::userCodeRoom(first ? 0 : 1));
}

bool ImageBuilder::takeOverScaleUserFont()
{
    const bool first = m_profile.PluType == kPluType1024;
    const std::optional<QList<quint16>> index = ReadScaleUserIndex(m_readBlock, m_profile.PluType, m_settings.map);
    if (!index)
        return false;
    const QList<quint16> &codes = *index;
    const int g = int(codes.size());
    QByteArray partial;
    // The new cells continue the block that holds the place of glyph g.
    const qint64 at = tmk::FontCodeMap::userCellOffset(g);
    if (at % 256 != 0) {
        const int fontBase = first ? m_settings.map.font24 : m_settings.map.font24Ext;
        const QByteArray block = m_readBlock(quint16(fontBase + at / 256));
        if (block.size() < 256)
            return false;
        partial = block.left(at % 256);
    }
    m_fonts.takeOverScaleGlyphs(codes, partial);
    m_userGlyphsOnScale = g;
    return true;
}

bool ImageBuilder::continueScaleUserFont()
{
    m_fonts.beginUserFont();
    m_userGlyphsOnScale = 0;
    if (!m_settings.chinese() || takeOverScaleUserFont())
        return true;
    m_status.addLine(LangStr("sCommunicateError"));
    writeImage("USER.FNT", m_fonts.userFont());
    writeImage("User.Idx", m_fonts.userIndex());
    return false;
}

bool ImageBuilder::BuildUpdatePLUImage(const QString &file)
{
    deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx"});
    m_otherCharsChanged = false;
    m_updateMessagesBuilt = false;
    if (!continueScaleUserFont())
        return false;
    bool readable = false;
    const QList<TPlu> plus = placedByLfCode(readSheetPlus(file, &readable));
    if (!readable)
        return false;
    QList<QByteArray> others;
    if (QString error; m_settings.chineseChina() && !loadOtherChars(others, &error)) {
        m_status.addLine(tmk::LangFmtOr(&m_language, QStringLiteral("sExtraCharsKeptNoUpdate"),
                                        QStringLiteral("%s The list of extra characters is kept as it is, and the update is not built."),
                                        {error}));
        return false;
    }
    // The messages go with the PLUs only with isFullCode; their texts take their codes first,
    // as in the full image.
    if (m_settings.isFullCode) {
        if (!BuildMessageImage(file, true))
            return false;
        m_updateMessagesBuilt = QFileInfo::exists(imagePath("MES.USR"));
    }
    const tmk::wire::PluWireContext context = wireContext();
    const tmk::wire::WireRules rules = tmk::wire::tmk5824WireRules();
    const int blocks = int(plus.size() + 3) / 4;
    QByteArray image;
    image.reserve(qsizetype(blocks) * tmk::wire::kRecordSize);
    bool refused = false;
    for (int i = 0; i < blocks; ++i) {
        const TPlu *four = plus.constData() + i * 4;
        const int n = std::min(4, int(plus.size()) - i * 4);
        std::array<unsigned, tmk::wire::kPlusPerBlock> notes;
        image += tmk::wire::packPluBlock(0, std::span(four, size_t(n)), context, rules, &notes);
        refused = tellRefusedPlus(four, n, notes) || refused;
        tellWireNotes(four, n, notes);
        if (m_settings.chineseChina())
            collectOtherChars(four, n, others);
    }
    // A PLU the record cannot carry fails the whole update: nothing of the sheet is sent.
    if (refused) {
        deleteImages({"PLU.USR", "MES.USR", "USER.FNT", "User.Idx"});
        return false;
    }
    if (!writeImage("PLU.USR", image))
        return false;
    if (m_settings.chineseChina() && !others.isEmpty()) {
        if (!saveOtherChars(others))
            return false;
        m_otherCharsChanged = true;
    }
    return writeUserFont();
}

bool ImageBuilder::BuildPriceImage(const QString &file)
{
    deleteImages({"PLU.USR"});
    bool readable = false;
    QList<TPlu> plus = placedByLfCode(readSheetPlus(file, &readable));
    if (!readable)
        return false;
    const int capacity = m_profile.PluType == kPluType1024 ? 1024 : 65536;
    if (plus.size() > capacity) {
        lack(m_language.LangFmt(QStringLiteral("sPluBeyondCapacity"), {int(plus.size()) - capacity, capacity}));
        plus = plus.mid(0, capacity);
    }
    QByteArray image;
    int refused = 0;
    for (qsizetype i = 0; i < plus.size(); i += 36)
        image += tmk::wire::packPriceRecord(std::span(plus).subspan(size_t(i), size_t(std::min<qsizetype>(36, plus.size() - i))),
                                            m_settings.lfcodeLen, &refused);
    for (const TPlu &p : std::as_const(plus))
        if (refused > 0 && !tmk::LfCodeFits(p.LfCode, m_settings.lfcodeLen))
            lack(m_language.LangFmt(QStringLiteral("sPluNotSent"), {p.LfCode, lfCodeRefusal(p.LfCode)}));
    return writeImage("PLU.USR", image);
}

bool ImageBuilder::BuildMessageUpdateImage(const QString &file)
{
    deleteImages({"MES.USR", "USER.FNT", "User.Idx"});
    // The messages' characters take their glyphs after those the scale holds (a PLU update
    // just sent may have added some): the names and texts on the scale keep theirs.
    if (!continueScaleUserFont())
        return false;
    QList<QByteArray> lines;
    QString error;
    tmk::UserTextEncoding read = tmk::UserTextEncoding::CodePage;
    if (!tmk::readUserAnsiLines(file, lines, &error, tmk::kinds::messageFile(), &read)) {
        m_status.addLine(error.startsWith(QFileInfo(file).fileName()) ? error : tmk::files::namedReadError(file, error));
        return false;
    }
    tellReading(file, read);
    lines = lines.mid(0, 180000);
    while (lines.size() % 9)
        lines << QByteArray();
    for (QByteArray &l : lines)
        l = tmk::AnsiCodec::current().cut(l, 56);
    const bool small = m_profile.MessageType == 0 || m_profile.MessageType == 3;
    // The 8 lines of a group have no lines 9..16: a text of up to 248 characters goes whole to
    // every kind of scale (what a message file's 8-line text keeps too); a longer one is cut to
    // 248, and told.
    QByteArray image;
    int beyond = 0;
    for (int i = 0; i * 9 < lines.size(); ++i) {
        const int number = tmk::rtl::tryStrToInt(QString::fromLatin1(tmk::rtl::trim(lines[i * 9]))).value_or(0);
        if (number <= 0)
            continue;
        if (small && i > 196) {
            ++beyond;
            continue;
        }
        QByteArray text = lines.mid(i * 9 + 1, 8).join("\r\n");
        if (tmk::wire::cutMessageText(text, tmk::wire::kEightLineMessageMax))
            lack(m_language.LangFmt(QStringLiteral("sMessageCut"),
                                    {number, tmk::wire::kEightLineMessageMax, tmk::wire::kEightLineMessageMax}));
        image += PackMessageRecord(115, quint16(number - 1), text);
    }
    if (beyond > 0)
        lack(m_language.LangFmt(QStringLiteral("sMessagesBeyondCapacity"), {beyond}));
    return writeImage("MES.USR", image) && writeUserFont();
}

} // namespace tmk5824
