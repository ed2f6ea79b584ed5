#include "transfer_runs.h"

#include "plu_manager/itemdesk_db.h"

#include "core/base/files.h"
#include "core/base/parallel_chunks.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/language.h"
#include "core/message_block.h"
#include "core/scale_bus_comm.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <array>
#include <memory>

namespace itemdesk {

namespace {

// The answer of a read, or empty when none came (lastStatus() says why).
// A read believed only when no stray answer came around it (core/transfer_confirm.h); empty
// when no data record came.
QByteArray readBack(tmk::TScaleBusComm &comm, const std::function<std::optional<QByteArray>()> &read)
{
    return tmk::confirm::readConfirmed(comm, read).value_or(QByteArray());
}
// A request whose data byte 0 is `b`.
QByteArray byte(int b) { return QByteArray(1, char(b)); }

const char *const kChoiceKeys[5] = {"SelectDown Plu", "SelectDown Info", "SelectDown Schedule", "SelectDown HotKey",
                                    "SelectDown Nutrition"};

std::array<bool *, 5> choiceFields(DownloadChoices &c) { return {&c.plu, &c.info, &c.schedule, &c.hotkey, &c.nutrition}; }

} // namespace

DownloadChoices ReadDownloadChoices(const QString &programDir)
{
    tmk::IniFile cfg(QDir(programDir).filePath(QStringLiteral("SYSTEM.CFG")));
    DownloadChoices c;
    const auto fields = choiceFields(c);
    for (int i = 0; i < 5; ++i)
        *fields[size_t(i)] = cfg.readBool(QStringLiteral("ChoiceDownLoad"), QLatin1String(kChoiceKeys[i]), i == 0);
    return c;
}

bool WriteDownloadChoices(const QString &programDir, const DownloadChoices &choices)
{
    tmk::IniFile cfg(QDir(programDir).filePath(QStringLiteral("SYSTEM.CFG")));
    DownloadChoices c = choices;
    const auto fields = choiceFields(c);
    cfg.beginUpdate();
    for (int i = 0; i < 5; ++i)
        cfg.writeBool(QStringLiteral("ChoiceDownLoad"), QLatin1String(kChoiceKeys[i]), *fields[size_t(i)]);
    return cfg.endUpdate();
}

namespace {

// An LF code text of 1..7 Latin-1 characters as one number, its length in the top byte, so that
// equal texts give equal keys; kNoKey for the other texts.
constexpr quint64 kNoKey = ~quint64(0);
quint64 lfKey(const QString &text)
{
    const qsizetype n = text.size();
    if (n < 1 || n > 7)
        return kNoKey;
    quint64 key = quint64(n) << 56;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0xFF)
            return kNoKey;
        key |= quint64(c) << (8 * i);
    }
    return key;
}

// The key of a row's LF code text (0: no code, as empty and "0" are).
quint64 lfKeyOfRow(const PluSheet &sheet, int row)
{
    const QString &t = sheet.cell(ColLfCode, row);
    return t.isEmpty() || t == QLatin1String("0") ? 0 : lfKey(t);
}

// For each row 1..20000, the first other row holding its LF code text (0 for none), from the
// rows' keys.
std::vector<int> otherRowsOfLfCodes(const PluSheet &sheet, const std::vector<quint64> &keys)
{
    // The first row of each key in a table of open addressing; the other texts in a hash.
    constexpr int kBits = 15;   // room for the 20000 rows' codes, at most 61 % full
    std::vector<quint64> slotKey(size_t(1) << kBits, 0);
    std::vector<int> slotRow(size_t(1) << kBits, 0);
    QHash<QStringView, int> longTexts;
    std::vector<int> other(size_t(SheetRowCount) + 1, 0);
    for (int row = 1; row <= SheetRowCount; ++row) {
        const quint64 key = keys[size_t(row)];
        if (!key)
            continue;
        int *firstRow = nullptr;
        if (key == kNoKey) {
            firstRow = &longTexts[QStringView(sheet.cell(ColLfCode, row))];
        } else {
            size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
            while (slotKey[slot] && slotKey[slot] != key)
                slot = (slot + 1) & ((size_t(1) << kBits) - 1);
            slotKey[slot] = key;
            firstRow = &slotRow[slot];
        }
        if (!*firstRow) {
            *firstRow = row;
            continue;
        }
        other[size_t(row)] = *firstRow;
        if (!other[size_t(*firstRow)])
            other[size_t(*firstRow)] = row;
    }
    return other;
}

} // namespace

QList<RowProblem> ValidateSheetRows(const PluSheet &sheet, ValidationContext context)
{
    // Each row's first failing column, checked on several threads without the LF code duplicate
    // test; a duplicate, found after all rows' LF codes are known, fails the LF code column
    // unless a column before it failed. The messages are then made in row order on this thread
    // (the outcome of a check does not depend on the texts). A hotkey function lookup of the
    // caller is kept on this thread.
    const int count = sheet.pluCount();
    std::vector<quint64> keys(size_t(SheetRowCount) + 1, 0);
    std::vector<int> failedColumn(size_t(count) + 1, 0);
    const std::vector<int> noDuplicates;
    ValidationContext quiet = context;
    quiet.language = nullptr;
    quiet.lfOther = &noDuplicates;
    const auto checkRows = [&](int begin, int end) {
        for (int row = begin + 1; row <= std::min(end, count); ++row)
            for (int col = ColHotkey; col <= ColRebate; ++col)
                if (!CheckCell(sheet, col, row, quiet).ok) {
                    failedColumn[size_t(row)] = col;
                    break;
                }
    };
    const auto keyRows = [&](int begin, int end) {
        for (int row = begin + 1; row <= end; ++row)
            keys[size_t(row)] = lfKeyOfRow(sheet, row);
    };
    // A sheet as opened holds its rows as records: their texts are made first, rows spread
    // over several threads.
    if (sheet.holdsRecords())
        tmk::forEachChunk(sheet.storedRowCount(), 1000,
                          [&](int, int begin, int end) { sheet.makeRecordTexts(begin + 1, end); });
    if (sheet.holdsRecords() || context.hotkeyHasFunction) {
        // Reading the rows' LF codes in row order makes the texts of rows still held as their
        // records, so the checks after it only read the sheet.
        keyRows(0, SheetRowCount);
        if (context.hotkeyHasFunction)
            checkRows(0, count);
        else
            tmk::forEachChunk(count, 1000, [&](int, int begin, int end) { checkRows(begin, end); });
    } else {
        tmk::forEachChunk(SheetRowCount, 1000, [&](int, int begin, int end) {
            keyRows(begin, end);
            checkRows(begin, end);
        });
    }
    const std::vector<int> lfOther = otherRowsOfLfCodes(sheet, keys);
    context.lfOther = &lfOther;
    QList<RowProblem> problems;
    for (int row = 1; row <= count; ++row) {
        int col = failedColumn[size_t(row)];
        if (lfOther[size_t(row)] && (!col || col > ColLfCode))
            col = ColLfCode;
        if (!col)
            continue;
        const CellCheck k = CheckCell(sheet, col, row, context);
        problems.append({row, col, k.message.isEmpty() ? ItemdeskText("sRowTextTooLong") : k.message});
    }
    return problems;
}

