#pragma once
// Confirmed transfers. Acknowledgements carry no record number and data answers no field to
// match them by, so which answer belongs to which record is never taken on trust alone:
// - a record the scale can be asked for again is read back right after it was acknowledged and
//   compared with what was sent; one that differs is sent again, a bounded number of times;
// - a read (and a read-back) during which the transport saw any sign of answers that do not
//   pair up (TScaleBusComm::strays()) is read once more with the line quiet before and after;
// - a write no read can confirm is believed on its acknowledgement alone, or, sent with
//   sendQuiet(), on an acknowledgement that came with the line quiet around it.
// A run hands the records it sends (or the reads it wants) to these routines and gets back
// what is confirmed; a failure leaves its words in the transport's lastStatus().
#include "core/scale_record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tmk {

class TScaleBusComm;

namespace confirm {

// How a written record is asked for again: a read of `command` / `address` whose data bytes
// start with `request` (the rest 0). The answer's data bytes offset..offset + length - 1 must
// equal the record's data bytes from `from` on (by default the same places).
struct ReadBack {
    quint8 command = 14;
    quint16 address = 3;
    QByteArray request;
    int offset = 0;
    int length = wire::kDataSize;
    int from = -1;   // the record's first data byte compared; -1: `offset`
};

// The read-back of a record (261 bytes, sum included); nullopt for a record no read confirms.
using ReadBackRule = std::function<std::optional<ReadBack>(const quint8 *record)>;

// What the scale reads back as it was written:
// - blocks written at a block of the scale's memory (pictures and the input method 0, PLU
//   blocks 1, messages and key records 2, fonts 3, 4, 5, 7, 8): block read
//   14/3 at the record's address, memory 0; PLU blocks of a scale without limit come from its
//   PLU table (memory 80h);
// - messages by number (98, 115) with 114, long-message texts (121) with 122;
// - label pictures of the extended commands: 91h with A1h, 56h with 58h (label formats, plain
//   or extended, only through labelRule(), which knows how the scale keeps them);
// - the function settings (14/20 and 84/20) with 108, bytes 5..111 (the scale's clock stands
//   before them);
// - the rebate schedule record (14/9) from block 254 (memory 82h on a scale without limit),
//   bytes 156..255 (its ten modes of five sections; the bytes before them carry nothing);
// - the blocks of the date rebate table (176) from memory 83h at the record's address;
// - the package types (208, sub-code 4) with sub-code 5, their 70 bytes.
// Everything else (records the scale places itself, the other sub-commands of 14, fonts kept by
// number, maps, logos, program blocks, nutrition) has no read-back of its own record; tables
// the scale gives back only as a whole are confirmed with confirmTable().
struct BlockRules {
    bool pluTable = false;        // the scale keeps its PLUs without limit (memory type 2)
    bool pictures = true;         // command 0 blocks are read back (not the KT input method)
    bool userFont = true;         // the user font and index (7, 8) are read back; not where they go
                                  // by their own index, which the scale places itself
};
std::optional<ReadBack> blockReadBack(const quint8 *record, const BlockRules &rules);
ReadBackRule blockRule(const BlockRules &rules);

// The records of label `number` (6 D0 .. 15 E1): its picture blocks as blockRule() reads them
// back, and its format record (9, or 90h / 55h with the extended commands) read back where the
// scale keeps it. A scale that keeps two labels a format block (`pairedFormats`: every memory
// type but 2) holds the even label's first half in the block's lower half and the odd label's
// first half in its upper half; only that half is compared. With memory type 2 the plain format
// is read from the label's own area (14/3, memory 81h).
ReadBackRule labelRule(int number, bool pairedFormats, const BlockRules &rules = {});

// How long the line must stay silent to count as quiet: a fraction of the retry interval,
// long enough for a copy of an answer the network doubled to arrive.
int quietTime(const TScaleBusComm &comm);

struct Tally {
    int sent = 0;          // records sent (a record sent again counts once)
    int confirmed = 0;     // read back equal to what was sent
    int unconfirmed = 0;   // no read-back exists: believed on the acknowledgement
    int resent = 0;        // sends after a read-back that differed
    int quietReads = 0;    // reads repeated with the line quiet
};

class Confirmer {
public:
    explicit Confirmer(TScaleBusComm &comm, ReadBackRule rule = {});

    // Sends the record and, where the rule reads it back, confirms it: a read-back that
    // differs sends it again, at most kResends times; then false with the block named in
    // lastStatus(). `whileWaiting` runs once while the record is on its way (see
    // TScaleBusComm::SendRawRecord).
    bool send(const quint8 *record, int length = wire::kRecordSize, const std::function<void()> &whileWaiting = {});
    // A record that cannot be read back, believed only when its acknowledgement came with the
    // line quiet before and after it; one that came with strays around it goes again.
    bool sendQuiet(const quint8 *record, int length = wire::kRecordSize);
    // Records 0..count-1 (261 bytes each, built by build(i, record)), none of which can be read
    // back, each believed as the one-record sendQuiet() believes it; the quiet found after one
    // record stands for the quiet before the next, so a clean line pays one quiet time a
    // record. before(i) runs first for each record (counts, the window's pumps). False at the
    // first record that failed, its index in *failed.
    bool sendQuiet(int count, const std::function<void(int i, quint8 *record)> &build,
                   const std::function<void(int i)> &before = {}, int *failed = nullptr);
    // A read believed only when no stray came around it; otherwise read again with the line
    // quiet until a read is clean. nullopt when no data record came (lastStatus() says why).
    std::optional<QByteArray> read(const std::function<std::optional<QByteArray>()> &read);

