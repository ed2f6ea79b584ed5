#include "transfer_confirm.h"

#include "core/scale_bus_comm.h"
#include "core/scale_requests.h"

#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <climits>
#include <array>
#include <cstring>

namespace tmk::confirm {

using namespace wire;

namespace {

quint16 addressOf(const quint8 *record) { return quint16(record[1] | record[2] << 8); }

QByteArray blockRequest(quint16 block, quint8 memory)
{
    const char bytes[3] = {char(block), char(block >> 8), char(memory)};
    return QByteArray(bytes, 3);
}

constexpr quint16 kScheduleBlock = 254;
constexpr int kScheduleSections = 156;
constexpr quint8 kPackageTypesDown = 4, kPackageTypesUp = 5;
constexpr int kPackageTypeBytes = 70;

ReadBack readWith(quint8 command, quint16 address, QByteArray request = {})
{
    ReadBack rb;
    rb.command = command;
    rb.address = address;
    rb.request = std::move(request);
    return rb;
}

} // namespace

std::optional<ReadBack> blockReadBack(const quint8 *record, const BlockRules &rules)
{
    const quint8 command = record[0];
    const quint16 address = addressOf(record);
    if ((command == 2 || command == 98) && rules.clearedMessages > 0 && BlankMessages::isBlank(record)) {
        const int number = command == 98 ? int(address) : int(address) - rules.messageBase;
        if (number >= 0 && number < rules.clearedMessages)
            return std::nullopt;   // what the proven clear left there
    }
    switch (command) {
    case 0:
        if (!rules.pictures)
            return std::nullopt;
        [[fallthrough]];
    case 7: case 8:
        if (!rules.userFont)
            return std::nullopt;
        [[fallthrough]];
    case 2:
        if (rules.blankMessagesByMap && BlankMessages::isBlank(record))
            return std::nullopt;
        [[fallthrough]];
    case 3: case 4: case 5:
        return readWith(req::kCommand, req::ReadBlock, blockRequest(address, req::Rom));
    case 1:
        return readWith(req::kCommand, req::ReadBlock, blockRequest(address, rules.pluTable ? req::PluTable : req::Rom));
    case 98:
    case 115:
        if (command == 98 && rules.blankMessagesByMap && BlankMessages::isBlank(record))
            return std::nullopt;
        return readWith(114, address);
    case 121:
        return readWith(122, address);
    case 176:
        return readWith(req::kCommand, req::ReadBlock, blockRequest(address, req::RebateTable));
    case 208:
        if (address == 0 && record[kDataOffset] == kPackageTypesDown) {
            // The package types come back with sub-code 5, their 70 bytes where they went.
            ReadBack rb = readWith(208, 0, QByteArray(1, char(kPackageTypesUp)));
            rb.offset = 1;
            rb.length = kPackageTypeBytes;
            return rb;
        }
        return std::nullopt;
    case 0x91:
        return readWith(0xA1, address);
    case 0x56:
        return readWith(0x58, address);
    case 14:
    case 84:
        if (address == req::FunctionSettings) {
            // The function settings come back with 108; the scale's own clock stands in the
            // first five bytes, and what follows the 112 bytes that mean something is its own.
            ReadBack rb = readWith(108, 0, QByteArray::fromHex("6C0000"));
            rb.offset = 5;
            rb.length = 112 - 5;
            return rb;
        }
        if (command == req::kCommand && address == req::RebateSchedule) {
            // The schedule is kept as block 254; what means something in it is the ten modes of
            // five two-byte sections from byte 156.
            ReadBack rb = readWith(req::kCommand, req::ReadBlock,
                                   blockRequest(kScheduleBlock, rules.pluTable ? req::Schedule : req::Rom));
            rb.offset = kScheduleSections;
            rb.length = kDataSize - kScheduleSections;
            return rb;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

ReadBackRule blockRule(const BlockRules &rules)
{
    return [rules](const quint8 *record) { return blockReadBack(record, rules); };
}

ReadBackRule labelRule(int number, bool pairedFormats, const BlockRules &rules)
{
    return [number, pairedFormats, rules](const quint8 *record) -> std::optional<ReadBack> {
        const quint8 command = record[0];
        const quint16 address = addressOf(record);
        std::optional<ReadBack> rb;
        if (command == 9) {
            const char own[3] = {char(number), 0, char(req::LabelArea)};
            rb = readWith(req::kCommand, req::ReadBlock,
                          pairedFormats ? blockRequest(address, req::Rom) : QByteArray(own, 3));
        } else if (command == 0x90 || command == 0x55) {
            rb = readWith(command == 0x90 ? 0xA0 : 0x57, address);
        } else {
            return blockReadBack(record, rules);
        }
        if (rb && pairedFormats) {
            // Half a block each: the even label's first half below, the odd label's above. A
            // plain record is the whole shared block with the label's half in its place; an
            // extended one is the label's own block, which the scale keeps the first half of.
            rb->length = wire::kDataSize / 2;
            rb->offset = number % 2 == 1 ? wire::kDataSize / 2 : 0;
            rb->from = command == 9 ? rb->offset : 0;
        }
        return rb;
    };
}

int quietTime(const TScaleBusComm &comm)
{
    return std::clamp(comm.retryInterval() / 8, 10, 100);
}

int lateCopyHorizon(const TScaleBusComm &comm)
{
    return comm.copyHorizonMs();
}

namespace {

// The line silent for quietTime() (`outlastCopies`: for lateCopyHorizon()); false when it never
// fell silent within the bound.
bool quietLine(TScaleBusComm &comm, bool outlastCopies)
{
    if (outlastCopies) {
        const int horizon = lateCopyHorizon(comm);
        return comm.QuietLine(horizon, 3 * horizon) >= 0;
    }
    const int q = quietTime(comm);
    return comm.QuietLine(q, std::max(8 * q, 2 * comm.retryInterval())) >= 0;
}

} // namespace

// ------------------------------------------------------------------ Confirmer

Confirmer::Confirmer(TScaleBusComm &comm, ReadBackRule rule) : m_comm(comm), m_rule(std::move(rule)) {}

bool Confirmer::quiet(bool outlastCopies)
{
    return quietLine(m_comm, outlastCopies);
}

bool Confirmer::believable() const
{
    if (!m_comm.lastReadRepeated())
        return true;
    // Answers owed to earlier records can come for as long as their tries could have taken.
    const qint64 since = m_comm.msSinceStray();
    return since < 0 || since > lateCopyHorizon(m_comm);
}

void Confirmer::fail(const QString &text)
{
    m_confirmationFailed = true;
    m_comm.TellFailure(rcRefused, text);
}

bool Confirmer::readsBack(const quint8 *record, const ReadBack &rb, bool *answered)
{
    const std::optional<QByteArray> answer = req::readRecord(m_comm, rb.command, rb.address, rb.request);
    *answered = answer.has_value();
    if (!answer) {
        m_comm.TellFailure(m_comm.lastResult(), QStringLiteral("Record %1 at %2 could not be read back: %3")
                                                   .arg(record[0]).arg(addressOf(record)).arg(m_comm.lastStatus()));
        return false;
    }
    const int at = std::clamp(rb.offset, 0, kDataSize);
    const int from = std::clamp(rb.from < 0 ? rb.offset : rb.from, 0, kDataSize);
    const int n = std::clamp(rb.length, 0, kDataSize - std::max(at, from));
    return std::memcmp(answer->constData() + at, record + kDataOffset + from, size_t(n)) == 0;
}

bool Confirmer::send(const quint8 *record, int length, const std::function<void()> &whileWaiting)
{
    m_confirmationFailed = false;
    // The record is kept: the caller may build the next one into its buffer while this one
    // is on its way.
    std::array<quint8, kMaxRecordSize> copy{};
    length = std::clamp(length, 1, kMaxRecordSize);
    std::memcpy(copy.data(), record, size_t(length));
    ++m_tally.sent;
    if (!m_comm.SendRawRecord(copy.data(), length, whileWaiting))
        return false;
    const std::optional<ReadBack> rb = m_rule ? m_rule(copy.data()) : std::nullopt;
    if (!rb) {
        ++m_tally.unconfirmed;
        return true;
    }
    bool answered = false;
    const quint64 strays = m_comm.strays();
    if (readsBack(copy.data(), *rb, &answered) && believable()) {
        ++m_tally.confirmed;
        if (m_inRun && m_comm.lastReadThirdCopyOwed()) {
            if (m_provisional.isEmpty())
                m_provisionalStrays = strays;
            m_provisional.append({copy, length, *rb, m_runIndex, m_comm.lastReadRepeated()});
        }
        return recheckProvisional();
    }
    if (!answered)
        return false;
    // The block read back other than sent, or its answer repeated an earlier read's while
    // strays came lately: it is read once more on its own, with the line quiet before and
    // after, and sent again while that read shows it other than sent.
    if (!confirmQuietly(copy.data(), length, *rb))
        return false;
    ++m_tally.confirmed;
    return recheckProvisional();
}

bool Confirmer::confirmQuietly(const quint8 *record, int length, const ReadBack &rb)
{
    bool answered = false;
    for (int round = 0; round <= kResends; ++round) {
        // The last read waits first until copies of earlier answers can no longer come.
        const bool lineQuiet = quiet(round == kResends);
        const quint64 before = m_comm.strays();
        ++m_tally.quietReads;
        const bool equal = readsBack(record, rb, &answered);
        if (!answered)
            return false;
        const bool clean = lineQuiet && believable() && quiet() && m_comm.strays() == before;
        if (equal && clean)
            return true;
        if (equal || round == kResends)
            continue;   // a read that may not be its own: read again before anything is sent
        ++m_tally.resent;
        if (!m_comm.SendRawRecord(record, length))
            return false;
    }
    fail(QStringLiteral("Record %1 at %2 does not read back from the scale as it was sent, after %3 tries")
             .arg(record[0]).arg(addressOf(record)).arg(kResends + 1));
    return false;
}

void Confirmer::beginRun()
{
    m_inRun = true;
    m_awaitedThirdCopy = m_comm.awaitsThirdCopy();
    m_comm.setAwaitThirdCopy(false);
    m_provisional.clear();
    m_runIndex = -1;
    m_recheckFailed = -1;
    m_runStrays = m_comm.strays();
    const qint64 since = m_comm.msSinceStray();
    m_straysBeforeRun = since >= 0 && since <= lateCopyHorizon(m_comm);
}

void Confirmer::abandonRun()
{
    m_inRun = false;
    m_comm.setAwaitThirdCopy(m_awaitedThirdCopy);
    m_provisional.clear();
}

bool Confirmer::endRun()
{
    m_inRun = false;
    m_comm.setAwaitThirdCopy(m_awaitedThirdCopy);
    m_runIndex = -1;
    if (m_provisional.isEmpty())
        return true;
    // The own answers of the last provisional read-backs may still be on their way: they are
    // awaited once, as a read-back would have awaited them.
    const int ms = m_comm.thirdCopyWaitMs();
    const bool lineQuiet = m_comm.QuietLine(ms, std::max(8 * ms, m_comm.retryInterval())) >= 0;
    if (!lineQuiet || m_comm.strays() != m_provisionalStrays)
        return recheckProvisional(true);
    // A record whose two alike answers repeated another read's may have had both from copies of
    // that read's answers (its own read lost on the way, and its write too, an acknowledgement
    // of another record standing in): no stray tells it then. Such a record is read once more
    // now, and read again with the line quiet around it (sent again where it differs) unless
    // that read shows it as sent with nothing stray around it. The line was quiet only for a few
    // answer times, and these reads' answers can be copied too: a copy of the record read just
    // before, of equal bytes, can answer the next one. So where the line gave strays during the
    // run (or shortly before it), each is read twice, the second answer believed where the two
    // differ, and its own answer awaited where they are alike. On a line without strays such a
    // read is believed as it stands.
    QList<Provisional> doubtful;
    for (const Provisional &p : std::as_const(m_provisional))
        if (p.repeated)
            doubtful << p;
    m_provisional.clear();
    if (doubtful.isEmpty())
        return true;
    const quint64 before = m_comm.strays();
    QList<Provisional> again;
    {
        const bool doubt = m_straysBeforeRun || m_comm.strays() != m_runStrays;
        const bool reread = m_comm.rereadRepeats(), third = m_comm.awaitsThirdCopy();
        m_comm.setRereadRepeats(doubt);
        m_comm.setAwaitThirdCopy(true);
        const auto restore = qScopeGuard([&] {
            m_comm.setRereadRepeats(reread);
            m_comm.setAwaitThirdCopy(third);
        });
        for (const Provisional &p : std::as_const(doubtful)) {
            bool answered = false;
            ++m_tally.quietReads;
            if (doubt)
                m_comm.doubtNextRead();
            if (!readsBack(p.record.data(), p.readBack, &answered) || !believable()) {
                if (!answered) {
                    m_recheckFailed = p.index;
                    return false;
                }
                again << p;
            }
        }
    }
    // Had copies stood in once more, the reads' own answers come within a few answer times, as
    // after any read answered twice alike.
    if (m_comm.QuietLine(ms, std::max(8 * ms, m_comm.retryInterval())) < 0 || m_comm.strays() != before)
        again = doubtful;
    for (const Provisional &p : std::as_const(again))
        if (!confirmQuietly(p.record.data(), p.length, p.readBack)) {
            m_recheckFailed = p.index;
            return false;
        }
    return true;
}

bool Confirmer::recheckProvisional(bool force)
{
    if (m_provisional.isEmpty() || (!force && m_comm.strays() == m_provisionalStrays))
        return true;
    const QList<Provisional> records = std::exchange(m_provisional, {});
    for (const Provisional &p : records)
        if (!confirmQuietly(p.record.data(), p.length, p.readBack)) {
            m_recheckFailed = p.index;
            return false;
        }
    return true;
}

std::optional<QByteArray> Confirmer::read(const std::function<std::optional<QByteArray>()> &read)
{
    m_confirmationFailed = false;
    std::optional<QByteArray> answer = read();
    if (!answer || believable())
        return answer;
    for (int round = 0; round < kQuietTries; ++round) {
        // The last read waits first until copies of earlier answers can no longer come.
        const bool last = round + 1 == kQuietTries;
        const bool lineQuiet = quiet(last);
        const quint64 before = m_comm.strays();
        ++m_tally.quietReads;
        answer = read();
        if (!answer)
            return answer;
        // After that wait what answers the read is its own: equal blocks repeat each other, and
        // the strays of its own tries (one lost and tried again) tell nothing of an earlier
        // read. So it counts when nothing is left over after it.
        const quint64 after = m_comm.strays();
        if (lineQuiet && (last || believable()) && quiet() && m_comm.strays() == (last ? after : before))
            return answer;
    }
    fail(QStringLiteral("The scale's answer could not be read with the line quiet, after %1 tries").arg(kQuietTries));
    return std::nullopt;
}

bool mapBit(const QByteArray &map, int n)
{
    return n >= 0 && n / 8 < map.size() && (quint8(map[n / 8]) & (0x80 >> (n % 8))) != 0;
}

QList<int> usedTableBlocks(const QByteArray &map, bool bitPerBlock, int blocks)
{
    QList<int> used;
    for (int b = 0; b < blocks; ++b) {
        bool any = bitPerBlock ? mapBit(map, b) : false;
        for (int k = 0; !bitPerBlock && k < 4 && !any; ++k)
            any = mapBit(map, 4 * b + k);
        if (any)
            used << b;
    }
    return used;
}

QList<int> firstFreeBlocks(const QByteArray &map, bool bitPerBlock, int blocks, int count)
{
    QList<int> out;
    if (count <= 0)
        return out;
    if (!bitPerBlock) {
        for (int n = 0; n < 4 * blocks && count > 0; ++n)
            if (!mapBit(map, n)) {
                if (out.isEmpty() || out.last() != n / 4)
                    out << n / 4;
                --count;
            }
        return out;
    }
    int wanted = (count + 3) / 4;
    for (int b = 0; b < blocks && wanted > 0; ++b) {
        if (mapBit(map, b))
            continue;
        if (out.isEmpty() && b > 0)
            out << b - 1;
        out << b;
        --wanted;
    }
    return out;
}

QList<int> blocksFrom(int last, int count, int blocks)
{
    QList<int> out;
    for (int b = std::max(last, 0); b <= last + (count + 3) / 4 && b < blocks; ++b)
        out << b;
    return out;
}

namespace {

std::optional<bool> noBitIn(const std::optional<QByteArray> &map, int first, int last)
{
    if (!map)
        return std::nullopt;
    for (int n = first; n <= last; ++n)
        if (mapBit(*map, n))
            return false;
    return true;
}

bool emptyBlock(const QByteArray &b, bool firstByteOnly)
{
    if (firstByteOnly)
        return !b.isEmpty() && quint8(b[0]) == 0xFF;
    return std::all_of(b.cbegin(), b.cend(), [](char c) { return c == char(0xFF); })
        || std::all_of(b.cbegin(), b.cend(), [](char c) { return c == 0; });
}

// Sends a record whose tries wait `waitFactor` times the usual interval (a clear, or a record
// the scale takes long to carry out). An answer a try still owes is not waited for with that
// long interval (which allows for the scale's work, not for the network): a try that went
// unanswered may still be on its way and be carried out after what follows, so its answer is
// awaited as any record's is, with the usual retry interval.
bool sendWithLongTries(TScaleBusComm &comm, const quint8 *record, int waitFactor)
{
    const int interval = comm.retryInterval();
    if (waitFactor > 1)
        comm.setRetryInterval(int(std::min<qint64>(qint64(interval) * waitFactor, INT_MAX)));
    comm.skipOwedAnswersOnce();
    const bool acknowledged = comm.SendRawRecord(record, kRecordSize);
    comm.setRetryInterval(interval);
    if (!acknowledged)
        return false;
    comm.AwaitSkippedAnswers();
    return true;
}

} // namespace

ClearCheck pluMapClear(int first, int last)
{
    return [first, last](Confirmer &confirmer) {
        TScaleBusComm &comm = confirmer.comm();
        return noBitIn(confirmer.read([&] { return req::readSub(comm, req::PluMap); }), first, last);
    };
}

ClearCheck messageMapClear(bool mapped, int count)
{
    return [mapped, count](Confirmer &confirmer) {
        TScaleBusComm &comm = confirmer.comm();
        const char zero = 0;
        return noBitIn(confirmer.read([&] {
            return mapped ? req::readRecord(comm, 120, 0, QByteArrayView(&zero, 1)) : req::readSub(comm, req::MessageMap);
        }), 0, count - 1);
    };
}

ClearCheck blocksEmpty(QList<int> blocks, quint8 memory, bool firstByteOnly)
{
    return [blocks = std::move(blocks), memory, firstByteOnly](Confirmer &confirmer) -> std::optional<bool> {
        TScaleBusComm &comm = confirmer.comm();
        for (int b : blocks) {
            const std::optional<QByteArray> block = confirmer.read([&] { return req::readBlock(comm, quint16(b), memory); });
            if (!block)
                return std::nullopt;
            if (!emptyBlock(*block, firstByteOnly))
                return false;
        }
        return true;
    };
}

bool BlankMessages::isBlank(const quint8 *record)
{
    return (record[0] == 2 || record[0] == 98)
           && std::all_of(record + kDataOffset, record + kDataOffset + kDataSize, [](quint8 c) { return c == 0xFF; });
}

void BlankMessages::note(const quint8 *record, int messageBase)
{
    if (!isBlank(record))
        return;
    const int number = record[0] == 98 ? addressOf(record) : addressOf(record) - messageBase;
    if (number >= 0)
        m_records.insert(number, QByteArray(reinterpret_cast<const char *>(record), kRecordSize));
}

bool BlankMessages::confirm(Confirmer &confirmer, bool mapped) const
{
    if (m_records.isEmpty())
        return true;
    TScaleBusComm &comm = confirmer.comm();
    QList<int> inUse;
    for (int round = 0; round <= Confirmer::kResends; ++round) {
        QHash<int, QByteArray> maps;   // map block -> its 256 bytes (2048 messages each)
        inUse.clear();
        for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
            const int block = it.key() / 2048;
            if (!maps.contains(block)) {
                const char index = char(block);
                const std::optional<QByteArray> map = confirmer.read([&] {
                    return mapped ? req::readRecord(comm, 120, quint16(block), QByteArrayView(&index, 1))
                                  : req::readSub(comm, req::MessageMap, QByteArrayView(&index, 1));
                });
                if (!map)
                    return false;
                maps.insert(block, *map);
            }
            if (mapBit(maps.value(block), it.key() % 2048))
                inUse << it.key();
        }
        if (inUse.isEmpty())
            return true;
        if (round == Confirmer::kResends)
            break;
        std::sort(inUse.begin(), inUse.end());
        for (int number : std::as_const(inUse))
            if (!confirmer.send(reinterpret_cast<const quint8 *>(m_records.value(number).constData())))
                return false;
    }
    confirmer.fail(QStringLiteral("%1 messages the scale should hold empty are still in use, after %2 tries")
                       .arg(inUse.size()).arg(Confirmer::kResends + 1));
    return false;
}

namespace {

// Every block of a table of `blocks`: the blocks in use of a scale that does not show its map.
QList<int> everyBlock(int blocks)
{
    QList<int> all;
    for (int b = 0; b < blocks; ++b)
        all << b;
    return all;
}

} // namespace

PluTable scalePluTable(Confirmer &confirmer, const ScaleAreas &a)
{
    TScaleBusComm &comm = confirmer.comm();
    PluTable table;
    table.blocks = a.pluType == 2 ? 5120 : a.pluType == 1 ? 1280 : 256;
    table.read = [&comm, a](int b) {
        if (a.pluType == 2)
            return req::readBlock(comm, quint16(b), req::PluTable);
        return req::readBlock(comm, quint16(b < 256 ? a.pluBase + b : a.pluBaseExt + b - 256), req::Rom);
    };
    if (a.pluType != 2 && (!a.usageMaps || comm.usageMapsUnshown())) {
        table.usedFromMap = false;
        table.usedBlocks = [blocks = table.blocks]() -> std::optional<QList<int>> { return everyBlock(blocks); };
    } else if (a.pluType != 2)
        table.usedBlocks = [&confirmer, &comm, a, blocks = table.blocks]() -> std::optional<QList<int>> {
            const std::optional<QByteArray> map = confirmer.read([&] { return req::readSub(comm, req::PluMap); });
            if (!map && comm.lastResult() == rcAck) {
                // The scale acknowledges the read: it does not show its map (see PlacedRecords::find()).
                comm.noteUsageMapsUnshown();
                return everyBlock(blocks);
            }
            if (!map)
                return std::nullopt;
            return usedTableBlocks(*map, a.pluType == 1, blocks);
        };
    return table;
}

void predictNewPlaces(Confirmer &confirmer, const ScaleAreas &a, const QHash<QByteArray, int> &known, PluTable &table,
                      bool *full)
{
    if (full)
        *full = false;
    const int blocks = table.blocks;
    if (a.pluType == 2) {
        if (known.isEmpty())
            return;
        const int last = *std::max_element(known.cbegin(), known.cend());
        table.newPlaces = [last, blocks](int count) { return blocksFrom(last, count, blocks); };
        return;
    }
    TScaleBusComm &comm = confirmer.comm();
    // A scale that does not show its usage map puts a new PLU into its first free slot, which the
    // program cannot see; after the PLUs it knows (the last block of them) is where that slot is
    // when the table has no gap before. Only a guess: where the PLUs are not found from there
    // on, the whole table is read (PlacedRecords::find()).
    const auto fromKnownEnd = [&] {
        if (known.isEmpty())
            return;
        const int last = *std::max_element(known.cbegin(), known.cend());
        table.newPlaces = [last, blocks](int count) { return blocksFrom(last, count, blocks); };
    };
    if (!a.usageMaps || comm.usageMapsUnshown()) {
        fromKnownEnd();
        return;
    }
    const std::optional<QByteArray> map = confirmer.read([&] { return req::readSub(comm, req::PluMap); });
    if (!map && comm.lastResult() == rcAck) {
        // It acknowledges the read instead: it does not show the map, and the table is read
        // through as on such a scale.
        comm.noteUsageMapsUnshown();
        table.usedFromMap = false;
        table.usedBlocks = [blocks]() -> std::optional<QList<int>> { return everyBlock(blocks); };
        fromKnownEnd();
        return;
    }
    if (!map)
        return;
    const bool perBlock = a.pluType == 1;
    if (full)
        *full = usedTableBlocks(*map, perBlock, blocks).size() >= blocks;
    table.newPlaces = [map = *map, perBlock, blocks](int count) { return firstFreeBlocks(map, perBlock, blocks, count); };
}

bool clearsMessageArea(const ScaleAreas &areas, int first, int last, quint8 memory)
{
    return memory == req::Rom && first == areas.messageBase && last == areas.messageBase + kMessageAreaBlocks - 1;
}

void messageRules(BlockRules &rules, const ScaleAreas &areas, bool areaCleared)
{
    rules.blankMessagesByMap = areas.usageMaps;
    rules.clearedMessages = !areas.usageMaps && areaCleared ? kMessageAreaBlocks : 0;
    rules.messageBase = areas.messageBase;
}

ClearProof areaClearProof(const ScaleAreas &a, int first, int last, quint8 memory)
{
    ClearProof p;
    p.memory = memory;
    const auto witness = [&](int block, int command) {
        p.witness = block;
        p.markerCommand = command;
        p.markerAddress = quint16(block);
        return p;
    };
    // A clear of either PLU area empties the whole table without limit, which ends at its first
    // block then; once a clear of the run proved it so, the next has nothing left to prove.
    const auto unlimitedTable = [&] {
        if (a.tableProvenEmpty)
            return p;   // believed on its acknowledgement
        p.memory = req::PluTable;
        p.tableEnd = true;
        return witness(0, 1);
    };
    if (memory == req::Rom && first == a.pluBase && last >= first) {
        switch (a.pluType) {
        case 0:   // a bit a PLU
            p.check = pluMapClear(0, 4 * (last - first + 1) - 1);
            break;
        case 1:   // a bit a block
            p.check = pluMapClear(0, last - first);
            break;
        default:
            return unlimitedTable();
        }
        p.checkIsMap = a.usageMaps;
        if (!a.usageMaps)
            p.check = {};
        return witness(first, 1);
    }
    if (memory == req::Rom && first == a.pluBaseExt && last >= first && a.pluType != 0) {
        if (a.pluType == 2)
            return unlimitedTable();
        p.check = a.usageMaps ? pluMapClear(256, 256 + last - first) : ClearCheck{};
        p.checkIsMap = a.usageMaps;
        return witness(first, 1);
    }
    if (memory == req::Rom && first == a.messageBase && last >= first) {
        p.check = a.usageMaps ? messageMapClear(a.mappedMessages, std::min(last - first + 1, 197)) : ClearCheck{};
        p.checkIsMap = a.usageMaps;
        return witness(first, 2);
    }
    QList<int> blocks;
    for (int b = first; b <= last; ++b)
        blocks << b;
    p.check = blocksEmpty(blocks, memory);
    return p;
}

bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor, const ClearCheck &cleared)
{
    ClearProof proof;
    proof.check = cleared;
    return clearRange(comm, first, last, memory, waitFactor, proof);
}

bool provesTableEmpty(const ClearProof &proof) { return proof.memory == req::PluTable && proof.witness >= 0; }

bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor, const ClearProof &proof,
                bool *mapUnshown, OwedWitness *owed)
{
    if (owed)
        *owed = {};
    quint8 record[kRecordSize];
    const quint8 data[kDataSize] = {quint8(first), quint8(first >> 8), quint8(last), quint8(last >> 8), memory};
    BuildRecord(record, req::kCommand, req::ClearRange, data);
    const QString what = QStringLiteral("The clear of blocks %1..%2 (memory %3)").arg(first).arg(last).arg(memory, 2, 16, QLatin1Char('0'));
    BlockRules rules;
    rules.pluTable = proof.memory == req::PluTable;
    Confirmer confirmer(comm, blockRule(rules));
    bool byCheck = proof.check && !(proof.checkIsMap && mapUnshown && *mapUnshown);
    const auto readWitness = [&] {
        return confirmer.read([&] { return req::readBlock(comm, quint16(proof.witness), proof.memory); });
    };
    // The witness's read after the clear is asked twice: a late copy of an empty answer it gave
    // before (in an earlier clear of the area), which repeats no other request's, would pass for
    // a single read.
    for (int round = 0; round <= Confirmer::kResends; ++round) {
        std::optional<QByteArray> before;
        // The marker's read-back answered twice alike does not wait for a third answer: the clear
        // takes that time, and anything stray before the witness is read has the round go again.
        bool markerOwed = false;
        quint64 markerStrays = 0;
        QElapsedTimer markerRead;
        if (!byCheck && proof.witness >= 0 && proof.markerCommand >= 0) {
            // The marker goes without a read first: an empty answer of the witness from before the
            // clear is what a copy would stand in for its read after it with.
            quint8 marker[kRecordSize];
            const quint8 zeros[kDataSize] = {};
            BuildRecord(marker, quint8(proof.markerCommand), proof.markerAddress, zeros);
            const bool awaitThird = comm.awaitsThirdCopy();
            comm.setAwaitThirdCopy(false);
            const bool sent = confirmer.send(marker);
            comm.setAwaitThirdCopy(awaitThird);
            if (!sent)
                return false;
            markerOwed = comm.lastReadThirdCopyOwed();
            markerStrays = comm.strays();
            markerRead.start();
            before = QByteArray(kDataSize, '\0');
        } else if (!byCheck && proof.witness >= 0) {
            std::optional<QByteArray> w = readWitness();
            if (!w)
                return false;
            if (emptyBlock(*w, proof.tableEnd))
                w.reset();   // nothing there to prove the clear by
            before = w;
        }
        if (!sendWithLongTries(comm, record, waitFactor))
            return false;
        if (markerOwed) {
            const qint64 left = comm.thirdCopyWaitMs() - markerRead.elapsed();
            if ((left > 0 && comm.QuietLine(int(left), int(left)) < 0) || comm.strays() != markerStrays)
                continue;   // the marker may not be there: it goes again, and so does the clear
        }
        std::optional<bool> took;
        if (byCheck) {
            took = proof.check(confirmer);
            if (!took && proof.checkIsMap && comm.lastResult() == rcAck && proof.witness >= 0) {
                // The scale does not show the map: its witness block proves the clear, which
                // goes once more after that block was read.
                if (mapUnshown)
                    *mapUnshown = true;
                byCheck = false;
                continue;
            }
        } else if (proof.witness < 0) {
            took = true;
        } else if (!before) {
            return true;   // believed: see areaClearProof()
        } else {
            comm.doubtNextRead();
            const bool awaitThird = comm.awaitsThirdCopy();
            if (owed)
                comm.setAwaitThirdCopy(false);
            const std::optional<QByteArray> after = readWitness();
            comm.setAwaitThirdCopy(awaitThird);
            if (after)
                took = emptyBlock(*after, proof.tableEnd) && *after != *before;
            if (owed && took && *took && comm.lastReadThirdCopyOwed()) {
                owed->owed = true;
                owed->strays = comm.strays();
                owed->since.start();
                owed->proof = proof;
                owed->first = first;
                owed->last = last;
                owed->memory = memory;
                owed->waitFactor = waitFactor;
            }
        }
        if (!took)
            return false;
        if (*took)
            return true;
    }
    comm.TellFailure(rcRefused, QStringLiteral("%1 was acknowledged but never read back as done, after %2 tries")
                                    .arg(what).arg(Confirmer::kResends + 1));
    return false;
}

bool settleClear(TScaleBusComm &comm, OwedWitness &owed)
{
    if (!std::exchange(owed.owed, false))
        return true;
    const qint64 left = comm.thirdCopyWaitMs() - owed.since.elapsed();
    const bool quiet = left <= 0 || comm.QuietLine(int(left), int(left)) >= 0;
    if (quiet && comm.strays() == owed.strays)
        return true;
    // Something came that may have been the witness's own answer, the two taken for it copies of
    // an earlier one: the clear goes again, proven with every wait.
    return clearRange(comm, owed.first, owed.last, owed.memory, owed.waitFactor, owed.proof);
}

void ClearWatch::arm(Area area)
{
    m_areas[size_t(area)] = {};
    m_areas[size_t(area)].armed = true;
}

void ClearWatch::armCleared(const ScaleAreas &areas, int first, int last, quint8 memory, quint64 strays)
{
    if (memory != req::Rom)
        return;
    m_strays = strays;
    if (first == areas.pluBaseExt && areas.pluType == 1) {
        arm(PluExt);
        m_areas[PluExt].first = first;
        m_areas[PluExt].last = last;
    } else if (first == areas.pluBase || first == areas.pluBaseExt) {
        arm(Plu);
    } else if (first == areas.messageBase) {
        arm(Messages);
    }
}

void ClearWatch::note(Area area, const quint8 *record, const std::optional<ReadBack> &rb)
{
    const Witness &ext = m_areas[PluExt];
    if (area == Plu && ext.armed && record[0] == 1 && addressOf(record) >= ext.first && addressOf(record) <= ext.last)
        area = PluExt;
    Witness &w = m_areas[size_t(area)];
    if (!w.armed || w.noted || !rb)
        return;
    w.noted = true;
    w.readBack = *rb;
    const int from = std::clamp(rb->from < 0 ? rb->offset : rb->from, 0, kDataSize);
    const int n = std::clamp(rb->length, 0, kDataSize - std::max(std::clamp(rb->offset, 0, kDataSize), from));
    w.expected = QByteArray(reinterpret_cast<const char *>(record + kDataOffset + from), n);
    w.command = record[0];
    w.address = addressOf(record);
}

void ClearWatch::noteInUse(Area area, quint16 block, quint8 memory, bool tableEnd)
{
    Witness &w = m_areas[size_t(area)];
    if (!w.armed || w.inUse)
        return;
    w.inUse = true;
    w.block = block;
    w.memory = memory;
    w.tableEnd = tableEnd;
}

void ClearWatch::placedFound(Area area, const QHash<int, QByteArray> &blocks)
{
    Witness &w = m_areas[size_t(area)];
    if (w.inUse)
        w.inUseBytes = blocks.value(w.block);
}

bool ClearWatch::watching() const
{
    return std::any_of(m_areas.cbegin(), m_areas.cend(), [](const Witness &w) { return w.noted || w.inUse; });
}

ClearWatch::Reading ClearWatch::readWitnesses(Confirmer &confirmer, QString *what) const
{
    TScaleBusComm &comm = confirmer.comm();
    for (const Witness &w : m_areas) {
        if (w.inUse) {
            const std::optional<QByteArray> b = confirmer.read([&] { return req::readBlock(comm, w.block, w.memory); });
            if (!b)
                return Reading::Unread;
            if (emptyBlock(*b, w.tableEnd) || (!w.inUseBytes.isEmpty() && *b != w.inUseBytes)) {
                *what = QStringLiteral("Block %1 (memory %2) reads cleared since it was written: a clear reached the "
                                       "scale again later")
                            .arg(w.block).arg(w.memory, 2, 16, QLatin1Char('0'));
                return Reading::Erased;
            }
        }
        if (!w.noted)
            continue;
        const ReadBack &rb = w.readBack;
        const std::optional<QByteArray> b = confirmer.read([&] { return req::readRecord(comm, rb.command, rb.address, rb.request); });
        if (!b)
            return Reading::Unread;
        const int at = std::clamp(rb.offset, 0, kDataSize);
        if (b->mid(at, w.expected.size()) != w.expected) {
            *what = QStringLiteral("Record %1 at %2 no longer reads back as it was written: a clear reached the "
                                   "scale again later")
                        .arg(w.command).arg(w.address);
            return Reading::Erased;
        }
    }
    return Reading::Held;
}

bool ClearWatch::held(Confirmer &confirmer) const
{
    TScaleBusComm &comm = confirmer.comm();
    QString what;
    Reading r = readWitnesses(confirmer, &what);
    if (r == Reading::Unread)
        return false;
    if (comm.strays() == m_strays) {
        if (r == Reading::Erased)
            confirmer.fail(what);
        return r == Reading::Held;
    }
    for (int round = 0; round < Confirmer::kQuietTries; ++round) {
        const bool lineQuiet = quietLine(comm, true);
        const quint64 before = comm.strays();
        r = readWitnesses(confirmer, &what);
        if (r == Reading::Unread)
            return false;
        if (lineQuiet && quietLine(comm, false) && comm.strays() == before) {
            if (r == Reading::Erased)
                confirmer.fail(what);
            return r == Reading::Held;
        }
    }
    confirmer.fail(QStringLiteral("The blocks written after the clears could not be read with the line quiet, after %1 tries")
                       .arg(Confirmer::kQuietTries));
    return false;
}

bool sendConfirmedBy(TScaleBusComm &comm, const quint8 *record, const std::function<std::optional<bool>(bool *)> &done,
                     const QString &what, int waitFactor)
{
    for (int round = 0; round <= Confirmer::kResends; ++round) {
        if (!sendWithLongTries(comm, record, waitFactor))
            return false;
        bool final = false;
        const std::optional<bool> took = done(&final);
        if (!took)
            return false;
        if (*took)
            return true;
        if (final)
            return false;   // told by `done`
    }
    comm.TellFailure(rcRefused, QStringLiteral("%1 was acknowledged but never read back as done, after %2 tries")
                                    .arg(what).arg(Confirmer::kResends + 1));
    return false;
}

// ------------------------------------------------------------------ placed records

namespace {

// Where a PLU slot keeps its LF code and unit price; a free slot is all FFh or all 0.
constexpr int kSlotSize = 64;
constexpr int kSlotLfCode = 36;
constexpr int kSlotPrice = 43;
constexpr int kPriceEntries = 36;
constexpr int kPriceEntrySize = 7;

bool freeSlot(const char *slot)
{
    return std::all_of(slot, slot + kSlotSize, [](char c) { return c == char(0xFF); })
        || std::all_of(slot, slot + kSlotSize, [](char c) { return c == 0; });
}

// A block of a 1024 or 5120 table whose slots are all free.
bool noPlu(const QByteArray &block)
{
    for (int k = 0; k + kSlotSize <= block.size(); k += kSlotSize)
        if (!freeSlot(block.constData() + k))
            return false;
    return true;
}

// The block that ends a table without limit: its first byte FFh.
bool emptyEnd(const QByteArray &block)
{
    return !block.isEmpty() && quint8(block.at(0)) == 0xFF;
}

// The LF codes of the PLUs a block holds.
QList<QByteArray> lfCodesIn(const QByteArray &block)
{
    QList<QByteArray> codes;
    for (int k = 0; k + kSlotSize <= block.size(); k += kSlotSize)
        if (!freeSlot(block.constData() + k))
            codes << block.mid(k + kSlotLfCode, 3);
    return codes;
}

// Whether a pass through the table whose reads met strays (`blocks`, in its order; their answers
// in `seen`) still saw every block as it is, for a look at prices only: no PLU is placed during
// such a run, so no slot changes its LF code, and a block shows the same PLUs whenever it is read.
// An answer that is not its read's own (a late or doubled one, or one a read before it left
// over, which shifts the reads after it) shows another block's PLUs, or repeats an earlier read's
// answer. So a block's answer counts when it repeated nothing (`suspect`: it did) and every PLU
// it shows is one the program knows to be in that block (`table.where`). The others (a block
// holding PLUs the program does not know there, the empty block that ends the table, one whose
// answer repeated another's, two blocks showing one PLU) are read again, each alone with the line
// quiet: the first once copies of earlier answers can no longer come, each then with the line
// silent after it, with nothing stray around it and no repeat. Those reads go over again while
// any does not count, at most Confirmer::kQuietTries times. An end of a table without limit that
// reads with PLUs then moves the end on. nullopt when a block could not be read.
std::optional<bool> provenBlockByBlock(TScaleBusComm &comm, const PluTable &table, QList<int> blocks,
                                       const QSet<int> &suspect, QHash<int, QByteArray> &seen, int &reads)
{
    QSet<int> counted;
    for (int b : std::as_const(blocks)) {
        if (suspect.contains(b) || !table.where)
            continue;
        const QList<QByteArray> codes = lfCodesIn(seen.value(b));
        if (!codes.isEmpty()
            && std::all_of(codes.cbegin(), codes.cend(), [&](const QByteArray &lf) { return table.where(lf) == b; }))
            counted.insert(b);
    }
    // A PLU the scale holds once, seen in two blocks: neither answer counts.
    const auto countedTwice = [&] {
        QHash<QByteArray, int> at;
        QSet<int> twice;
        for (int b : std::as_const(counted))
            for (const QByteArray &lf : lfCodesIn(seen.value(b))) {
                const auto it = at.constFind(lf);
                if (it == at.cend())
                    at.insert(lf, b);
                else if (*it != b)
                    twice << b << *it;
            }
        counted.subtract(twice);
        return twice;
    };
    countedTwice();
    const bool movingEnd = !table.usedBlocks;   // a table without limit ends at its first empty block
    int end = blocks.isEmpty() ? -1 : blocks.last();
    QList<int> doubtful;
    for (int b : std::as_const(blocks))
        if (!counted.contains(b))
            doubtful << b;
    for (int round = 0; round < Confirmer::kQuietTries && !doubtful.isEmpty(); ++round) {
        if (!quietLine(comm, true))
            continue;
        QList<int> still;
        for (qsizetype i = 0; i < doubtful.size(); ++i) {
            const int b = doubtful[i];
            const quint64 before = comm.strays();
            ++reads;
            const std::optional<QByteArray> block = table.read(b);
            if (!block)
                return std::nullopt;
            const bool repeated = comm.lastReadRepeated();
            if (repeated || !quietLine(comm, false) || comm.strays() != before) {
                still << b;
                continue;
            }
            seen.insert(b, *block);
            counted.insert(b);
            if (movingEnd && b == end && !emptyEnd(*block) && b + 1 < table.blocks)
                doubtful << (end = b + 1);
        }
        for (int b : countedTwice())
            if (!still.contains(b))
                still << b;
        std::sort(still.begin(), still.end());
        doubtful = still;
    }
    return doubtful.isEmpty();
}

} // namespace

bool holdsNoPlu(const QByteArray &block) { return noPlu(block); }

void PlacedRecords::note(const quint8 *record)
{
    const char *data = reinterpret_cast<const char *>(record + kDataOffset);
    if (record[0] == 11 && addressOf(record) == 0) {
        for (int k = 0; k < kDataSize / kSlotSize; ++k) {
            const char *slot = data + kSlotSize * k;
            if (!freeSlot(slot))
                m_slots.insert(QByteArray(slot + kSlotLfCode, 3), QByteArray(slot, kSlotSize));
        }
    } else if (record[0] == req::kCommand && addressOf(record) == req::PriceUpdate) {
        for (int e = 0; e < kPriceEntries; ++e) {
            const char *entry = data + kPriceEntrySize * e;
            if (std::any_of(entry, entry + kPriceEntrySize, [](char c) { return c != 0; }))
                m_prices.insert(QByteArray(entry, 3), QByteArray(entry + 3, 4));
        }
    }
}

std::optional<PlacedRecords::Found> PlacedRecords::find(Confirmer &confirmer, const PluTable &table) const
{
    TScaleBusComm &comm = confirmer.comm();
    Found f;
    QSet<QByteArray> wanted;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
        wanted.insert(it.key());
    for (auto it = m_prices.cbegin(); it != m_prices.cend(); ++it)
        wanted.insert(it.key());
    QHash<QByteArray, QByteArray> held;   // LF code -> slot, of the PLUs looked for
    QHash<int, QByteArray> seen;          // block -> its bytes, of the blocks read
    // A slot names its PLU, and during a run the table only moves toward what the run sent: an
    // answer that is not its read's own (a late, doubled or shifted one) can only show a PLU the
    // scale holds, or one as it was before, and at worst something is sent again that was there.
    // So the table's blocks are read once each, not again when an answer repeats an earlier
    // one; a block whose answer repeated an earlier one is read again once the pass is through,
    // as a confirmed read, since its own answer was not seen. What is not there is told only
    // from a search in which no stray came and after which no answer is left over: one read
    // taking the answer of the read before shifts every read after it, and an answer then comes
    // after the last read.
    const bool reread = comm.rereadRepeats();
    comm.setRereadRepeats(false);
    const auto restore = qScopeGuard([&] { comm.setRereadRepeats(reread); });
    const quint64 straysBefore = comm.strays();
    QSet<int> suspect;
    bool copied = false;   // a block holding PLUs answered as an earlier read did
    const auto take = [&](int b, const QByteArray &block) {
        seen.insert(b, block);
        for (int k = 0; k + kSlotSize <= block.size(); k += kSlotSize) {
            const char *slot = block.constData() + k;
            if (freeSlot(slot))
                continue;
            const QByteArray lf(slot + kSlotLfCode, 3);
            if (wanted.contains(lf))
                held.insert(lf, QByteArray(slot, kSlotSize));
        }
    };
    const auto readOne = [&](int b) -> std::optional<QByteArray> {
        ++f.reads;
        std::optional<QByteArray> block = table.read(b);
        if (block && comm.lastReadRepeated()) {
            suspect.insert(b);
            copied = copied || block->isEmpty() || quint8(block->at(0)) != 0xFF;
        }
        return block;
    };
    const auto allFound = [&] { return held.size() == wanted.size(); };
    const auto readEach = [&](QList<int> blocks) {
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        for (int b : std::as_const(blocks)) {
            if (b < 0 || b >= table.blocks || seen.contains(b))
                continue;
            const std::optional<QByteArray> block = readOne(b);
            if (!block)
                return false;
            take(b, *block);
        }
        return true;
    };

    // First where the program put them, or knows the scale did.
    int placeless = 0;   // PLUs sent with no known place: new ones
    if (table.where) {
        QList<int> hinted;
        for (const QByteArray &lf : std::as_const(wanted)) {
            const int b = table.where(lf);
            if (b >= 0 && b < table.blocks)
                hinted << b;
            else if (m_slots.contains(lf))
                ++placeless;
        }
        if (!readEach(hinted))
            return std::nullopt;
    } else {
        placeless = int(m_slots.size());
    }
    // Then where the scale puts PLUs it did not hold. A table without limit grows at its end,
    // which may lie beyond the last block the program knows (PLUs added by runs it does not
    // remember, as before a restart): the reads go on from there to the table's first empty
    // block before the table is read from its start.
    if (!allFound() && placeless > 0 && table.newPlaces) {
        const QList<int> predicted = table.newPlaces(placeless);
        if (!readEach(predicted))
            return std::nullopt;
        // A guess from the known end of a table without its map goes on the same way, to the
        // first block that holds no PLU (the table may have a gap there: the used part is read
        // after it all the same when the PLUs are not found).
        const bool readOn = !table.usedBlocks || !table.usedFromMap;
        if (readOn && !predicted.isEmpty()) {
            const int from = *std::max_element(predicted.cbegin(), predicted.cend());
            for (int b = std::max(from, 0); !allFound() && b < table.blocks; ++b) {
                const std::optional<QByteArray> block = seen.contains(b) ? std::optional<QByteArray>(seen.value(b)) : readOne(b);
                if (!block)
                    return std::nullopt;
                if (!table.usedBlocks ? !block->isEmpty() && quint8(block->at(0)) == 0xFF : noPlu(*block))
                    break;   // the end of the table, or of its known part
                take(b, *block);
            }
        }
    }
    // Then through the part of the table in use, until all are found.
    bool throughTable = false;
    QList<int> tableBlocks;   // the blocks of that pass, in its order (a table without limit: to its end)
    if (!allFound()) {
        if (table.usedBlocks) {
            const std::optional<QList<int>> used = table.usedBlocks();
            ++f.reads;
            if (!used)
                return std::nullopt;
            throughTable = true;
            for (int b : *used) {
                if (seen.contains(b))
                    continue;
                const std::optional<QByteArray> block = readOne(b);
                if (!block)
                    return std::nullopt;
                take(b, *block);
                if (allFound()) {
                    throughTable = false;
                    break;
                }
            }
            // A map the scale turned out not to show gave every block (scalePluTable()).
            f.full = throughTable && table.usedFromMap && !comm.usageMapsUnshown() && used->size() >= table.blocks;
            if (throughTable)
                tableBlocks = *used;
        } else {
            throughTable = true;
            for (int b = 0; b < table.blocks; ++b) {
                std::optional<QByteArray> block = seen.contains(b) ? std::optional<QByteArray>(seen.value(b)) : readOne(b);
                if (!block)
                    return std::nullopt;
                tableBlocks << b;
                if (emptyEnd(*block))
                    break;   // the end of the table
                take(b, *block);
                if (allFound()) {
                    throughTable = false;
                    break;
                }
            }
            f.full = false;   // a table without limit grows
        }
    }
    const bool answersOwn = !copied && comm.strays() == straysBefore;
    // The suspect blocks read again as confirmed reads, so that what they hold is seen.
    QList<int> again(suspect.cbegin(), suspect.cend());
    std::sort(again.begin(), again.end());
    comm.setRereadRepeats(true);
    for (int b : std::as_const(again)) {
        ++f.reads;
        const std::optional<QByteArray> block = confirmer.read([&] { return table.read(b); });
        if (!block)
            return std::nullopt;
        seen.insert(b, *block);
    }
    comm.setRereadRepeats(false);
    // A search that went through the table and did not find everything tells what is missing
    // or absent only when no stray came during it and the line then falls quiet with nothing
    // left over. (An end taken from a copy of an empty block's answer is one of those: the
    // end's own answer is then still to come, or was dropped as a stray.)
    bool own = comm.strays() == straysBefore;
    if (throughTable && !allFound() && own)
        own = quietLine(comm, false) && comm.strays() == straysBefore;
    // A pass that met strays still tells a price's LF code absent where each block of it is
    // proven on its own (provenBlockByBlock()).
    if (throughTable && !allFound() && !own && m_slots.isEmpty() && !m_prices.isEmpty()) {
        const std::optional<bool> proven = provenBlockByBlock(comm, table, tableBlocks, suspect, seen, f.reads);
        if (!proven)
            return std::nullopt;
        own = *proven;
    }
    held.clear();
    int freeSlots = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        const QByteArray &block = it.value();
        for (int k = 0; k + kSlotSize <= block.size(); k += kSlotSize) {
            const char *slot = block.constData() + k;
            if (freeSlot(slot)) {
                ++freeSlots;
                continue;
            }
            const QByteArray lf(slot + kSlotLfCode, 3);
            if (wanted.contains(lf)) {
                held.insert(lf, QByteArray(slot, kSlotSize));
                if (answersOwn)
                    f.places.insert(lf, it.key());
            }
        }
    }
    f.blocks = seen;
    f.complete = allFound() || (throughTable && own);
    f.full = f.full && f.complete && freeSlots == 0;