QString describeRowProblems(const QList<RowProblem> &problems, int shown)
{
    QStringList lines;
    for (const RowProblem &p : problems.mid(0, shown))
        lines << ItemdeskText("sRowColumnProblem", {p.row, p.col, p.message});
    if (problems.size() > shown)
        lines << ItemdeskText("sMoreRowProblems", {int(problems.size() - shown)});
    return lines.join(u'\n');
}

void InstallUploadedSheet(PluSheet &window, PluSheet &uploaded)
{
    uploaded.setFileName(QString());
    PluSheet old = std::move(window);
    window = std::move(uploaded);
    // The old rows and texts are freed off the window's thread: nothing points into them any more
    // (the window and its model hold the sheet object, which now holds the new rows).
    tmk::freeAside(std::move(old));
}

TransferRuns::TransferRuns(Env env)
    : m_env(std::move(env)),
      m_images(DownloadImages::Env{m_env.programDir, m_env.settings, m_env.sheet, m_env.fonts, m_env.customHotkeys})
{
    if (m_env.ui) {
        m_closingUi = std::make_unique<ClosingUi>(*this, m_env.ui);
        m_env.ui = m_closingUi.get();
    }
}

void TransferRuns::ClosingUi::error(const QString &text)
{
    m_runs.report();
    m_window->error(text);
}

void TransferRuns::ClosingUi::inform(const QString &text)
{
    m_runs.report();
    m_window->inform(text);
}

QString TransferRuns::LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }

ScaleLink TransferRuns::link()
{
    ScaleLink::Env env{m_env.programDir, m_env.settings, m_env.language, m_env.comm, m_env.ui,
                       m_env.description, int(m_env.fonts->codeTable().size()), {}};
    env.identified = [this](const QString &family) { followIdentifiedType(family); };
    return ScaleLink(env);
}

void TransferRuns::followIdentifiedType(const QString &family)
{
    if (family.isEmpty() || family == m_env.sheet->rules().scaleType)
        return;
    SheetRules rules = m_env.sheet->rules();
    rules.scaleType = family;
    m_env.sheet->setRules(rules);
    if (m_env.scaleIdentified)
        m_env.scaleIdentified(family);
}

QByteArray TransferRuns::readBlock(int block, quint8 memory)
{
    return readBack(*m_env.comm, [&] { return tmk::req::readBlock(*m_env.comm, quint16(block), memory); });
}

bool TransferRuns::chooseLink(tmk::LinkTarget &choice)
{
    const QString address = m_env.defaultAddress ? m_env.defaultAddress() : QString();
    return m_env.linkDialog && m_env.linkDialog(address, choice);
}

int TransferRuns::messageArea() const
{
    return m_env.description->memoryType == 2 ? 816 : m_env.settings->messageBase;
}

bool TransferRuns::rowsFitIdentified(ScaleLink &l, const QString &typeBefore)
{
    if (!m_env.validateRows || m_env.sheet->rules().scaleType == typeBefore)
        return true;
    const QList<RowProblem> problems = m_env.validateRows();
    if (problems.isEmpty())
        return true;
    l.refuse(describeRowProblems(problems));
    return false;
}

bool TransferRuns::areasFit(ScaleLink &l)
{
    const QString overlap = tmk::ScaleMemoryMapOverlap(ScaleAreaPlanFor(*m_env.settings, *m_env.description));
    if (overlap.isEmpty())
        return true;
    l.refuse(overlap);
    return false;
}

void TransferRuns::report()
{
    m_warnings += m_images.takeWarnings();
    if (!m_warnings.isEmpty() && m_env.warn)
        m_env.warn(m_warnings);
    m_warnings.clear();
}

// Every row is checked before anything is packed: rows that fail stop the download, all of
// them told in one list.
bool TransferRuns::validate()
{
    if (!m_env.validateRows)
        return true;
    const QList<RowProblem> problems = m_env.validateRows();
    if (problems.isEmpty())
        return true;
    m_warnings << describeRowProblems(problems);
    report();
    return false;
}

bool TransferRuns::sideFilesRead(bool schedule)
{
    QStringList unread;
    for (const QString &file : std::as_const(m_env.sheet->unreadSideFiles)) {
        const QString ext = QFileInfo(file).suffix().toUpper();
        if (schedule || ext == QLatin1String("MSG") || ext == QLatin1String("INFO") || ext == QLatin1String("REB"))
            unread << ItemdeskText("sSideFileNotRead", {QDir::toNativeSeparators(file)});
    }
    if (unread.isEmpty())
        return true;
    m_warnings << unread;
    report();
    return false;
}

bool TransferRuns::buildImages(ScaleLink &l, bool update)
{
    m_images.description = *m_env.description;
    m_images.updateInProgress = m_updateInProgress;
    if (m_images.BuildDownloadFiles(update))
        return true;
    l.failCommunicate(m_images.problems().join(u'\n'));
    return false;
}

bool TransferRuns::takesUserGlyphs() const
{
    const ItemdeskSettings &s = *m_env.settings;
    return s.languageCode == QLatin1String("CHINESE") && !s.isFullCode && m_env.description->memoryType != 2;
}

