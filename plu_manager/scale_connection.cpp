#include "scale_connection.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/language.h"
#include "core/plu_sheet.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"

#include <QScopeGuard>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace itemdesk {

namespace {

const DownloadFile kFiles[] = {
    {"PLU.USR", -1, true, "PLU"},
    {"MES.USR", -1, true, "Message"},
    {"USER.FNT", 7, false, "User Font"},
    {"USER.IDX", 8, false, "User index"},
    {"UPLU.USR", 11, true, "PLU"},
    {"MAPPED.USR", 119, false, "MAPPED"},
    {"Other.Hex", 146, false, "Other.Hex"},
    {"Other.FNT", 147, false, "Other.FNT"},
    {"HOTKEY.hex", -1, true, "HOTKEY.hex"},
    {"Info.USR", -1, true, "Info.USR"},
    {"Schedule.USR", -1, true, "Schedule.USR"},
};


} // namespace

const DownloadFile &downloadFile(int kind) { return kFiles[qBound(0, kind, int(std::size(kFiles)) - 1)]; }

int FileBlockAddress(int kind, int i, const ScaleDescription &d, const ItemdeskSettings &s, int fontFirstBlock)
{
    if (kind != KindUserFont && kind != KindUserIndex)
        return i;
    const bool ext = d.memoryType != 0;
    if (kind == KindUserFont)
        return (ext ? s.font24Ext : s.font24) + fontFirstBlock + i;
    return (ext ? s.index24Ext : s.index24) + i;
}

tmk::ScaleAreaPlan ScaleAreaPlanFor(const ItemdeskSettings &s, const ScaleDescription &d)
{
    tmk::ScaleAreaPlan p;
    p.map = s.addressMap;
    p.map.pluBase = s.pluBase;
    p.map.pluBaseExt = s.pluBaseExt;
    p.map.messageBase = s.messageBase;
    p.map.font24 = s.font24;
    p.map.font24Ext = s.font24Ext;
    p.map.index24 = s.index24;
    p.map.index24Ext = s.index24Ext;
    p.pluType = d.memoryType;
    p.sellerText = p.temporaryText = tmk::fourBlockInfo(s.languageCode, d.familyCode);
    // User glyphs exist only where the scale takes user codes.
    p.userFont = s.languageCode == QLatin1String("CHINESE") && !s.isFullCode && d.memoryType != 2;
    // Itemdesk sends no labels, fonts or input method, and long messages only as command-121
    // text blocks; the areas the other programs put on this scale count all the same.
    if (d.memoryType != 2)
        p.plainLabels = {6, 7};   // D0 and D1
    p.fixedFonts = true;
    if (d.familyCode != QLatin1String("KT"))
        p.inputMethodBlocks = tmk::kInputMethodBlocks;
    return p;
}

namespace {

// Block i of a download file as it goes, its data a view into the file; `pad` holds the bytes of
// the block the file ends in (a missing tail reads as zeros).
struct BlockView {
    quint8 command = 0;
    quint16 address = 0;
    QByteArrayView data;
    bool skipped = false;
};

int fileBlockCount(int kind, const QByteArray &file)
{
    const DownloadFile &f = downloadFile(kind);
    const int unit = f.records ? tmk::wire::kRecordSize : tmk::wire::kDataSize;
    return kind == KindMapped ? MappedBlocks : int((file.size() + unit - 1) / unit);
}

BlockView planBlock(int kind, const QByteArray &file, int i, int skipMode, const ScaleDescription &d,
                    const ItemdeskSettings &s, int fontFirstBlock, QByteArray &pad)
{
    const DownloadFile &f = downloadFile(kind);
    const int unit = f.records ? tmk::wire::kRecordSize : tmk::wire::kDataSize;
    const qsizetype at = qsizetype(i) * unit;
    QByteArrayView block;
    if (at + unit <= file.size()) {
        block = QByteArrayView(file.constData() + at, unit);
    } else {
        pad = QByteArray(unit, '\0');
        const qsizetype have = std::clamp<qsizetype>(file.size() - at, 0, unit);
        if (have > 0)
            std::memcpy(pad.data(), file.constData() + at, size_t(have));
        block = pad;
    }
    const auto allBytes = [](QByteArrayView v, char c) { return std::all_of(v.begin(), v.end(), [c](char x) { return x == c; }); };
    BlockView b;
    if (f.records) {
        b.command = quint8(block[0]);
        b.address = quint16(quint8(block[1]) | quint8(block[2]) << 8);
        b.data = block.sliced(3, 256);
    } else {
        b.command = quint8(f.command);
        b.address = quint16(FileBlockAddress(kind, i, d, s, fontFirstBlock));
        b.data = block;
    }
    if (kind == KindUpdatePlu) {
        b.command = 11;
        b.address = 0;
    }
    if (skipMode == 2) {
        if (d.messageModel == 4) {
            if (b.address + 1 < d.mapLimit)
                b.skipped = allBytes(b.data, char(0xFF)) || allBytes(b.data, '\0');
            else
                b.skipped = b.command != 2;
        } else {
            b.skipped = allBytes(b.data, char(0xFF));
        }
    }
    return b;
}

} // namespace