    // Sent again in the order of their LF codes, whatever the order of the hash: the scale puts
    // them into its free slots in the order they come.
    QList<QByteArray> notHeld;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
        if (held.value(it.key()) != it.value())
            notHeld << it.key();
    std::sort(notHeld.begin(), notHeld.end());
    QByteArray resend;
    for (const QByteArray &lf : std::as_const(notHeld)) {
        ++f.missing;
        resend += m_slots.value(lf);
    }
    for (qsizetype at = 0; at < resend.size(); at += kDataSize) {
        quint8 data[kDataSize];
        std::memset(data, 0xFF, sizeof data);
        const QByteArray part = resend.mid(at, kDataSize);
        std::memcpy(data, part.constData(), size_t(part.size()));
        QByteArray record(kRecordSize, '\0');
        BuildRecord(reinterpret_cast<quint8 *>(record.data()), 11, 0, data);
        f.again << record;
    }
    QByteArray entries;
    for (auto it = m_prices.cbegin(); it != m_prices.cend(); ++it) {
        const auto slot = held.constFind(it.key());
        if (slot == held.cend() && f.complete) {
            // The scale does not hold that LF code: the price changes nothing there.
            if (!m_slots.contains(it.key()))
                f.absent << it.key();
            continue;
        }
        if (slot != held.cend() && slot->mid(kSlotPrice, 4) == it.value())
            continue;
        // Not as sent, or not seen in a pass that cannot tell it is not there: sent again, which
        // changes nothing where the scale does not hold it.
        if (slot == held.cend())
            f.unseen << it.key();
        else
            ++f.missing;
        entries += it.key() + it.value();
    }
    constexpr int perRecord = kPriceEntries * kPriceEntrySize;
    for (qsizetype at = 0; at < entries.size(); at += perRecord) {
        quint8 data[kDataSize] = {};
        const QByteArray part = entries.mid(at, perRecord);
        std::memcpy(data, part.constData(), size_t(part.size()));
        QByteArray record(kRecordSize, '\0');
        BuildRecord(reinterpret_cast<quint8 *>(record.data()), req::kCommand, req::PriceUpdate, data);
        f.again << record;
    }
    std::sort(f.absent.begin(), f.absent.end());
    std::sort(f.unseen.begin(), f.unseen.end());
    return f;
}