bool TransferRuns::takeOverScaleUserFont(ScaleLink &l)
{
    m_env.fonts->clearScaleGlyphs();
    l.setUserFontFirstBlock(0);
    if (!takesUserGlyphs())
        return true;
    const ScaleDescription &d = *m_env.description;
    const ItemdeskSettings &s = *m_env.settings;
    const bool small = d.memoryType == 0;
    m_env.ui->status(LangStr("sReceiveUserIndex") + QStringLiteral("..."));
    const auto codes = tmk::FontCodeMap::readUserIndex([&](quint16 block) { return readBlock(block, tmk::req::Rom); },
                                                       small ? s.index24 : s.index24Ext,
                                                       ScaleFontCodes::userCapacity(d.memoryType));
    if (!codes) {
        l.fail("sReceiveUserIndex", m_env.comm->lastStatus());
        return false;
    }
    // The next glyph's cell starts where the scale's last one ends (with the filler after every
    // 910th): the file starts with what the scale's block holds before it.
    const int offset = int(tmk::FontCodeMap::userCellOffset(int(codes->size())));
    QByteArray partial;
    if (offset % 256 != 0) {
        const QByteArray block = readBlock((small ? s.font24 : s.font24Ext) + offset / 256, tmk::req::Rom);
        if (block.size() < 256) {
            l.fail("sReceiveUserIndex", m_env.comm->lastStatus());
            return false;
        }
        partial = block.left(offset % 256);
    }
    m_env.fonts->setScaleGlyphs(*codes, partial);
    l.setUserFontFirstBlock(offset / 256);
    return true;
}

bool TransferRuns::sendNewUserGlyphs(ScaleLink &l)
{
    if (!takesUserGlyphs() || m_env.fonts->userGlyphCount() <= m_env.fonts->scaleGlyphCount())
        return true;
    return sendOrFail(l, KindUserFont, -1) && sendOrFail(l, KindUserIndex, -1);
}

bool TransferRuns::sendOrFail(ScaleLink &l, int kind, int skipMode, bool required)
{
    if (l.SendFileBlocks(kind, skipMode, required))
        return true;
    l.failCommunicate(l.lastProblem());
    return false;
}

bool TransferRuns::DownloadRebateTable(ScaleLink &l)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    // The start of the table has no read: it counts on its acknowledgement. Each block of the
    // table is read back (memory 83h) and sent again while it differs.
    tmk::confirm::BlockRules rules;
    rules.pluTable = m_env.description->memoryType == 2;
    tmk::confirm::Confirmer confirmer(c, tmk::confirm::blockRule(rules));
    quint8 record[tmk::wire::kRecordSize];
    const quint8 none[tmk::wire::kDataSize] = {};
    tmk::wire::BuildRecord(record, 177, 0, none);
    if (!confirmer.send(record)) {
        l.fail("sConnect", c.lastStatus());
        return false;
    }
    const QByteArray stream = m_env.sheet->rebates.dates.BuildScaleTable();
    const int blocks = int((stream.size() + 255) / 256);
    m_env.ui->setTotal(blocks);
    m_env.ui->status(LangStr("sDownload") + QStringLiteral(" Rebate"));
    for (int b = 0; b < blocks; ++b) {
        m_env.ui->setCurrent(b);
        const QByteArray data = stream.mid(256 * b, 256).leftJustified(256, '\0', true);
        tmk::wire::BuildRecord(record, 176, quint16(b), reinterpret_cast<const quint8 *>(data.constData()));
        if (!confirmer.send(record)) {
            l.fail("sDownload", c.lastStatus());
            return false;
        }
    }
    return true;
}

bool TransferRuns::DownloadPLU()
{
    m_images.useMessage2 = ReadUseMessage2(m_env.programDir);
    tmk::LinkTarget choice;
    DownloadChoices choices;
    if (!chooseLink(choice) || !m_env.selectDownload || !m_env.selectDownload(choices))
        return false;
    m_env.sheet->UpdatePluCount();
    // A sheet without a PLU row would only empty the scale's PLU table: nothing is sent (the
    // scale is not even called) and the user is told why.
    if (choices.plu && m_env.sheet->pluCount() == 0) {
        m_warnings << ItemdeskText("sSheetHoldsNoPlu");
        report();
        return false;
    }
    if (!validate() || !sideFilesRead(choices.schedule))
        return false;
    // The nutrition is checked with the rows: a row that cannot be sent stops the download
    // before the scale is touched.
    NutritionToSend nutrition;
    if (choices.nutrition) {
        QString refusal;
        if (!gatherNutrition(nutrition, refusal)) {
            m_warnings << refusal;
            report();
            return false;
        }
    }
    const QString typeBefore = m_env.sheet->rules().scaleType;
    ScaleLink l = link();
    if (!l.open(choice) || !rowsFitIdentified(l, typeBefore) || !areasFit(l) || !l.accountCheck())
        return false;
    const ScaleDescription &d = *m_env.description;
    // So is a date rebate in use that the scale's table cannot hold.
    if (choices.schedule && d.newRebateTable) {
        const QStringList refused = m_env.sheet->rebates.dates.RefusedEntries();
        if (!refused.isEmpty()) {
            l.fail("sDownload", refused.join(u'\n'));
            return false;
        }
    }
    // The user font is built afresh from glyph 0 only when every name, message and shop text goes
    // with it; otherwise the new glyphs follow the scale's own, which the texts left there name.
    if (tmk::FontCodeMap::userFontFromZero({choices.plu, choices.info, choices.info})) {
        m_env.fonts->clearScaleGlyphs();
        l.setUserFontFirstBlock(0);
    } else if (!takeOverScaleUserFont(l)) {
        return false;
    }
    if (!buildImages(l, false))
        return false;
    if (d.messageModel == 4 && !sendOrFail(l, KindMapped, -1))
        return false;
    if (choices.plu) {
        m_env.ui->status(LangStr("sClear"));
        // The scale takes long to erase: the reply wait is twice the retry interval meanwhile.
        bool ok = l.ClearPluAreas(2);
        // A clear the network delivers again later erases what is written after it: the first
        // block written into each area is read once more before the run ends.
        ok = ok && l.ClearScaleRange(messageArea(), messageArea() + 196, tmk::req::Rom, 2);
        m_warnings << l.notes();
        m_scalePlaces.remove(choice.text);
        if (!ok) {
            l.failCommunicate(l.lastProblem());
            return false;
        }
        if (!sendOrFail(l, KindPlu, -1))
            return false;
        m_scalePlaces.insert(choice.text, l.places());
    }
    if (choices.info && !sendOrFail(l, KindMessage, 2))
        return false;
    if (choices.hotkey) {
        if (!m_images.WriteHotkeyFile()) {
            l.failCommunicate(m_images.problems().join(u'\n'));
            return false;
        }
        if (!sendOrFail(l, KindHotkey, -1))
            return false;
    }
    if (choices.schedule) {
        // A rebate table that did not reach the scale ends the run with its error.
        if (d.newRebateTable && !DownloadRebateTable(l))
            return false;
        if (!sendOrFail(l, KindSchedule, -1))
            return false;
    }
    if (m_env.settings->languageCode == QLatin1String("CHINESE")
        && (!sendOrFail(l, KindUserFont, -1, false) || !sendOrFail(l, KindUserIndex, -1, false)))
        return false;
    if (d.familyCode != QLatin1String("KT") && d.familyCode != QLatin1String("KN")
        && (!sendOrFail(l, KindOtherHex, -1, false) || !sendOrFail(l, KindOtherFnt, -1, false)))
        return false;
    if (!l.clearedAreasHeld()) {
        l.failCommunicate(l.lastProblem());
        report();
        return false;
    }
    if (choices.nutrition) {
        // The nutrition goes over a connection of its own: the scale is let go (its answer is not
        // waited for: the connect that follows shows whether the scale is there) and, after a
        // pause, connected again.
        tmk::TScaleBusComm &c = *m_env.comm;
        m_env.ui->status(LangStr("sDisconnect") + QStringLiteral("..."));
        c.DisconnectScale(quint32(choice.serialNumber));
        tmk::closeScale(c, choice, tmk::Disconnect::None);
        m_env.ui->pump();
        QThread::msleep(500);
        m_env.ui->pump();
        if (!DownloadNutrition(choice, nutrition))
            return false;
        m_env.ui->close();
        m_env.ui->inform(LangStr("sCommunicateOK"));
        report();
        return true;
    }
    const bool ok = l.epilogue();
    report();
    return ok;
}