    const Tally &tally() const { return m_tally; }
    // The last failure was the confirmation's own (a record that never read back as sent, a
    // read never clean), not the transport's.
    bool confirmationFailed() const { return m_confirmationFailed; }
    TScaleBusComm &comm() { return m_comm; }

    static constexpr int kResends = 3;
    static constexpr int kQuietTries = 4;

private:
    // Reads the record back; true when equal. *answered is false when no data record came.
    bool readsBack(const quint8 *record, const ReadBack &rb, bool *answered);
    bool quiet();
    // One record as sendQuiet() sends it; *lineQuiet says (and is left saying) whether the line
    // is known to be silent before it.
    bool sendQuietOne(const quint8 *record, int length, bool *lineQuiet);
    void fail(const QString &text);
    // Whether the read just made can be believed as it stands: no stray came since `before`,
    // and it did not repeat an earlier answer while the line had given strays lately (two late
    // copies of equal blocks can both stand in for one read).
    bool believable(quint64 before) const;

    TScaleBusComm &m_comm;
    ReadBackRule m_rule;
    Tally m_tally;
    bool m_confirmationFailed = false;
};

// PLUs the scale places itself (11 at 0: four 64-byte PLU slots a record) and price updates
// (14/6: 36 entries of LF code and unit price) have no block of their own to read back: they
// are confirmed by finding each PLU by its LF code in the scale's PLU table.
struct PluTable {
    int blocks = 0;                                              // blocks the table can hold
    std::function<std::optional<QByteArray>(int block)> read;    // block i of the table
};

class PlacedRecords {
public:
    // Takes note of a record as it was sent (261 bytes); other commands are not noted.
    void note(const quint8 *record);
    bool isEmpty() const { return m_slots.isEmpty() && m_prices.isEmpty(); }
    // Reads the table until every noted PLU is found (or the table ends) and returns the
    // records to send again for those missing or not as sent; nullopt when a block could not
    // be read (lastStatus() says why). *missing: how many PLUs are not as sent.
    std::optional<QList<QByteArray>> toSendAgain(Confirmer &confirmer, const PluTable &table, int *missing) const;

private:
    QHash<QByteArray, QByteArray> m_slots;    // LF code -> the 64-byte slot last sent for it
    QHash<QByteArray, QByteArray> m_prices;   // LF code -> the 4-byte price last sent for it
};

// Confirms what `placed` noted, sending again what is missing a bounded number of times; false
// (with the count in lastStatus()) when PLUs stay missing or the table cannot be read.
bool confirmPlaced(Confirmer &confirmer, const PlacedRecords &placed, const PluTable &table);

// Records 0..count-1 in turn, each built by build(i, record) into the 261 bytes of `record`
// (sum included) and sent and confirmed by `confirmer`; one it returns false for is not sent.
// Each record is built while the one before it is on its way to the scale, in time its answer
// takes anyway (one whose build did not happen there is built before it goes). before(i) runs
// first for each record: counts and the window's pumps. False at the first record that failed,
// its index in *failed. An abort that the pumps in before(i) handle comes when no wait is
// running, and the next exchange would not see it: when `stopped` then says true, record i is
// not sent, and the sending ends as an aborted wait ends it (TScaleBusComm::EndedByAbort()).
bool sendRecords(Confirmer &confirmer, int count, const std::function<bool(int i, quint8 *record)> &build,
                 const std::function<void(int i)> &before, int *failed = nullptr,
                 const std::function<bool()> &stopped = {});

// 14/4: blocks first..last of `memory` cleared, believed only on an acknowledgement that came
// with the line quiet around it (a clear is sent again rather than taken on a stray answer).
// The reply wait is `waitFactor` times the retry interval meanwhile, as req::clearRange waits.
bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor = 1);

// A table the scale holds as a whole and gives back with reads of its own (departments, tax
// rates): records 0..count-1 are sent (send(i): true when acknowledged), then `differing` reads
// the table back (with confirmed reads) and compares it with what was sent. It gives the records
// to send again (empty: the scale holds what was sent; nullopt: the table could not be read,
// lastStatus() says why) and names in *what what is not as sent. Those records go again and the
// table is read again, at most Confirmer::kResends times; then false, lastStatus() naming
// `table` and *what. A send that fails ends it at once (lastStatus() as the send left it).
bool confirmTable(TScaleBusComm &comm, int count, const std::function<bool(int i)> &send,
                  const std::function<std::optional<QList<int>>(QString *what)> &differing, const QString &table);

// A read confirmed as Confirmer::read() confirms it, for callers without a Confirmer.
std::optional<QByteArray> readConfirmed(TScaleBusComm &comm, const std::function<std::optional<QByteArray>()> &read);

} // namespace confirm
} // namespace tmk
