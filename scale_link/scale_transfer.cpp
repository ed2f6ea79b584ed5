#include "scale_transfer.h"

#include "core/label_records.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/font_codes.h"
#include "core/lang_fmt.h"
#include "core/plu_sheet.h"
#include "core/scale_bus_comm.h"
#include "core/scale_identification.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"
#include "scale_link/transfer_run.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace tmk5824 {

using tmk::wire::kDataOffset;
using tmk::wire::kDataSize;
using tmk::wire::kRecordSize;

const std::array<DownloadImage, kImageCount> kDownloadImages = {{
    {"FUNCTION.USR", -1, "Function set"},
    {"PLU.USR", -1, "PLU"},
    {"MES.USR", -1, "Message"},
    {"USER.FNT", 7, "User Font"},
    {"USER.IDX", 8, "User index"},
    {"LABELD0.USR", -1, "Label D0"},
    {"LABELD1.USR", -1, "Label D1"},
    {"8X16.FNT", 3, "8x16 Font"},
    {"8X24.FNT", 4, "8x24 Font"},
    {"16X32.FNT", 5, "16x32 Font"},
    {"12X24.FNT", 6, "12x24 Font"},
    {"LFZK.FNT", 7, "LFZK"},
    {"IM.BIN", 0, "Input method"},
    {"CLEARACT.USR", -1, "Clear account"},
    {"UNITS.USR", -1, "User weight unit"},
    {"8H16.FNT", 149, "8H16 Font"},
    {"16H16.FNT", 148, "16H16 Font"},
    {"Other.Hex", 146, "Other Font"},
    {"Other.FNT", 147, "Other Font"},
    {"MAPPED.USR", 119, "MAPPED"},
    {"Logo.hex", 20, "DownLoad logo"},
    {"24L24.FNT", 148, "24x24 Font"},
    {"12L24.FNT", 149, "12x24 Font"},
    {"Hotkey.hex", -1, "Hotkey"},
    {"gb3s1516.bin", 150, "gb3s1516.bin"},
}};

bool ImageMayBeEmpty(int item)
{
    switch (item % 128) {
    case ImgUserFont:
    case ImgUserIndex:
    case ImgOtherHex:
    case ImgOtherFnt:
        return true;
    default:
        return false;
    }
}

int ImageBase(int item, int pluType, const tmk::MemoryMap &map)
{
    const bool first = pluType == kPluType1024;
    switch (item) {
    case ImgUserFont: return first ? map.font24 : map.font24Ext;
    case ImgUserIndex: return first ? map.index24 : map.index24Ext;
    case Img8x16: return map.font8x16;
    case Img8x24: return map.font8x24;
    case Img16x32: return map.font16x32;
    case ImgLfzk: return first ? map.lfzk : map.lfzkExt;
    case ImgInputMethod: return map.im;
    default: return 0;
    }
}

int LfzkAreaBlocks(int pluType, const tmk::MemoryMap &map)
{
    const bool first = pluType == kPluType1024;
    const int base = first ? map.lfzk : map.lfzkExt;
    QList<int> others{map.pluBase, map.messageBase, map.backgroundBase, map.labelFormatBase, map.font8x16,
                      map.font8x24, map.font16x32, map.im};
    if (first)
        others << map.font24 << map.index24;
    else
        others << map.pluBaseExt << map.font24Ext << map.index24Ext;
    int end = tmk::kScaleBlockCount;
    for (int b : others)
        if (b > base && b < end)
            end = b;
    return end - base;
}

int MessageBaseFor(int pluType, const tmk::MemoryMap &map)
{
    return pluType == kPluTypeNoLimit ? 816 : map.messageBase;
}

tmk::ScaleAreaPlan ScaleAreaPlanFor(const ScaleProfile &profile, const tmk::MemoryMap &map, const QString &code,
                                    bool isFullCode, int longMessageBlocks)
{
    tmk::ScaleAreaPlan p;
    p.map = map;
    p.pluType = profile.PluType;
    p.sellerText = tmk::fourBlockInfo(code, profile.Family);
    p.userFont = code == QLatin1String("CHINESE") && !isFullCode && profile.PluType != kPluTypeNoLimit;
    // Scales without limit (the KT and KM families) keep their labels apart, by label number
    // (their label blocks are read back from region 81h), and their messages at 816 where the
    // pictures of the other scales lie; only the others take label blocks at the bases.
    if (profile.PluType != kPluTypeNoLimit)
        p.plainLabels = {6, 7};   // D0 and D1
    p.fixedFonts = true;
    // A KT scale takes the input method at the block index, the others at "IM".
    if (profile.Family != QLatin1String("KT"))
        p.inputMethodBlocks = tmk::kInputMethodBlocks;
    p.longMessageBlocks = longMessageBlocks;
    return p;
}