bool TransferRuns::UpdatePLU()
{
    m_images.useMessage2 = ReadUseMessage2(m_env.programDir);
    m_updateInProgress = true;
    const auto done = [this](bool ok) {
        // Only an update that ended well is over: after a failed one the flag stays, and the next
        // run takes up its other-font list again.
        if (ok)
            m_updateInProgress = false;
        report();
        return ok;
    };
    tmk::LinkTarget choice;
    if (!chooseLink(choice))
        return done(false);
    m_env.sheet->UpdatePluCount();
    if (!validate() || !sideFilesRead(false))
        return done(false);
    const QString typeBefore = m_env.sheet->rules().scaleType;
    ScaleLink l = link();
    if (!l.open(choice) || !rowsFitIdentified(l, typeBefore) || !areasFit(l) || !l.accountCheck())
        return done(false);
    const ScaleDescription &d = *m_env.description;
    m_images.scaleMessageMap.clear();
    if (d.messageModel == 4)
        for (int i = 0; i < MappedBlocks; ++i) {
            const QByteArray b = readBack(*m_env.comm, [&] { return tmk::req::readRecord(*m_env.comm, 120, quint16(i), byte(i)); });
            if (b.isEmpty())
                break;
            m_images.scaleMessageMap += b;
        }
    // The names and messages of the update take their user glyphs after the scale's own.
    if (!takeOverScaleUserFont(l))
        return done(false);
    if (!buildImages(l, true))
        return done(false);
    if (d.messageModel == 4 && !sendOrFail(l, KindMapped, -1))
        return done(false);
    l.setKnownPlaces(m_scalePlaces.value(choice.text));
    const bool plusSent = sendOrFail(l, KindUpdatePlu, -1);
    // What an update found adds to the places of this session's Download PLU to the scale; on
    // its own it would pass for the whole table and have every other PLU taken for new.
    if (const auto known = m_scalePlaces.find(choice.text); known != m_scalePlaces.end())
        known->insert(l.places());
    if (!plusSent || !sendOrFail(l, KindMessage, 2) || !sendNewUserGlyphs(l))
        return done(false);
    if (d.familyCode != QLatin1String("KT")
        && (!sendOrFail(l, KindOtherHex, -1, false) || !sendOrFail(l, KindOtherFnt, -1, false)))
        return done(false);
    return done(l.epilogue());
}

bool TransferRuns::UploadRebateTable(ScaleLink &l, QByteArray &stream)
{
    stream.clear();
    const int size = int(m_env.sheet->rebates.dates.BuildScaleTable().size());
    const int blocks = (size + 255) / 256;
    m_env.ui->status(LangStr("sReceiveUserIndex") + QStringLiteral(" Rebate"));
    for (int i = 0; i < blocks; ++i) {
        const QByteArray b = readBlock(i, tmk::req::RebateTable);
        if (b.isEmpty())
            return false;
        stream += b;
    }
    return true;
}

QByteArray TransferRuns::ReadLongMessage(ScaleLink &l, DownloadImages &reader, int firstBlock, bool *failed)
{
    *failed = false;
    QByteArray first = readBack(*m_env.comm, [&] { return tmk::req::readRecord(*m_env.comm, 122, quint16(firstBlock)); });
    if (first.isEmpty()) {
        *failed = true;
        return {};
    }
    if (quint8(first[0]) == 0xFF)
        return {};
    const int length = tmk::wire::longMessageLength(first);
    QByteArray blocks = first;
    for (int k = 1; k < tmk::wire::longMessageBlockCount(std::min(length, tmk::wire::kLongMessageMax)); ++k) {
        const QByteArray b = readBack(*m_env.comm, [&] { return tmk::req::readRecord(*m_env.comm, 122, quint16(firstBlock + k)); });
        if (b.isEmpty()) {
            *failed = true;
            return {};
        }
        blocks += b.leftJustified(256, '\0', true);
    }
    const QByteArray text = tmk::wire::longMessageText(blocks);
    return tmk::rtl::trim(reader.fromScaleCodes(text));
}