QList<PlannedBlock> PlanFileBlocks(int kind, const QByteArray &file, int skipMode, const ScaleDescription &d,
                                   const ItemdeskSettings &s, int fontFirstBlock)
{
    const int count = fileBlockCount(kind, file);
    QList<PlannedBlock> out;
    out.reserve(count);
    QByteArray pad;
    for (int i = 0; i < count; ++i) {
        const BlockView v = planBlock(kind, file, i, skipMode, d, s, fontFirstBlock, pad);
        PlannedBlock b;
        b.command = v.command;
        b.address = v.address;
        b.data = v.data.toByteArray();
        b.skipped = v.skipped;
        out << b;
    }
    return out;
}

bool IsMapBitSet(const QByteArray &map, int number, bool pluMap, int memoryType)
{
    if (pluMap && memoryType == 1)
        number /= 4;
    if (number < 0 || number / 8 >= map.size())
        return false;
    return quint8(map[number / 8]) & (0x80 >> (number % 8));
}

quint8 BintoByteBCD(int value)
{
    value = qBound(0, value, 99);
    return quint8((value / 10) << 4 | value % 10);
}

bool ReadUseMessage2(const QString &programDir)
{
    tmk::IniFile cfg(QDir(programDir).filePath(QStringLiteral("SYSTEM.CFG")));
    return cfg.readBool(QStringLiteral("Default"), QStringLiteral("Use Message2"), false);
}

// ------------------------------------------------------------------ ScaleLink

QString ScaleLink::LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }

bool ScaleLink::open(const tmk::LinkTarget &target, bool identify)
{
    m_target = target;
    ui().show(LangStr("sConnect") + QStringLiteral("..."));
    tmk::OpenOptions options;
    options.identify = identify;
    const tmk::OpenedScale opened = tmk::openScale(comm(), target, options);
    if (opened.failure == tmk::OpenedScale::Failure::Port) {
        // A port that cannot be opened ends the run without a box: the progress window goes,
        // nothing was sent, and the status bar names the port and the reason. An address no
        // scale can have is still told in the progress window.
        if (target.usable()) {
            ui().close();
            ui().note(opened.status);
        } else
            ui().error(LangStr("sConnect") + QStringLiteral("...") + LangStr("sError") + u'\n' + opened.status);
        return false;
    }
    if (opened.failure == tmk::OpenedScale::Failure::Identify)
        description().pluRecordSize = 36;
    if (!opened.ok()) {
        fail("sConnect", opened.status);
        return false;
    }
    // A scale known from an earlier transfer of this run not to show its usage maps is not
    // asked for them again.
    if (comm().usageMapsUnshown() && !m_mapsUnshown) {
        m_mapsUnshown = true;
        m_notes << LangStr("sNoPluMap");
    }
    if (opened.identity) {
        ApplyIdentification(description(), *opened.identity, m_env.codeTableCount);
        if (m_env.identified)
            m_env.identified(description().familyCode);
    }
    return true;
}