void ApplyIdentification(ScaleProfile &p, const tmk::ScaleIdentity &id, int lfzkListCount)
{
    p.PluType = id.pluType;
    p.Family = id.family;
    p.MessageType = id.messageModel;
    p.SubType = id.subType;
    // A count only while this scale states one: the mapped message file is sized by it.
    p.CountStated = id.statedCount.has_value();
    p.MessageCount = id.statedCount.value_or(0);
    p.LabelFlagA = id.labelFlagA;
    p.LabelFlagB = id.labelFlagB;
    p.LabelFlagC = id.labelFlagC;
    p.NameLength = id.nameLength;
    p.LabelMemoryType = tmk::labelMemoryType(id);
    // Only a 5120-PLU scale holds more than 1500 characters of the list.
    p.LfzkLimit = id.pluType == kPluType5120 ? lfzkListCount : qMin(1500, lfzkListCount);
}

void ApplyIdentification(ScaleProfile &p, const QByteArray &block, int lfzkListCount)
{
    ApplyIdentification(p, tmk::decodeIdentity(block), lfzkListCount);
}

QStringList IdentificationLines(const ScaleProfile &p)
{
    static const char *const plu[] = {"Scale PLU Type: 1024 PLU", "Scale PLU Type: 5120 PLU", "Scale PLU Type: No Limit"};
    static const char *const messages[] = {"Scale Message Type: 197 Message", "Scale Message Type: 1221 Message",
                                           "Scale Message Type: 20000 Message"};
    QStringList lines{QString::fromLatin1(plu[qBound(0, p.PluType, 2)])};
    if (p.MessageType >= 0 && p.MessageType <= 2)
        lines << QString::fromLatin1(messages[p.MessageType]);
    if (p.CountStated)
        lines << QStringLiteral("Scale Message Type: %1 Message").arg(p.MessageCount);
    return lines;
}

bool IsSerialAddressInList(const ScaleGrid &grid)
{
    for (int row = 1; row <= ScaleGrid::RowCount; ++row)
        if (grid.target(row).isSerial())
            return true;
    return false;
}

ScaleTransfer::ScaleTransfer(tmk::TScaleBusComm &comm, ScaleProfile &profile, StatusSink &status,
                             const QString &programDir, const tmk::MemoryMap &map)
    : m_comm(comm), m_profile(profile), m_status(status), m_programDir(programDir), m_map(map)
{
}

bool ScaleTransfer::IdentifyScale()
{
    m_profile.NameLength = 36;
    const std::optional<tmk::ScaleIdentity> id = tmk::req::identify(m_comm);
    if (!id)
        return false;
    ApplyIdentification(m_profile, *id, m_lfzkListCount);
    // A scale known from an earlier run not to show its usage maps is not asked for them again.
    m_profile.UsageMapsShown = !m_comm.usageMapsUnshown();
    m_watch.reset();
    m_proven.reset();
    beginStep();
    m_noMapTold = false;
    for (const QString &line : IdentificationLines(m_profile))
        m_status.addLine(line);
    return true;
}

bool ScaleTransfer::IsOldScaleFirmware()
{
    m_profile.OldFirmware = tmk::req::isOldFirmware(tmk::req::readFirmwareWord(m_comm));
    return m_profile.OldFirmware;
}

namespace {

// The key of a clear in the step's proven clears.
quint64 clearKey(quint16 first, quint16 last, quint8 memory)
{
    return quint64(first) | quint64(last) << 16 | quint64(memory) << 32;
}

tmk::confirm::ScaleAreas areasOf(const ScaleProfile &p, const tmk::MemoryMap &map)
{
    tmk::confirm::ScaleAreas a;
    a.pluType = p.PluType;
    a.pluBase = map.pluBase;
    a.pluBaseExt = map.pluBaseExt;
    a.messageBase = p.MessageBase > 0 ? p.MessageBase : MessageBaseFor(p.PluType, map);
    a.mappedMessages = p.MessageType == 3;
    a.usageMaps = p.UsageMapsShown;
    return a;
}

} // namespace