bool TransferRuns::readMessages(ScaleLink &l, PluSheet &sheet, DownloadImages &reader, int area, bool mapShown)
{
    const ScaleDescription &d = *m_env.description;
    const int m = d.messageCapacity();
    const int step = m / 100 < 100 ? 10 : m / 100;
    m_env.ui->setTotal(m / std::max(step, 1));
    m_env.ui->status(LangStr("sReceiveMessage") + QStringLiteral("..."));
    const bool numbered = d.messageModel == 1 || d.messageModel == 2 || d.messageModel == 4;
    for (int i = 0; i < m; ++i) {
        if (i % step == 0) {
            m_env.ui->setCurrent(i / step);
            m_env.ui->pump();
        }
        if (mapShown && !IsMapBitSet(m_messageMap, i, false, d.memoryType))
            continue;
        QByteArray text;
        if (numbered) {
            const QByteArray b = readBack(*m_env.comm, [&] { return tmk::req::readRecord(*m_env.comm, 114, quint16(i)); });
            if (b.isEmpty())
                return false;
            if (tmk::wire::isLongMessagePointer(b)) {
                bool failed = false;
                text = ReadLongMessage(l, reader, tmk::wire::longMessageFirstBlock(b), &failed);
                if (failed) {
                    // That message is left out; the upload goes on.
                    m_warnings << LangStr("sReceiveMessage") + QStringLiteral("...") + LangStr("sError")
                                      + QStringLiteral(" (message %1)").arg(i + 1);
                    continue;
                }
            } else {
                text = reader.ReadTextBlock(b);
            }
        } else {
            const QByteArray b = readBlock(area + i, tmk::req::Rom);
            if (b.isEmpty())
                return false;
            text = reader.ReadTextBlock(b);
        }
        if (text.isEmpty() || i >= SheetRowCount)
            continue;
        while (sheet.messages.size() <= i)
            sheet.messages << QString();
        sheet.messages[i] = sheetText(text);
    }
    return true;
}

QString SaleTotalLine(const QString &caption, const QString &sum)
{
    return caption + QStringLiteral(": ") + sum;
}