bool ScaleLink::accountCheck()
{
    if (description().memoryType == 2)
        return true;
    // The sale totals themselves: 16 blocks of 64 totals from Account Base in memory 10h. A
    // total is empty when it is 0 or blank (FFFFFFFFh, a cleared block).
    // Empty blocks read alike, so each read is asked twice; what is asked is only whether any
    // block holds a total. A read's own answer that comes after two copies of an earlier answer
    // were taken for it is taken by the next read, where it shows what it holds, or dropped as
    // a stray: so only the last read waits for a third answer, and a pass with a stray in it is
    // read again with every read waiting.
    tmk::TScaleBusComm &link = comm();
    const bool awaitThird = link.awaitsThirdCopy();
    const auto restore = qScopeGuard([&] { link.setAwaitThirdCopy(awaitThird); });
    QList<QByteArray> blocks;
    for (int pass = 0; pass < 2 && blocks.size() < 16; ++pass) {
        blocks.clear();
        const quint64 strays = link.strays();
        for (int c = 0; c < 16; ++c) {
            link.setAwaitThirdCopy(pass == 1 || c == 15);
            const std::optional<QByteArray> b = tmk::confirm::readConfirmed(
                link, [&] { return tmk::req::readBlock(link, quint16(m_env.settings->accountBase + c), tmk::req::Ram); });
            if (!b) {
                fail("sConnect", link.lastStatus());
                return false;
            }
            blocks << *b;
        }
        if (pass == 0 && link.strays() != strays)
            blocks.clear();
    }
    for (const QByteArray &block : std::as_const(blocks)) {
        const QByteArray *b = &block;
        for (int k = 0; k < 64; ++k) {
            const QByteArray total = b->mid(4 * k, 4);
            if (total != QByteArray(4, '\0') && total != QByteArray(4, char(0xFF))) {
                if (ui().ask(LangStr("sWarning"), LangStr("sAccountNotEmpty")))
                    return true;
                if (!disconnect())
                    tmk::closeScale(comm(), m_target, tmk::Disconnect::None);
                ui().close();
                return false;
            }
        }
    }
    return true;
}

bool ScaleLink::disconnect()
{
    m_problem.clear();
    if (!m_proven.watching())
        return tmk::closeScale(comm(), m_target, tmk::Disconnect::Normal);
    // After a run that proved what it wrote, a disconnect is believed only on its own
    // acknowledgement (a copy of a clear landing late acknowledges too, having erased it).
    const tmk::confirm::LetGo how = tmk::confirm::letGo(comm(), m_target.serialNumber, m_proven);
    if (how == tmk::confirm::LetGo::Erased) {
        m_problem = LangStr("sErasedSinceWritten") + u'\n' + comm().lastStatus();
        return false;
    }
    return how == tmk::confirm::LetGo::Done && tmk::closeScale(comm(), m_target, tmk::Disconnect::None);
}

bool ScaleLink::epilogue(bool announce)
{
    ui().status(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!disconnect()) {
        if (!m_problem.isEmpty())
            failCommunicate(m_problem);   // what was proven was erased since
        else
            fail("sDisconnect", comm().lastStatus());
        return false;
    }
    ui().close();
    if (announce)
        ui().inform(LangStr("sCommunicateOK"));
    return true;
}

void ScaleLink::fail(const char *stepKey, const QString &detail)
{
    if (!ui().cancelled()) {
        QString text = LangStr(stepKey) + QStringLiteral("...") + LangStr("sError");
        if (!detail.isEmpty())
            text += u'\n' + detail;
        ui().error(text);
    }
    leave();
}

void ScaleLink::leave()
{
    // One quick try to leave the scale disconnected; the port is closed either way.
    tmk::closeScale(comm(), m_target, tmk::Disconnect::Quick);
    ui().close();
}

void ScaleLink::refuse(const QString &text)
{
    if (!ui().cancelled())
        ui().error(text);
    leave();
}

void ScaleLink::failCommunicate(const QString &detail)
{
    if (!ui().cancelled())
        ui().error(LangStr("sCommunicateError") + (detail.isEmpty() ? QString() : u'\n' + detail));
    leave();
}