bool ScaleTransfer::ClearScaleRange(quint16 first, quint16 last, quint8 memory, int waitFactor,
                                    tmk::confirm::OwedWitness *owed)
{
    const quint64 key = clearKey(first, last, memory);
    bool ok = m_repeating && m_provenClears.contains(key);
    if (!ok) {
        bool unshown = !m_profile.UsageMapsShown;
        tmk::confirm::ScaleAreas areas = areasOf(m_profile, m_map);
        areas.tableProvenEmpty = m_tableProvenEmpty;
        const tmk::confirm::ClearProof proof = tmk::confirm::areaClearProof(areas, first, last, memory);
        ok = tmk::confirm::clearRange(m_comm, first, last, memory, waitFactor, proof, &unshown, owed);
        if (ok && tmk::confirm::provesTableEmpty(proof))
            m_tableProvenEmpty = true;
        if (unshown && m_profile.UsageMapsShown) {
            m_profile.UsageMapsShown = false;
            m_comm.noteUsageMapsUnshown();
        }
        if (!m_profile.UsageMapsShown && !std::exchange(m_noMapTold, true))
            m_status.addLine(m_noMapLine);
        if (ok)
            m_provenClears.insert(key);
    }
    if (ok)
        m_watch.armCleared(areasOf(m_profile, m_map), first, last, memory, m_comm.strays());
    return ok;
}

bool ScaleTransfer::ClearDownloadAreas()
{
    // A scale takes long to erase: the reply wait is 30 times as long for the clears.
    constexpr int wait = 30;
    // Never the blocks from 0 on: a profile whose message base no builder set yet takes the map's.
    const int messageBase = m_profile.MessageBase > 0 ? m_profile.MessageBase : MessageBaseFor(m_profile.PluType, m_map);
    bool ok = true;
    // On a scale without limit the first PLU clear empties the whole table and proves it; the
    // second, a write believed on its acknowledgement, takes the time its witness's third answer
    // was owed.
    m_tableProvenEmpty = false;
    tmk::confirm::OwedWitness owed;
    const bool unlimited = m_profile.PluType == kPluTypeNoLimit;
    if (m_profile.PluType == kPluType5120 || unlimited)
        ok = ClearScaleRange(quint16(m_map.pluBaseExt), quint16(m_map.pluBaseExt + 1023), tmk::req::Rom, wait,
                             unlimited ? &owed : nullptr);
    ok = ok && ClearScaleRange(quint16(m_map.pluBase), quint16(m_map.pluBase + 255), tmk::req::Rom, wait);
    ok = ok && tmk::confirm::settleClear(m_comm, owed);
    // A clear the network delivers again later erases what is written after it: the run reads
    // the first block written into each area once more before it ends (ClearedAreasHeld).
    return ok && ClearScaleRange(quint16(messageBase), quint16(messageBase + 196), tmk::req::Rom, wait);
}

bool ScaleTransfer::ClearedAreasHeld()
{
    if (!m_watch.watching())
        return true;
    tmk::confirm::Confirmer confirmer(m_comm);
    const bool held = m_watch.held(confirmer);
    m_proven = held ? m_watch : tmk::confirm::ClearWatch();
    m_watch.reset();
    return held;
}

ScaleTransfer::Sent ScaleTransfer::SendChosenImage(int item)
{
    item %= 128;
    if (item >= kImageCount)
        return Sent::Done;
    const DownloadImage &image = kDownloadImages[size_t(item)];
    const bool skipped = item == Img12x24 && m_profile.PluType != kPluTypeNoLimit && m_profile.SubType != 3;
    if (!skipped && !ImageMayBeEmpty(item)) {
        const QString file = QString::fromLatin1(image.file);
        const QString path = tmk::files::findNoCase(m_programDir, file);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() == 0) {
            m_status.addLine(info.isFile() ? tmk::LangFmtOr(m_language, QStringLiteral("sImageEmpty"),
                                                            QStringLiteral("%s: %s is empty; it is not sent."),
                                                            {QString::fromLatin1(image.displayName), file})
                                           : tmk::LangFmtOr(m_language, QStringLiteral("sImageMissing"),
                                                            QStringLiteral("%s: %s is not in the program folder; it is not sent."),
                                                            {QString::fromLatin1(image.displayName), file}));
            return Sent::Missing;
        }
    }
    return SendImageFile(item) ? Sent::Done : Sent::Failed;
}