bool TransferRuns::UploadPLU()
{
    m_uploadCompleted = false;
    m_saleTotal.clear();
    if (m_env.sheet->modified() && m_env.saveChangesFirst && !m_env.saveChangesFirst())
        return false;
    m_images.useMessage2 = ReadUseMessage2(m_env.programDir);
    tmk::LinkTarget choice;
    if (!chooseLink(choice))
        return false;
    // The scale's data goes into a new sheet, which replaces the window's only when the whole
    // upload came: a failed upload leaves the sheet as it was.
    PluSheet sheet(m_env.sheet->rules());
    // The package names in the window's language: rows the scale holds nothing for show them.
    for (int i = 0; i < m_env.sheet->packageTexts().size(); ++i)
        sheet.setPackageText(i, m_env.sheet->packageTexts().at(i));
    sheet.InitStringGrid();
    DownloadImages reader(DownloadImages::Env{m_env.programDir, m_env.settings, &sheet, m_env.fonts, m_env.customHotkeys});
    reader.useMessage2 = m_images.useMessage2;
    ScaleLink l = link();
    if (!l.open(choice))
        return false;
    // The rows come in under the rules of the scale they come from.
    if (sheet.rules().scaleType != m_env.sheet->rules().scaleType)
        sheet.setRules(m_env.sheet->rules());
    const ScaleDescription &d = *m_env.description;
    reader.description = d;
    const ItemdeskSettings &s = *m_env.settings;
    tmk::TScaleBusComm &c = *m_env.comm;
    TransferUi &ui = *m_env.ui;

    if (s.languageCode == QLatin1String("CHINESE")) {
        ui.status(LangStr("sReceiveUserIndex") + QStringLiteral("..."));
        // The scale's user characters up to the first unused entry (0000h or FFFFh): a code
        // past them reads as two blanks, not as the NUL or FFh bytes of the unused entry.
        m_env.fonts->uploadedUserCodes.clear();
        const auto codes = tmk::FontCodeMap::readUserIndex(
            [&](quint16 block) { return readBlock(block, tmk::req::Rom); }, d.memoryType == 0 ? s.index24 : s.index24Ext,
            ScaleFontCodes::userCapacity(d.memoryType));
        if (!codes) {
            l.fail("sReceiveUserIndex", c.lastStatus());
            return false;
        }
        m_env.fonts->uploadedUserCodes = *codes;
    }

    ui.status(LangStr("sReceiveDataMap") + QStringLiteral("..."));
    // The maps choose the PLU blocks and messages read. A scale that acknowledges the reads of
    // its usage maps instead of answering them (known from an earlier run, or now) has every
    // PLU block and message number read: those that hold nothing give the rows and messages
    // a map would have left out.
    m_pluMap.clear();
    m_messageMap.clear();
    bool mapsShown = !c.usageMapsUnshown();
    const auto unshown = [&] {
        if (!mapsShown || c.lastResult() != tmk::rcAck)
            return false;
        mapsShown = false;
        c.noteUsageMapsUnshown();
        return true;
    };
    const int interval = c.retryInterval();
    c.setRetryInterval(5000);
    bool ok = true;
    if (mapsShown) {
        m_pluMap = readBack(*m_env.comm, [&] { return tmk::req::readSub(c, tmk::req::PluMap); });
        ok = !m_pluMap.isEmpty() || unshown();
    }
    const bool pluMapShown = mapsShown;
    const int mapBlocks = d.messageModel == 2 ? 10 : d.messageModel == 4 ? (d.mapLimit + 2047) / 2048 : 1;
    for (int i = 0; ok && mapsShown && i < mapBlocks; ++i) {
        const QByteArray b = d.messageModel == 4 ? readBack(*m_env.comm, [&] { return tmk::req::readRecord(*m_env.comm, 120, quint16(i), byte(i)); }) : readBack(*m_env.comm, [&] { return tmk::req::readSub(*m_env.comm, tmk::req::MessageMap, byte(i)); });
        ok = !b.isEmpty() || unshown();
        m_messageMap += b;
    }
    c.setRetryInterval(interval);
    if (!ok) {
        l.fail("sReceiveDataMap", c.lastStatus());
        return false;
    }
    if (!mapsShown) {
        m_messageMap.clear();
        m_warnings << LangStr("sUploadWithoutMaps");
    }

    if (d.newRebateTable) {
        QByteArray stream;
        if (!UploadRebateTable(l, stream)) {
            l.fail("sReceiveDataMap", c.lastStatus());
            return false;
        }
        // The date rebates as the scale holds them also go to Rabate.txt in the program folder,
        // whether the table read or not (then the entries are the reset ones).
        const bool read = sheet.rebates.dates.ReadScaleTable(stream);
        QString error;
        if (!sheet.rebates.dates.SaveToFile(tmk::files::findNoCase(m_env.programDir, QStringLiteral("Rabate.txt")), &error))
            m_warnings << error;
        if (!read) {
            l.fail("sReceiveDataMap", c.lastStatus());
            return false;
        }
    }

    if (!readMessages(l, sheet, reader, messageArea(), mapsShown)) {
        l.fail("sReceiveMessage", c.lastStatus());
        return false;
    }
    sheet.noteMessageLines();   // a long message of the scale keeps all its lines in the editor

    ui.status(LangStr("sReceiveInfo") + QStringLiteral("..."));
    ui.setTotal(3);
    const int infoOffsets[4] = {197, 198, 199, 203};
    for (int k = 0; k < 4; ++k) {
        const QByteArray b = readBlock(messageArea() + infoOffsets[k], tmk::req::Rom);
        if (b.isEmpty()) {
            l.fail("sReceiveInfo", c.lastStatus());
            return false;
        }
        sheet.infoTexts[size_t(k)] = sheetText(reader.ReadTextBlock(b));
    }

    ui.status(LangStr("sReceivePlu") + QStringLiteral("..."));
    const int blocks = d.memoryType == 2 ? 5120 : d.memoryType == 1 ? 1280 : 256;
    ui.setTotal(blocks / 16);
    int count = 0;
    DownloadImages::UploadedRows rows;
    rows.reserve(std::min(4 * blocks, SheetRowCount));
    std::vector<std::pair<int, QByteArray>> received;
    received.reserve(size_t(blocks));
    for (int i = 0; i < blocks; ++i) {
        if (i % 16 == 0) {
            ui.setCurrent(i / 16);
            ui.pump();
        }
        bool used = d.memoryType == 2 || !pluMapShown;
        for (int n = 4 * i; n < 4 * i + 4 && !used; ++n)
            used = IsMapBitSet(m_pluMap, n, true, d.memoryType);
        if (!used)
            continue;
        const QByteArray b = d.memoryType == 2 ? readBlock(i, tmk::req::PluTable)
                                               : readBlock(i < 256 ? s.pluBase + i : s.pluBaseExt + i - 256, tmk::req::Rom);
        if (b.isEmpty()) {
            l.fail("sReceivePlu", c.lastStatus());
            return false;
        }
        // Without the map, a block that holds no PLU is one the map would show free: passed
        // over, not the end of the table.
        if (d.memoryType != 2 && !pluMapShown && tmk::confirm::holdsNoPlu(b))
            continue;
        // An answer whose first data byte is FFh (a blank first slot) ends the table. When the
        // usage map lists PLUs from there on, the run says how many were not read.
        if (quint8(b.at(0)) == 0xFF) {
            if (d.memoryType != 2 && pluMapShown) {
                int listed = 0;
                for (int n = 4 * i; n < 4 * blocks; ++n)
                    listed += IsMapBitSet(m_pluMap, n, true, d.memoryType) ? 1 : 0;
                if (listed)
                    m_warnings << QStringLiteral("The scale's PLU table ends at PLU %1 (a blank record), but its usage map "
                                                 "lists %2 PLU(s) from there on; they were not read.")
                                      .arg(4 * i + 1)
                                      .arg(listed);
            }
            break;
        }
        // The count follows the rows that came (a 5120-PLU scale's map has one bit for four).
        received.emplace_back(i, b);
    }
    // The blocks are read into rows once they have all come, on several threads.
    count = reader.ReadPluBlocks(received, rows);
    received.clear();
    reader.installUploadedRows(std::move(rows));
    sheet.setPluCount(std::min(count, SheetRowCount));

    if (d.memoryType != 2) {
        ui.status(LangStr("sReceiveAccount"));
        ui.setTotal(16);
        qint64 sum = 0;
        for (int cb = 0; cb < 16; ++cb) {
            ui.setCurrent(cb);
            const QByteArray b = readBlock(s.accountBase + cb, tmk::req::Ram);
            if (b.isEmpty()) {
                l.fail("sReceiveAccount", c.lastStatus());
                return false;
            }
            for (int k = 0; k < 64; ++k) {
                const quint8 *t = reinterpret_cast<const quint8 *>(b.constData()) + 4 * k;
                quint32 v = t[0] | t[1] << 8 | t[2] << 16 | quint32(t[3]) << 24;
                if (v == 0xFFFFFFFFu)
                    v = 0;   // a cleared total
                const int row = 64 * cb + k + 1;
                if (row > sheet.pluCount())
                    continue;
                sheet.setCell(ColTotal, row, formatScaledPrice(v, s.priceDecimals));
                sum += v;
            }
        }
        m_saleTotal = formatScaledPrice(sum, s.priceDecimals);
    }

    ui.status(LangStr("sReceiveHotkey"));
    QList<QPair<int, qint64>> customRows;
    const QList<int> keyBlocks = d.memoryType == 2 ? QList<int>{1016, 1017, 1018} : QList<int>{509, 253};
    QByteArray keyStream;
    for (int b = 0; b < keyBlocks.size(); ++b) {
        const QByteArray block = readBlock(keyBlocks[b], tmk::req::Rom);
        if (block.isEmpty()) {
            l.fail("sReceiveHotkey", c.lastStatus());
            return false;
        }
        if (d.memoryType == 2) {
            // The stream: keys 1..84, 4 bytes, keys 85..168, 4 bytes, keys 169..224.
            keyStream += block;
            if (b == 2) {
                reader.ReadHotkeyBlock(keyStream.mid(0, 252), 0, customRows);
                reader.ReadHotkeyBlock(keyStream.mid(256, 252), 1, customRows);
                reader.ReadHotkeyBlock(keyStream.mid(512, 168), 2, customRows);
            }
        } else {
            reader.ReadHotkeyBlock(block, b, customRows);
        }
    }

    ui.status(LangStr("sReceiveRebateSchesule"));
    const QByteArray schedule = readBlock(254, d.memoryType == 2 ? tmk::req::Schedule : tmk::req::Rom);
    if (schedule.isEmpty()) {
        l.fail("sReceiveRebateSchesule", c.lastStatus());
        return false;
    }
    sheet.rebates.period.ReadRebateSchedule(schedule);

    ui.status(LangStr("sDisconnect") + QStringLiteral("..."));
    const bool letGo = l.disconnect();
    const QString disconnectStatus = c.lastStatus();
    // Complete: every block was read, so the new sheet and the scale's custom keys take the
    // place of the old ones even when the disconnect was not acknowledged (the scale may then
    // not have been let go, which the error path tells).
    sheet.setModified(true);
    if (sheet.rules().customHotkeys && m_env.replaceCustomHotkeys) {
        QString error;
        if (!m_env.replaceCustomHotkeys(customRows, &error))
            m_warnings << error;
    }
    if (m_env.installSheet)
        m_env.installSheet(sheet);
    else
        InstallUploadedSheet(*m_env.sheet, sheet);
    m_uploadCompleted = true;
    m_warnings += reader.warnings();
    if (!letGo) {
        l.fail("sDisconnect", LangStr("sUploadReadDisconnectUnanswered") + u'\n' + disconnectStatus);
        return false;
    }
    ui.close();
    ui.inform(m_saleTotal.isEmpty() ? LangStr("sCommunicateOK")
                                    : LangStr("sCommunicateOK") + u'\n' + SaleTotalLine(LangStr("sPluFieldTitle19"), m_saleTotal));
    report();
    return true;
}