bool ScaleLink::SendFileBlocks(int kind, int skipMode, bool required)
{
    const DownloadFile &f = downloadFile(kind);
    const QString path = tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(f.name));
    QByteArray bytes;
    if (!tmk::files::readAll(path.isEmpty() ? QDir(m_env.programDir).filePath(QString::fromLatin1(f.name)) : path, bytes,
                             nullptr, tmk::kinds::downloadImage()))
        bytes.clear();
    if (bytes.isEmpty() && kind != KindMapped) {
        m_problem = required ? QStringLiteral("%1 was not built; nothing was sent.").arg(QString::fromLatin1(f.name))
                             : QString();
        return !required;
    }
    // Each block goes straight from the file's bytes.
    const int count = fileBlockCount(kind, bytes);
    ui().setTotal(501);
    ui().status(LangStr("sDownload") + u' ' + QString::fromLatin1(f.progressName));
    tmk::TScaleBusComm &c = comm();
    QByteArray pad;
    const auto plan = [&](int i) { return planBlock(kind, bytes, i, skipMode, description(), *m_env.settings, m_fontFirstBlock, pad); };
    int failed = 0;
    // Every block the scale can be asked for again is read back and compared before it counts
    // as sent.
    tmk::confirm::BlockRules rules;
    rules.pluTable = description().memoryType == 2;
    const tmk::confirm::ScaleAreas areas = scaleAreas();
    if (kind == KindMessage)
        tmk::confirm::messageRules(rules, areas, m_messageAreaCleared);
    tmk::confirm::Confirmer confirmer(c, tmk::confirm::blockRule(rules));
    // PLUs the scale places itself (an update) are looked for in its PLU table afterwards;
    // message records without a message in its message-usage map.
    tmk::confirm::PlacedRecords placed;
    tmk::confirm::BlankMessages blanks;
    tmk::confirm::PluTable table = tmk::confirm::scalePluTable(confirmer, areas);
    // An update looks for each PLU first where the scale's table is known to hold it (a PLU it
    // is not known to hold is new to it: where the scale will put it), or, when nothing is known
    // of the scale, where a download of the sheet would put it (the image holds the sheet's PLUs
    // in that order, four a record).
    QHash<QByteArray, int> places;   // LF code -> record of the file
    if (kind == KindUpdatePlu) {
        table.where = [this, &places](const QByteArray &lf) {
            return m_knownPlaces.isEmpty() ? places.value(lf, -1) : m_knownPlaces.value(lf, -1);
        };
        if (areas.pluType != 2)
            tmk::confirm::predictNewPlaces(confirmer, areas, m_knownPlaces, table);
    }
    m_places.clear();
    const bool sent = tmk::confirm::sendRecords(
        confirmer, count,
        [&](int i, quint8 *record) {
            const BlockView b = plan(i);
            if (!b.skipped) {
                tmk::wire::BuildRecord(record, b.command, b.address, reinterpret_cast<const quint8 *>(b.data.data()));
                placed.note(record);
                if (kind == KindPlu && b.command == 11 && b.address == 0 && rules.pluTable)
                    m_watch.noteInUse(tmk::confirm::ClearWatch::Plu, 0, tmk::req::PluTable, true);
                else if (kind == KindPlu || kind == KindMessage)
                    m_watch.note(kind == KindPlu ? tmk::confirm::ClearWatch::Plu : tmk::confirm::ClearWatch::Messages, record,
                                 tmk::confirm::blockReadBack(record, rules));
                if ((kind == KindUpdatePlu && b.command == 11) || (kind == KindPlu && (b.command == 1 || b.command == 11)))
                    for (int k = 0; k < 4; ++k) {
                        const quint8 *slot = record + tmk::wire::kDataOffset + 64 * k;
                        if (slot[0] != 0xFF && std::any_of(slot, slot + 64, [](quint8 c) { return c != 0; }))
                            places.insert(QByteArray(reinterpret_cast<const char *>(slot) + 36, 3), i);
                    }
                if (kind == KindMessage && rules.blankMessagesByMap)
                    blanks.note(record, areas.messageBase);
            }
            return !b.skipped;
        },
        [&](int i) {
            if (i % 26 == 0)
                ui().pump();
            ui().setCurrent(int(qint64(i) * 500 / (count + 1)));
        },
        &failed, [this] { return ui().cancelled(); });
    if (!sent) {
        const BlockView b = plan(failed);
        m_problem = QStringLiteral("%1, block %2 (command %3, address %4): %5")
                        .arg(QString::fromLatin1(f.name)).arg(failed).arg(b.command).arg(b.address).arg(c.lastStatus());
        return false;
    }
    if (!blanks.confirm(confirmer, areas.mappedMessages)) {
        m_problem = QStringLiteral("%1: %2").arg(QString::fromLatin1(f.name), c.lastStatus());
        return false;
    }
    if (kind == KindPlu)
        m_places = places;
    if (!placed.isEmpty()) {
        if (kind == KindUpdatePlu && areas.pluType == 2)
            tmk::confirm::predictNewPlaces(confirmer, areas, m_knownPlaces.isEmpty() ? places : m_knownPlaces, table);
        QHash<int, QByteArray> blocksRead;
        if (!tmk::confirm::confirmPlaced(confirmer, placed, table, nullptr, kind == KindPlu ? nullptr : &m_places, nullptr, &blocksRead)) {
            m_problem = QStringLiteral("%1: %2").arg(QString::fromLatin1(f.name), c.lastStatus());
            return false;
        }
        if (kind == KindPlu)
            m_watch.placedFound(tmk::confirm::ClearWatch::Plu, blocksRead);
    }
    m_problem.clear();
    return true;
}