bool confirmPlaced(Confirmer &confirmer, const PlacedRecords &placed, const PluTable &table, QList<QByteArray> *absent,
                   QHash<QByteArray, int> *places, QList<QByteArray> *unseen, QHash<int, QByteArray> *blocks)
{
    if (absent)
        absent->clear();
    if (places)
        places->clear();
    if (unseen)
        unseen->clear();
    if (blocks)
        blocks->clear();
    if (placed.isEmpty())
        return true;
    int missing = 0;
    QList<QByteArray> notFound;
    for (int round = 0;; ++round) {
        const std::optional<PlacedRecords::Found> found = placed.find(confirmer, table);
        if (!found)
            return false;
        missing = found->missing;
        notFound = found->unseen;
        if (found->again.isEmpty()) {
            if (absent)
                *absent = found->absent;
            if (places)
                *places = found->places;
            if (blocks)
                *blocks = found->blocks;
            return true;
        }
        if (found->full) {
            confirmer.fail(QStringLiteral("The scale's PLU table is full: %1 PLUs are not on the scale as they were sent").arg(missing));
            return false;
        }
        if (round == Confirmer::kResends)
            break;
        for (const QByteArray &record : found->again)
            if (!confirmer.send(reinterpret_cast<const quint8 *>(record.constData())))
                return false;
    }
    if (unseen)
        *unseen = notFound;
    // A price whose PLU was never seen may be one the scale does not hold: told apart from a
    // price that did not land.
    const QString notSeen = QStringLiteral("no PLU of %1 LF codes of the prices sent was found, and the PLU table could "
                                           "not be read through without doubt to show the scale does not hold them")
                                .arg(notFound.size());
    if (missing == 0 && !notFound.isEmpty())
        confirmer.fail(QStringLiteral("After %1 tries %2").arg(Confirmer::kResends + 1).arg(notSeen));
    else if (!notFound.isEmpty())
        confirmer.fail(QStringLiteral("%1 PLUs are not on the scale as they were sent, and %2, after %3 tries")
                           .arg(missing).arg(notSeen).arg(Confirmer::kResends + 1));
    else
        confirmer.fail(QStringLiteral("%1 PLUs are not on the scale as they were sent, after %2 tries")
                           .arg(missing).arg(Confirmer::kResends + 1));
    return false;
}