bool TransferRuns::ClearAccount()
{
    tmk::LinkTarget choice;
    if (!chooseLink(choice))
        return false;
    ScaleLink l = link();
    if (!l.open(choice, false))
        return false;
    m_env.ui->status(LangStr("sClearAccount") + QStringLiteral("..."));
    const int base = m_env.settings->accountBase;
    if (!l.ClearScaleRange(base, base + 15, tmk::req::Ram)) {
        l.fail("sClearAccount", l.lastProblem());
        return false;
    }
    return l.epilogue();
}

bool TransferRuns::DownloadMessages()
{
    tmk::LinkTarget choice;
    if (!chooseLink(choice) || !sideFilesRead(false))
        return false;
    ScaleLink l = link();
    if (!l.open(choice) || !areasFit(l) || !l.accountCheck())
        return false;
    // The image first (with the user font its texts need), then the clear: a failed build
    // leaves the scale's messages as they were. The texts' new user glyphs come after the ones
    // the scale holds for its PLU names, which keep theirs.
    if (!takeOverScaleUserFont(l))
        return false;
    m_images.description = *m_env.description;
    m_env.fonts->beginBuild();
    if (!m_images.BuildMessageFile()) {
        l.failCommunicate(m_images.problems().join(u'\n'));
        return false;
    }
    // The user font and its index are rebuilt for every send: each is written whole (a short
    // write or a full disk is told and nothing is sent), or removed when the texts need none (a
    // link is removed, not the file it names).
    const bool userFont = m_env.fonts->userGlyphCount() > m_env.fonts->scaleGlyphCount();
    const std::pair<const char *, QByteArray> fontFiles[] = {{"USER.FNT", m_env.fonts->userFont()},
                                                             {"User.Idx", m_env.fonts->userIndex()}};
    for (const auto &[name, bytes] : fontFiles) {
        const QString path = m_images.path(name);
        QString target, error;
        bool written = tmk::files::checkWritable(path, &target, &error);
        if (written && userFont) {
            written = tmk::files::writeRebuiltFile(path, bytes, &error);
        } else if (written && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path)) {
            written = false;
            error = QStringLiteral("%1: it cannot be removed.").arg(QDir::toNativeSeparators(path));
        }
        if (!written) {
            l.failCommunicate(error);
            return false;
        }
    }
    m_env.ui->status(LangStr("sClear"));
    const bool cleared = l.ClearScaleRange(messageArea(), messageArea() + 196, tmk::req::Rom, 2);
    m_warnings << l.notes();
    if (!cleared) {
        l.failCommunicate(l.lastProblem());
        return false;
    }
    if (!sendOrFail(l, KindMessage, 2) || !sendOrFail(l, KindUserFont, -1, false) || !sendOrFail(l, KindUserIndex, -1, false))
        return false;
    if (!l.clearedAreasHeld()) {
        l.failCommunicate(l.lastProblem());
        report();
        return false;
    }
    const bool ok = l.epilogue();
    report();
    return ok;
}

bool TransferRuns::DownloadHotkeys(const QStringList &list)
{
    tmk::LinkTarget choice;
    if (!chooseLink(choice))
        return false;
    ScaleLink l = link();
    if (!l.open(choice) || !areasFit(l))
        return false;
    m_images.description = *m_env.description;
    if (!m_images.WriteHotkeyFileFromList(list)) {
        l.failCommunicate(m_images.problems().join(u'\n'));
        return false;
    }
    if (!sendOrFail(l, KindHotkey, -1))
        return false;
    return l.epilogue();
}