bool ScaleLink::clearedAreasHeld()
{
    if (!m_watch.watching())
        return true;
    tmk::confirm::Confirmer confirmer(comm());
    const bool held = m_watch.held(confirmer);
    m_proven = held ? m_watch : tmk::confirm::ClearWatch();
    m_watch.reset();
    m_problem = held ? QString() : LangStr("sErasedSinceWritten") + u'\n' + comm().lastStatus();
    return held;
}

tmk::confirm::ScaleAreas ScaleLink::scaleAreas()
{
    const ScaleDescription &d = description();
    tmk::confirm::ScaleAreas a;
    a.pluType = d.memoryType;
    a.pluBase = m_env.settings->pluBase;
    a.pluBaseExt = m_env.settings->pluBaseExt;
    a.messageBase = d.memoryType == 2 ? 816 : m_env.settings->messageBase;
    a.mappedMessages = d.messageModel == 4;
    a.usageMaps = !m_mapsUnshown && !comm().usageMapsUnshown();
    a.tableProvenEmpty = m_tableProvenEmpty;
    return a;
}

bool ScaleLink::ClearScaleRange(int first, int last, quint8 region, int waitFactor, tmk::confirm::OwedWitness *owed)
{
    tmk::TScaleBusComm &c = comm();
    bool unshown = m_mapsUnshown;
    const tmk::confirm::ClearProof proof = tmk::confirm::areaClearProof(scaleAreas(), first, last, region);
    const bool ok = tmk::confirm::clearRange(c, quint16(first), quint16(last), region, waitFactor, proof, &unshown, owed);
    if (ok && tmk::confirm::provesTableEmpty(proof))
        m_tableProvenEmpty = true;
    if (unshown && !m_mapsUnshown) {
        m_mapsUnshown = true;
        c.noteUsageMapsUnshown();
        m_notes << LangStr("sNoPluMap");
    }
    if (ok && region == tmk::req::Rom) {
        const tmk::confirm::ScaleAreas a = scaleAreas();
        m_messageAreaCleared = m_messageAreaCleared || tmk::confirm::clearsMessageArea(a, first, last, region);
        m_watch.armCleared(a, first, last, region, c.strays());
    }
    m_problem = ok ? QString() : QStringLiteral("Clear of blocks %1..%2: %3").arg(first).arg(last).arg(c.lastStatus());
    return ok;
}

bool ScaleLink::ClearPluAreas(int waitFactor)
{
    // On a scale without limit the first PLU clear empties the whole table and proves it; the
    // second, a write believed on its acknowledgement, takes the time its witness's third answer
    // was owed.
    const ScaleDescription &d = description();
    const ItemdeskSettings &s = *m_env.settings;
    m_tableProvenEmpty = false;
    tmk::confirm::OwedWitness owed;
    bool ok = true;
    if (d.memoryType != 0)
        ok = ClearScaleRange(s.pluBaseExt, s.pluBaseExt + 1023, tmk::req::Rom, waitFactor, d.memoryType == 2 ? &owed : nullptr);
    ok = ok && ClearScaleRange(s.pluBase, s.pluBase + 255, tmk::req::Rom, waitFactor);
    if (ok && !tmk::confirm::settleClear(comm(), owed)) {
        m_problem = QStringLiteral("Clear of blocks %1..%2: %3").arg(s.pluBaseExt).arg(s.pluBaseExt + 1023).arg(comm().lastStatus());
        return false;
    }
    return ok;
}

} // namespace itemdesk