bool confirmTable(TScaleBusComm &comm, int count, const std::function<bool(int)> &send,
                  const std::function<std::optional<QList<int>>(QString *)> &differing, const QString &table)
{
    for (int i = 0; i < count; ++i)
        if (!send(i))
            return false;
    QString what;
    for (int round = 0;; ++round) {
        what.clear();
        const std::optional<QList<int>> again = differing(&what);
        if (!again)
            return false;
        if (again->isEmpty())
            return true;
        if (round == Confirmer::kResends)
            break;
        for (int i : *again)
            if (!send(i))
                return false;
    }
    comm.TellFailure(rcRefused, QStringLiteral("The scale does not hold the %1 as they were sent, after %2 tries: %3")
                                    .arg(table).arg(Confirmer::kResends + 1).arg(what));
    return false;
}

std::optional<QByteArray> readConfirmed(TScaleBusComm &comm, const std::function<std::optional<QByteArray>()> &read)
{
    Confirmer confirmer(comm);
    return confirmer.read(read);
}

bool sendRecords(Confirmer &confirmer, int count, const std::function<bool(int, quint8 *)> &build,
                 const std::function<void(int)> &before, int *failed, const std::function<bool()> &stopped)
{
    struct Built {
        quint8 record[kRecordSize];
        bool sent = false;   // what build() said: the record goes
    };
    std::array<Built, 2> built;
    int builtIndex = -1;   // the record in built[builtIndex % 2]
    const auto buildOne = [&](int i) {
        Built &b = built[size_t(i % 2)];
        b.sent = build(i, b.record);
        builtIndex = i;
    };
    int following = 0;
    const std::function<void()> buildFollowing = [&] {
        if (following < count)
            buildOne(following);
    };
    // Records read back provisionally (see Confirmer::beginRun()) are confirmed by the end.
    confirmer.beginRun();
    auto run = qScopeGuard([&] { confirmer.abandonRun(); });
    // The record a failure names: one read back provisionally before may be the one that failed.
    const auto failedAt = [&](int i) {
        if (failed)
            *failed = confirmer.m_recheckFailed >= 0 ? confirmer.m_recheckFailed : i;
    };
    for (int i = 0; i < count; ++i) {
        if (before)
            before(i);
        if (stopped && stopped()) {
            confirmer.comm().EndedByAbort();
            if (failed)
                *failed = i;
            return false;
        }
        if (builtIndex != i)
            buildOne(i);
        const Built &b = built[size_t(i % 2)];
        if (!b.sent)
            continue;
        following = i + 1;
        confirmer.m_runIndex = i;
        if (!confirmer.send(b.record, kRecordSize, buildFollowing)) {
            failedAt(i);
            return false;
        }
    }
    run.dismiss();
    if (!confirmer.endRun()) {
        failedAt(count - 1);
        return false;
    }
    return true;
}

LetGo letGo(TScaleBusComm &comm, quint32 address, const ClearWatch &proven)
{
    if (!proven.watching() || comm.mode() == tmCOM)
        return comm.DisconnectScale(address) ? LetGo::Done : LetGo::Unanswered;
    for (int round = 0;; ++round) {
        if (!comm.DisconnectScale(address))
            return LetGo::Unanswered;
        if (comm.lastAckSure())
            return LetGo::Done;
        if (round + 1 >= Confirmer::kQuietTries) {
            comm.TellFailure(rcTimeout, QStringLiteral("The scale's disconnect could not be told from a late answer to an earlier "
                                                       "record, after %1 tries")
                                            .arg(Confirmer::kQuietTries));
            return LetGo::Unanswered;
        }
        // The acknowledgement may not be the disconnect's: the scale may still be connected, and
        // what the run proved may have been erased since.
        if (!comm.ConnectScale(address))
            return LetGo::Unanswered;
        Confirmer confirmer(comm);
        if (!proven.held(confirmer))
            return LetGo::Erased;
    }
}

} // namespace tmk::confirm