bool TransferRuns::gatherNutrition(NutritionToSend &out, QString &refusal)
{
    out = {};
    const QString sheetFile = m_env.sheet->fileName();
    const QString setFile = NutritionSetFileToRead(m_env.programDir, sheetFile);
    const QString valueFile = LfcodeNutritionFileToRead(m_env.programDir, sheetFile);
    if (sheetFile.isEmpty() || !QFile::exists(setFile) || !QFile::exists(valueFile)) {
        // A sheet without nutrition tables sends none. Rows that say they have nutrition then
        // stop the download before anything is sent; otherwise the run says none went.
        const PluSheet &s = *m_env.sheet;
        int first = 0, flagged = 0;
        for (int row = 1; row <= s.pluCount(); ++row)
            if (s.cell(ColNutrition, row).toInt() > 0 && ++flagged == 1)
                first = row;
        if (!flagged) {
            m_warnings << ItemdeskText("sNutritionNoTables", {});
            return true;
        }
        const QString missing =
            sheetFile.isEmpty() ? QStringLiteral("-") : QFileInfo(!QFile::exists(setFile) ? setFile : valueFile).fileName();
        refusal = LangStr("sDownloadNutridataerr") + u'\n'
                  + ItemdeskText("sNutritionTablesMissing", {first, s.cell(ColLfCode, first), flagged - 1, missing});
        return false;
    }
    out.present = true;
    QStringList problems;
    QString error;
    NutrientElementList elements;
    elements.load(setFile, problems);
    LfcodeNutritionTable values;
    if (!values.load(valueFile, problems, &error)) {
        refusal = LangStr("sDownloadNutridataerr") + u'\n' + error;
        return false;
    }
    m_warnings += problems;
    out.items = BuildNutrientList(elements);
    // The file keeps every row it holds; a row of a PLU of the sheet that the scale cannot take
    // is refused here, each named, before anything is sent.
    QStringList refused;
    const PluSheet &s = *m_env.sheet;
    for (int row = 1; row <= s.pluCount(); ++row) {
        NutritionPlu p;
        p.lfCode = s.cell(ColLfCode, row).toInt();
        p.name = s.cell(ColName, row);
        for (int i : values.rowsOf(s.cell(ColLfCode, row))) {
            const NutritionRow &r = values.rows[i];
            const QString why = NutritionRowProblem(r, out.items);
            if (!why.isEmpty())
                refused << QStringLiteral("Row %1, LF code %2, nutrient %3: %4").arg(row).arg(r.lfcode).arg(r.itemId).arg(why);
            p.rows << r;
        }
        out.plus << p;
    }
    // Codes below 1000000 go to the nutrition table as six BCD digits, larger ones as the
    // record's 24-bit number: the two forms can meet (100000 and 100000h). Two PLUs with
    // nutrition whose keys meet would share one slot.
    QHash<QByteArray, int> keys;   // key -> index in out.plus
    const int lfcodeLen = m_env.sheet->rules().lfcodeLen;
    for (int i = 0; i < out.plus.size(); ++i) {
        const NutritionPlu &p = out.plus[i];
        if (p.rows.isEmpty())
            continue;
        const QByteArray key = NutritionSlot(p, out.items, lfcodeLen).left(3);
        const auto seen = keys.constFind(key);
        if (seen != keys.constEnd() && out.plus[*seen].lfCode != p.lfCode)
            refused << ItemdeskText("sNutritionSameKey", {*seen + 1, out.plus[*seen].lfCode, i + 1, p.lfCode});
        else
            keys.insert(key, i);
    }
    if (refused.isEmpty())
        return true;
    refusal = LangStr("sDownloadNutridataerr") + u'\n' + refused.join(u'\n');
    return false;
}

bool TransferRuns::DownloadNutrition(const tmk::LinkTarget &choice, const NutritionToSend &nutrition)
{
    if (!nutrition.present)
        return true;   // a sheet without nutrition tables sends none
    m_env.ui->status(LangStr("sDownloadNutri"));
    ScaleLink l = link();
    if (!l.open(choice, false))
        return false;
    SideTableTransfer t(l);
    if (!t.SendNutrientList(nutrition.items)) {
        l.failCommunicate(LangStr("sDownloadNutrierr") + u'\n' + t.problem());
        return false;
    }
    m_env.ui->status(LangStr("sClearnutridata"));
    if (!t.ClearNutrition()) {
        l.failCommunicate(LangStr("sDownloadNutridataerr") + u'\n' + t.problem());
        return false;
    }
    m_env.ui->status(LangStr("sDownloadNutridata"));
    m_env.ui->pump();
    if (!t.SendNutritionValues(nutrition.items, nutrition.plus, m_env.sheet->rules().lfcodeLen)) {
        l.failCommunicate(LangStr("sDownloadNutridataerr") + u'\n' + t.problem());
        return false;
    }
    // The scale let go; a disconnect it does not acknowledge is told, not taken for success.
    m_env.ui->status(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!l.disconnect()) {
        l.fail("sDisconnect", m_env.comm->lastStatus());
        return false;
    }
    return true;
}

bool TransferRuns::sideTable(bool upload, const std::function<bool(SideTableTransfer &)> &body, const char *successKey)
{
    tmk::LinkTarget choice;
    if (!m_env.linkDialog || !m_env.linkDialog(QString(), choice))
        return false;
    ScaleLink l = link();
    // The scale of the link dialog, never a fixed number.
    if (!l.open(choice, false))
        return false;
    m_env.ui->status(LangStr(upload ? "sUpLoad" : "sDownload"));
    SideTableTransfer t(l);
    if (!body(t)) {
        l.failCommunicate(t.problem());
        return false;
    }
    // Success is said once the scale has let go: a disconnect that fails is told instead.
    if (!l.epilogue(false))
        return false;
    if (successKey)
        m_env.ui->inform(LangStr(successKey));
    return true;
}

bool TransferRuns::SendDepartments(const QList<Department> &departments, bool withGst)
{
    return sideTable(false, [&](SideTableTransfer &t) { return t.SendDepartments(departments, withGst); }, "sDownloadSucc");
}

bool TransferRuns::ReadDepartments(QList<Department> &departments, bool withGst)
{
    return sideTable(true, [&](SideTableTransfer &t) { return t.ReadDepartments(departments, withGst); }, nullptr);
}

bool TransferRuns::SendPackageTypes(const QByteArray &entries)
{
    return sideTable(false, [&](SideTableTransfer &t) { return t.SendPackageTypes(entries); }, "sDownloadSucc");
}

bool TransferRuns::SendNutrientList(const NutrientElementList &elements)
{
    return sideTable(false, [&](SideTableTransfer &t) { return t.SendNutrientList(BuildNutrientList(elements)); },
                     "sDownloadSucc");
}

bool TransferRuns::ReadPackageTypes(QByteArray &entries)
{
    return sideTable(true, [&](SideTableTransfer &t) { return t.ReadPackageTypes(entries); }, nullptr);
}

} // namespace itemdesk