bool ScaleTransfer::SendImageFile(int item)
{
    item %= 128;
    if (item >= kImageCount)
        return true;
    const DownloadImage &image = kDownloadImages[size_t(item)];
    if (item == Img12x24 && m_profile.PluType != kPluTypeNoLimit && m_profile.SubType != 3)
        return true;
    QByteArray bytes;
    if (!tmk::files::readAll(tmk::files::findNoCase(m_programDir, QString::fromLatin1(image.file)), bytes, nullptr,
                             tmk::kinds::downloadImage())
        || bytes.isEmpty())
        return true;
    const bool records = image.command < 0;
    const int unit = records ? kRecordSize : kDataSize;
    int count = item == ImgMapped ? 6 : int((bytes.size() + unit - 1) / unit);
    const int base = ImageBase(item, m_profile.PluType, m_map);
    const QString name = QString::fromLatin1(image.displayName);
    // Cut where the next area starts; past the last block of the memory the image is refused below.
    const int room = item == ImgLfzk ? LfzkAreaBlocks(m_profile.PluType, m_map) : 0;
    if (item == ImgLfzk && count > room && base + room < tmk::kScaleBlockCount) {
        const qint64 cells = qint64(room) * kDataSize / (72 * 910 + 16) * 910
                             + qMin<qint64>(910, qint64(room) * kDataSize % (72 * 910 + 16) / 72);
        m_status.addLine(tmk::LangFmtOr(m_language, QStringLiteral("sLfzkCut"),
                                        QStringLiteral("%s: the library needs %d blocks, the scale's area only %d; the "
                                                       "characters after the first %d are not sent."),
                                        {name, count, room, cells}));
        count = room;
    }
    // An update's user font continues at the block that holds the place of the first new glyph.
    const qint64 userFontFirstBlock = tmk::FontCodeMap::userCellOffset(m_userGlyphs) / 256;
    const bool ownIndex = item == ImgMapped || (item == ImgInputMethod && m_profile.Family == QLatin1String("KT"));
    if (!records && !ownIndex) {
        // Block numbers are 16 bits: an image past the scale's last block would wrap onto block 0.
        const qint64 first = base + (item == ImgUserFont ? userFontFirstBlock : 0);
        const qint64 last = first + count - 1;
        if (first < 0 || last > 0xFFFF) {
            m_status.addLine(tmk::LangFmtOr(m_language, QStringLiteral("sBlocksOutsideMemory"),
                                            QStringLiteral("%s: blocks %d..%d lie outside the scale's memory (0..65535); nothing of it is sent."),
                                            {name, first, last}));
            return false;
        }
    }
    // A map read earlier in the run may have shown that the scale does not show its maps.
    if (m_comm.usageMapsUnshown())
        m_profile.UsageMapsShown = false;
    // Every block the scale can be asked for again is read back and compared before it counts
    // as sent; a KT scale keeps the input method by its own index, which no block read reaches.
    tmk::confirm::BlockRules rules;
    rules.pluTable = m_profile.PluType == kPluTypeNoLimit;
    rules.pictures = !(item == ImgInputMethod && ownIndex);
    const tmk::confirm::ScaleAreas areas = areasOf(m_profile, m_map);
    if (item == ImgMessage)
        tmk::confirm::messageRules(rules, areas,
                                   m_provenClears.contains(clearKey(quint16(areas.messageBase),
                                                                    quint16(areas.messageBase + tmk::confirm::kMessageAreaBlocks - 1),
                                                                    tmk::req::Rom)));
    const bool label = item == ImgLabelD0 || item == ImgLabelD1;
    const int labelNumber = item == ImgLabelD0 ? 6 : 7;
    tmk::confirm::Confirmer confirmer(m_comm, label ? tmk::confirm::labelRule(labelNumber,
                                                                            tmk::labelFormatsPaired(m_profile.LabelMemoryType), rules)
                                                    : tmk::confirm::blockRule(rules));
    if (label && records && bytes.size() >= kRecordSize
        && tmk::labelFormatWrittenOverHeld(quint8(bytes.at(0)), m_profile.LabelMemoryType)) {
        // D0 and D1 share this block: the other label's half is kept as the scale holds it.
        const quint16 at = quint16(quint8(bytes.at(1)) | quint8(bytes.at(2)) << 8);
        const std::optional<QByteArray> held =
            confirmer.read([&] { return tmk::req::readBlock(m_comm, at, tmk::req::Rom); });
        const std::optional<QByteArray> shared =
            held ? tmk::sharedLabelFormat(bytes.mid(kDataOffset, kDataSize), *held, labelNumber) : std::nullopt;
        if (!shared)
            return false;   // unread, the other label would be lost: a failure of the link
        bytes.replace(kDataOffset, kDataSize, *shared);
    }
    // PLUs the scale places itself and price updates are looked for in its PLU table; message
    // records without a message in its message-usage map.
    tmk::confirm::PlacedRecords placed;
    tmk::confirm::BlankMessages blanks;
    tmk::confirm::PluTable table = tmk::confirm::scalePluTable(confirmer, areas);
    if (!m_pluPlaces.isEmpty())
        table.where = [this](const QByteArray &lf) { return m_pluPlaces.value(lf, -1); };
    if (item == ImgPlu && records && count > 0 && bytes.at(0) == char(11)) {
        // New PLUs are looked for first where the scale will put them. A table with no room left
        // is told before anything is placed: PLUs it does not hold yet cannot go there.
        bool full = false;
        tmk::confirm::predictNewPlaces(confirmer, areas, m_pluPlaces, table, &full);
        if (full)
            m_status.addLine(tmk::LangFmtOr(m_language, QStringLiteral("sPluTableFull"),
                                            QStringLiteral("The scale's PLU table is full: PLUs it does not hold yet cannot be placed."), {}));
    }
    const bool sent = tmk::confirm::sendRecords(
        confirmer, count,
        [&](int i, quint8 *record) {
            quint8 chunk[kRecordSize];   // unit bytes used
            // A short last block reads as zeros where the file ends.
            const qsizetype at = qsizetype(i) * unit;
            const qsizetype have = qBound(qsizetype(0), bytes.size() - at, qsizetype(unit));
            std::memcpy(chunk, bytes.constData() + at, size_t(have));
            std::memset(chunk + have, 0, size_t(unit - have));
            int command = image.command;
            int address = base + i;
            const quint8 *data = chunk;
            if (records) {
                command = chunk[0];
                address = chunk[1] + 256 * chunk[2];
                data = chunk + kDataOffset;
            } else if (item == ImgUserFont) {
                address = base + int(userFontFirstBlock) + i;
            }
            if (item == ImgMessage) {
                // A message image holds whole records: the data bytes follow the head.
                const bool allFF = std::all_of(data, data + kDataSize, [](quint8 c) { return c == 0xFF; });
                const bool allZero = std::all_of(data, data + kDataSize, [](quint8 c) { return c == 0; });
                if (m_profile.CountStated) {
                    if (i + 1 < m_profile.MessageCount ? (allFF || allZero) : command != 2)
                        return false;
                } else if (i > 197 && allFF) {
                    return false;
                }
            }
            if (ownIndex)
                address = i;
            tmk::wire::BuildRecord(record, quint8(command), quint16(address), data);
            if (item == ImgPlu) {
                placed.note(record);
                if (command == 11 && address == 0 && rules.pluTable)
                    m_watch.noteInUse(tmk::confirm::ClearWatch::Plu, 0, tmk::req::PluTable, true);   // the table's first block
                else
                    m_watch.note(tmk::confirm::ClearWatch::Plu, record, tmk::confirm::blockReadBack(record, rules));
            } else if (item == ImgMessage) {
                if (rules.blankMessagesByMap)
                    blanks.note(record, areas.messageBase);
                m_watch.note(tmk::confirm::ClearWatch::Messages, record, tmk::confirm::blockReadBack(record, rules));
            }
            return true;
        },
        [&](int i) { m_status.showCount(name, i + 1, count); }, nullptr, m_aborted);
    if (!sent)
        return false;
    if (!blanks.confirm(confirmer, areas.mappedMessages))
        return false;
    if (placed.isEmpty())
        return true;
    QList<QByteArray> absent, unseen;
    QHash<QByteArray, int> found;
    QHash<int, QByteArray> blocksRead;
    const auto lfCodes = [&](const QList<QByteArray> &list) {
        QStringList codes;
        for (const QByteArray &lf : list)
            codes << QString::number(tmk::UnpackLfCode(reinterpret_cast<const quint8 *>(lf.constData()), m_lfcodeLen));
        return codes.join(QStringLiteral(", "));
    };
    if (!tmk::confirm::confirmPlaced(confirmer, placed, table, &absent, &found, &unseen, &blocksRead)) {
        // Prices of PLUs never found are not prices that did not land: the scale may not hold them.
        if (!unseen.isEmpty())
            m_status.addLine(tmk::LangFmtOr(m_language, QStringLiteral("sPluOfLfCodeUnseen"),
                                            QStringLiteral("No PLU of LF code %s was found on the scale, and its PLU table could "
                                                           "not be read through without doubt: the scale may not hold it."),
                                            {lfCodes(unseen)}));
        return false;
    }
    if (item == ImgPlu)
        m_watch.placedFound(tmk::confirm::ClearWatch::Plu, blocksRead);
    m_placesFound.insert(found);
    if (!absent.isEmpty())
        m_status.addLine(tmk::LangFmtOr(m_language, QStringLiteral("sNoPluOfLfCode"),
                                        QStringLiteral("The scale holds no PLU of LF code %s: the price is not changed there."),
                                        {lfCodes(absent)}));
    return true;
}

} // namespace tmk5824
