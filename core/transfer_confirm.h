#pragma once
// Confirmed transfers. Acknowledgements carry no record number and data answers no field to
// match them by, so which answer belongs to which record is never taken on trust alone:
// - a record the scale can be asked for again is read back right after it was acknowledged and
//   compared with what was sent; one that differs is sent again, a bounded number of times;
// - the transport never takes an answer it can tell is not the read's (one waiting before the
//   read was sent, of the wrong kind, from elsewhere) and reads once more a read whose answer
//   repeats an earlier read's, which a late copy does; a read whose answer still repeated one
//   while the line gave signs lately that answers do not pair up (TScaleBusComm::strays()) is
//   read again with the line quiet before and after, until a read has no stray around it;
// - a clear, and the freeing of sales, is confirmed by reading what it changed (the usage map,
//   a block of the cleared range, the sales count or pointers), never by its acknowledgement,
//   once the answers its unanswered tries still owe were awaited (such a try may yet land);
// - PLUs the scale places itself and price updates are looked for by their LF code where they
//   should be, then in the used part of the PLU table: a slot names its PLU, so these reads are
//   not doubled;
// - a write no read can confirm (nutrition values, the start of the rebate table) is believed
//   on its acknowledgement.
// A run hands the records it sends (or the reads it wants) to these routines and gets back
// what is confirmed; a failure leaves its words in the transport's lastStatus().
#include "core/scale_record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace tmk {

class TScaleBusComm;

namespace confirm {

class Confirmer;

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
    // Message records that carry no message (every data byte FFh) are not read back one by one
    // but together, from the message-usage map (BlankMessages): off where the scale's map does
    // not cover the records sent.
    bool blankMessagesByMap = false;
    bool pluTable = false;        // the scale keeps its PLUs without limit (memory type 2)
    bool pictures = true;         // command 0 blocks are read back (not the KT input method)
    bool userFont = true;         // the user font and index (7, 8) are read back; not where they go
                                  // by their own index, which the scale places itself
    // Message records that carry no message at message numbers below `clearedMessages` (2 at
    // `messageBase` + number, 98 by number) are not read back: a clear of the message area earlier
    // in the run was proven (by its witness block where the scale shows no map), and such a record
    // writes what that clear left there. Nothing else of the run writes to their places, and a
    // clear landing late only blanks them again. 0: every one is read back.
    int clearedMessages = 0;
    int messageBase = 0;
};
std::optional<ReadBack> blockReadBack(const quint8 *record, const BlockRules &rules);
ReadBackRule blockRule(const BlockRules &rules);

// Message records without a message (2 at the 197 message blocks from `messageBase`, 98 by
// number), sent without a read-back of their own: the message-usage map must show each of them
// free. Those it shows in use are sent again, at most Confirmer::kResends times.
class BlankMessages {
public:
    static bool isBlank(const quint8 *record);
    // Takes note of a blank message record as it was sent.
    void note(const quint8 *record, int messageBase);
    bool isEmpty() const { return m_records.isEmpty(); }
    // `mapped`: the map is read with command 120 (a scale of mapped messages), else with 14/18.
    bool confirm(Confirmer &confirmer, bool mapped) const;

private:
    QHash<int, QByteArray> m_records;   // message number -> the record sent
};

// The records of label `number` (6 D0 .. 15 E1): its picture blocks as blockRule() reads them
// back, and its format record (9, or 90h / 55h with the extended commands) read back where the
// scale keeps it. A scale that keeps two labels a format block (`pairedFormats`: every memory
// type but 2) holds the even label's first half in the block's lower half and the odd label's
// first half in its upper half; only that half is compared (a plain record is the whole shared
// block, its label's half in place: tmk::sharedLabelFormat). With memory type 2 the plain format
// is read from the label's own area (14/3, memory 81h).
ReadBackRule labelRule(int number, bool pairedFormats, const BlockRules &rules = {});

// How long the line must stay silent to count as quiet: a fraction of the retry interval,
// long enough for a copy of an answer the network doubled to arrive.
int quietTime(const TScaleBusComm &comm);
// How late a copy of an earlier answer can still come: as long as an exchange's tries can take,
// and a little more. The last of the reads made with the line quiet waits for the line to stay
// silent that long first, so that a line where copies come seconds late does not fail a read
// whose answers all matched.
int lateCopyHorizon(const TScaleBusComm &comm);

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
    // A read believed as it stands unless its answer repeated an earlier read's while strays
    // came lately; then read again with the line quiet until a read has no stray around it. The
    // last of those reads follows a silence as long as lateCopyHorizon(): what answers it then is
    // its own (equal blocks repeat each other; the strays of its own tries tell nothing), and it
    // counts when nothing is left over after it.
    // nullopt when no data record came (lastStatus() says why).
    std::optional<QByteArray> read(const std::function<std::optional<QByteArray>()> &read);

    const Tally &tally() const { return m_tally; }
    // Tells a failure of the confirmation itself (see confirmationFailed()).
    void fail(const QString &text);
    // The last failure was the confirmation's own (a record that never read back as sent, a
    // read never clean), not the transport's.
    bool confirmationFailed() const { return m_confirmationFailed; }
    TScaleBusComm &comm() { return m_comm; }

    static constexpr int kResends = 3;
    static constexpr int kQuietTries = 4;

private:
    friend bool sendRecords(Confirmer &, int, const std::function<bool(int, quint8 *)> &,
                            const std::function<void(int)> &, int *, const std::function<bool()> &);
    // A run of records (sendRecords()): a read-back answered twice alike does not wait a few
    // answer times for a third answer (its own, had the two been copies of an earlier answer);
    // the records that follow take that time, and such an own answer comes during their
    // exchanges, where the transport drops it as a stray. The record stays provisional until
    // the run ends: a stray seen meanwhile has every provisional record read back again with
    // the line quiet (and sent again where it differs), and the run's end waits once for late
    // answers, then reads once more each provisional record whose answers repeated another
    // read's (copies of that read's answers may have stood in for both of its own, with no stray
    // to tell). endRun() is false when a provisional record does not confirm so.
    void beginRun();
    bool endRun();
    void abandonRun();
    bool recheckProvisional(bool force = false);
    // Reads the record back with the line quiet before and after, sending it again while it
    // reads other than sent; false when it never reads back as sent (or cannot be read).
    bool confirmQuietly(const quint8 *record, int length, const ReadBack &rb);
    // Reads the record back; true when equal. *answered is false when no data record came.
    bool readsBack(const quint8 *record, const ReadBack &rb, bool *answered);
    // The line silent for quietTime() (`outlastCopies`: for lateCopyHorizon()).
    bool quiet(bool outlastCopies = false);
    // Whether the read just made can be believed as it stands: it did not repeat an earlier
    // answer while the line had given strays lately (two late copies of equal blocks can both
    // stand in for one read). Strays around a read that repeated nothing do not count: what
    // the transport dropped was not taken, and a late copy of an earlier answer repeats it.
    bool believable() const;

    struct Provisional {
        std::array<quint8, wire::kMaxRecordSize> record{};
        int length = 0;
        ReadBack readBack;
        int index = -1;   // the record's number in the run
        bool repeated = false;   // its answers repeated another read's (see endRun())
    };

    TScaleBusComm &m_comm;
    ReadBackRule m_rule;
    Tally m_tally;
    bool m_confirmationFailed = false;
    bool m_inRun = false;
    bool m_awaitedThirdCopy = true;         // the transport's setting before the run
    QList<Provisional> m_provisional;
    quint64 m_provisionalStrays = 0;        // strays() before the first provisional read-back
    quint64 m_runStrays = 0;                // strays() when the run began
    bool m_straysBeforeRun = false;         // ... and strays came shortly before it
    int m_runIndex = -1;                    // the run's record being sent
    int m_recheckFailed = -1;               // the run's record whose recheck failed; -1: none
};

// PLUs the scale places itself (11 at 0: four 64-byte PLU slots a record) and price updates
// (14/6: 36 entries of LF code and unit price) have no block of their own to read back: they
// are confirmed by finding each PLU by its LF code in the scale's PLU table.
struct PluTable {
    int blocks = 0;                                              // blocks the table can hold
    std::function<std::optional<QByteArray>(int block)> read;    // block i of the table
    // The table blocks in use, from the scale's PLU-usage map (1024 and 5120 scales); unset
    // where the scale keeps its PLUs without limit: the table then ends at the first block
    // whose first byte is FFh. nullopt when the map could not be read.
    std::function<std::optional<QList<int>>()> usedBlocks;
    bool usedFromMap = true;   // usedBlocks names only the blocks in use (a scale without its map
                               // gives every block: a table read through is then not full, and
                               // `newPlaces` is a guess from the table's known end, from which the
                               // look goes on to the first block without a PLU)
    // Where the PLU of an LF code (its three bytes as in the slot) should be, when the program
    // knows (it put it there with a download of the same sheet); -1 when it does not.
    std::function<int(const QByteArray &lf)> where;
    // Where the scale puts PLUs it does not hold yet, when the program can tell (see
    // firstFreeBlocks() and blocksFrom()): given how many of the PLUs sent have no place from
    // `where`, the blocks to look in after `where`'s, before the used part of the table.
    std::function<QList<int>(int count)> newPlaces;
};

// The table blocks the scale fills with `count` PLUs it does not hold yet, from its PLU-usage map
// read before they were sent: the blocks of its first free slots. A 5120-PLU map shows blocks,
// not slots, so the last block in use before the first free one (it may have room) comes first.
QList<int> firstFreeBlocks(const QByteArray &map, bool bitPerBlock, int blocks, int count);
// On a scale without limit, which puts new PLUs after the last one it holds: block `last` (the
// last the program knows in use; it may have room) and as many after it as `count` PLUs fill.
QList<int> blocksFrom(int last, int count, int blocks);

struct ScaleAreas;
// The PLU table of a scale as the runs read it: on a scale without limit from memory 80h, block
// by block to its first empty one; otherwise table block b at PLU Base + b (b < 256) or PLU Base
// Ext + b - 256, the blocks in use from the PLU-usage map. Reads go through `confirmer`.
PluTable scalePluTable(Confirmer &confirmer, const ScaleAreas &areas);

// Before PLUs go for the scale to place (11 at 0): where it will put those it does not hold yet
// (table.newPlaces). On 1024 and 5120 scales its PLU-usage map is read now (*full: no block is
// free); a map that cannot be read leaves no prediction. On a scale without limit, and on a 1024
// or 5120 scale that does not show its map: the blocks from the last of `known` (LF code -> table
// block, where the program knows its PLUs are: what it wrote and read back, or found) on.
void predictNewPlaces(Confirmer &confirmer, const ScaleAreas &areas, const QHash<QByteArray, int> &known,
                      PluTable &table, bool *full = nullptr);

// The PLU-usage map (14/17) as table blocks in use: one bit a PLU on a 1024-PLU scale, one bit a
// block on a 5120-PLU scale (bit n: bit 7 - n mod 8 of byte n div 8).
QList<int> usedTableBlocks(const QByteArray &map, bool bitPerBlock, int blocks);
bool mapBit(const QByteArray &map, int n);
// A block of a 1024 or 5120 table none of whose four slots holds a PLU (each all FFh or all 0):
// a block its PLU-usage map shows free.
bool holdsNoPlu(const QByteArray &block);

class PlacedRecords {
public:
    // Takes note of a record as it was sent (261 bytes); other commands are not noted.
    void note(const quint8 *record);
    bool isEmpty() const { return m_slots.isEmpty() && m_prices.isEmpty(); }

    struct Found {
        QList<QByteArray> again;   // records to send again for PLUs missing or not as sent
        int missing = 0;           // PLUs not as sent (placed PLUs and prices of held PLUs)
        QList<QByteArray> absent;  // LF codes of price entries the scale does not hold
        QList<QByteArray> unseen;  // LF codes of price entries not found in a pass that cannot
                                   // tell they are not there (sent again with the others)
        bool complete = false;     // the used part of the table was read through, with no
                                   // stray and no answer left over: what was not found is not there
        bool full = false;         // ... and it has no free slot
        int reads = 0;
        QHash<QByteArray, int> places;   // LF code -> table block, of the PLUs looked for and found
        QHash<int, QByteArray> blocks;   // table block -> its bytes, of the blocks read
    };
    // Looks for every noted PLU: first in the blocks where `table.where` puts them, then (PLUs
    // it has no place for) where `table.newPlaces` says the scale puts new ones and, on a table
    // without limit, on from there to its end, then through the used part of the table until
    // all are found. nullopt when a block could not be read
    // (lastStatus() says why).
    std::optional<Found> find(Confirmer &confirmer, const PluTable &table) const;

private:
    QHash<QByteArray, QByteArray> m_slots;    // LF code -> the 64-byte slot last sent for it
    QHash<QByteArray, QByteArray> m_prices;   // LF code -> the 4-byte price last sent for it
};

// Confirms what `placed` noted, sending again what is missing a bounded number of times; false
// (with the count in lastStatus()) when PLUs stay missing or the table cannot be read. A price
// for an LF code the scale does not hold changes nothing there: those LF codes go to *absent.
// *places gets the table block each PLU looked for was found in, for the next run to look there;
// *blocks the table blocks the look that found them all read, as they read then.
// A failure tells apart the prices found other than sent and the LF codes of prices never found
// in a pass that could prove them absent: those go to *unseen (the last try's).
bool confirmPlaced(Confirmer &confirmer, const PlacedRecords &placed, const PluTable &table,
                   QList<QByteArray> *absent = nullptr, QHash<QByteArray, int> *places = nullptr,
                   QList<QByteArray> *unseen = nullptr, QHash<int, QByteArray> *blocks = nullptr);

// Records 0..count-1 in turn, each built by build(i, record) into the 261 bytes of `record`
// (sum included) and sent and confirmed by `confirmer`; one it returns false for is not sent.
// Each record is built while the one before it is on its way to the scale, in time its answer
// takes anyway (one whose build did not happen there is built before it goes). before(i) runs
// first for each record: counts and the window's pumps. False at the first record that failed,
// its index in *failed. An abort that the pumps in before(i) handle comes when no wait is
// running, and the next exchange would not see it: when `stopped` then says true, record i is
// not sent, and the sending ends as an aborted wait ends it (TScaleBusComm::EndedByAbort()).
// A record whose read-back was answered twice alike is proven by the end of the run (see
// Confirmer::beginRun()): a failure there names that record in *failed.
bool sendRecords(Confirmer &confirmer, int count, const std::function<bool(int i, quint8 *record)> &build,
                 const std::function<void(int i)> &before, int *failed = nullptr,
                 const std::function<bool()> &stopped = {});

// What a clear changed, read back: true when the cleared range reads empty, false when it
// does not, nullopt when it could not be read (lastStatus() says why). Reads go through the
// confirmer (Confirmer::read).
using ClearCheck = std::function<std::optional<bool>(Confirmer &confirmer)>;
// The PLU-usage map (14/17) shows none of bits first..last set.
ClearCheck pluMapClear(int first, int last);
// Block 0 of the message-usage map (14/18, or 120 on a scale of mapped messages) shows none of
// the messages 0..count-1.
ClearCheck messageMapClear(bool mapped, int count);
// Each block reads empty: every byte FFh, or every byte 0 (`firstByteOnly`: its first byte is
// FFh, the end of a PLU table).
ClearCheck blocksEmpty(QList<int> blocks, quint8 memory, bool firstByteOnly = false);

// Where a scale keeps what the download runs clear, and how each area is read back after a
// clear. `pluType`: 0 the 1024-PLU table at PLU Base, 1 the 5120-PLU table at PLU Base and PLU
// Base Ext, 2 PLUs kept without limit (their table read from memory 80h).
struct ScaleAreas {
    int pluType = 0;
    int pluBase = 0;
    int pluBaseExt = 0;
    int messageBase = 0;
    bool mappedMessages = false;   // the message-usage map is read with command 120
    // The scale shows its PLU- and message-usage maps (14/17, 14/18). One that acknowledges
    // those reads instead does not: its clears are proven by a block of the area.
    bool usageMaps = true;
    // A clear earlier in the same run proved the table without limit empty (pluType 2): a clear
    // of either PLU area empties the whole table, so the next one has nothing left to prove.
    bool tableProvenEmpty = false;
};

// How a clear is proven done. A read that shows the area empty proves nothing when it showed the
// same before the clear (a lost clear, whose acknowledgement a late one stood in for, leaves it
// so); so a clear is proven either by the scale's usage map, which names what the area holds, or
// by a witness block of the area, written with a marker (a block of zero bytes: free slots, a
// blank message) and read back before the clear, so that it holds something and has not been
// read empty since: after the clear it must read cleared (every byte FFh or 0; a table without
// limit ends there: its first byte FFh) and other than before. (A witness read empty before the
// clear would have given answers that copies of, held by the network, pass for its read after
// it.) A witness no marker can be written to is read before the clear instead and must hold
// something then.
struct ClearProof {
    ClearCheck check;          // a read that proves it alone (a map, or every block of a range)
    bool checkIsMap = false;   // `check` reads a usage map: a scale that acknowledges the read
                               // instead shows none, and the witness proves the clear
    int witness = -1;          // the witness block; -1: none
    quint8 memory = 0;         // ... of this memory
    bool tableEnd = false;     // ... read as a table without limit reads its blocks
    int markerCommand = -1;    // writes the witness; -1: none (an empty witness proves nothing,
                               // and the clear is believed: see areaClearProof())
    quint16 markerAddress = 0;
};
// The proof of a clear of blocks first..last of `memory`: the PLU-usage map for the PLU areas of
// the 1024 and 5120 tables and the message-usage map for the 197 message blocks, where the scale
// shows them, and their first block as the witness otherwise (written with command 1 or 2); the
// table's first block (memory 80h, command 1) for PLU Base and PLU Base Ext of a scale without
// limit, where either clear empties the whole table (it keeps no PLUs at those blocks), unless
// an earlier clear of the run proved the table empty (areas.tableProvenEmpty): the clear is then
// believed on its acknowledgement; and otherwise every block of the range reading empty.
ClearProof areaClearProof(const ScaleAreas &areas, int first, int last, quint8 memory);

// The message area: 197 blocks from areas.messageBase in memory 0, cleared whole before messages
// go. clearsMessageArea: blocks first..last of `memory` are that area.
constexpr int kMessageAreaBlocks = 197;
bool clearsMessageArea(const ScaleAreas &areas, int first, int last, quint8 memory);
// How the message records sent into the message area are read back: the blank ones together from
// the message-usage map where the scale shows it; where it does not, not at all when the area's
// clear was proven earlier in the same step (`areaCleared`: what they write is what it left).
void messageRules(BlockRules &rules, const ScaleAreas &areas, bool areaCleared);
// Whether a clear done with `proof` proved the table without limit empty (its first block the
// witness): the run's next PLU clear is then believed (ScaleAreas::tableProvenEmpty).
bool provesTableEmpty(const ClearProof &proof);

// A clear proven by its witness read twice alike, whose third answer (see
// TScaleBusComm::thirdCopyWaitMs()) was not awaited: the writes that follow take that time, and
// settleClear() then makes sure that nothing stray came meanwhile.
struct OwedWitness {
    bool owed = false;
    quint64 strays = 0;        // strays() after the witness read
    QElapsedTimer since;       // ... and when it ended
    ClearProof proof;
    quint16 first = 0, last = 0;
    quint8 memory = 0;
    int waitFactor = 1;
};
// Right after the writes that followed the clear (never a read: it could take the witness's
// own answer for its own): the rest of the third answer's time waited, and when anything stray
// came since the witness read, the clear is made and proven again, every wait taken. False
// (lastStatus() says why) when that fails.
bool settleClear(TScaleBusComm &comm, OwedWitness &owed);

// 14/4: blocks first..last of `memory` cleared and proven so by `proof`; a clear that does not
// read so is sent again (at most Confirmer::kResends times). The reply wait is `waitFactor` times
// the retry interval meanwhile, as req::clearRange waits; a try that got no answer in it is sent
// again at once, not waited for once more. When the map the proof reads is acknowledged instead
// of shown, *mapUnshown is set and the witness proves this clear.
// With `owed`, a witness read twice alike does not wait for a third answer: *owed then holds
// what settleClear() finishes, which the caller runs after the writes that follow.
bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor, const ClearProof &proof,
                bool *mapUnshown = nullptr, OwedWitness *owed = nullptr);
bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor, const ClearCheck &cleared);

// What a run wrote after its clears, read once more before it ends. A clear the network
// delivers a second time (or holds back) later than its own answer erases what was written and
// read back since, and its acknowledgement comes unasked, where nothing tells it from another
// record's. Such a clear erases every block written before it landed; so the block written
// first into each cleared area that has a read-back of its own is read again before the run
// ends (it stands for every block written after it), and so is a block the scale fills itself
// there (the first block of a table without limit), whose PLUs a search may have placed again
// since: one that no longer reads as written means the area was erased and must be sent again.
class ClearWatch {
public:
    enum Area { Plu, Messages, PluExt };
    // The area was cleared: the next block written there is its witness.
    void arm(Area area);
    // Blocks first..last of `memory` were cleared and proven so: where that is an area a download
    // clears, the next block written there is its witness. PLU Base Ext of a 5120 table is an
    // area of its own (PLU Base's clear, which comes after it, does not stand for it: a late copy
    // of what went before the first clear erases a block there); either PLU clear of a table
    // without limit empties its one table.
    // `strays`: TScaleBusComm::strays() as the clear was proven (see held()).
    void armCleared(const ScaleAreas &areas, int first, int last, quint8 memory, quint64 strays);
    // A record sent into `area` with its read-back (nothing is noted without one). A PLU block
    // written into PLU Base Ext's blocks while that area is armed goes to PluExt.
    void note(Area area, const quint8 *record, const std::optional<ReadBack> &readBack);
    // A block of `area` that must not read cleared (a table without limit, whose first block the
    // scale fills itself): it is read as `memory` / `tableEnd` say, as a witness beside the first
    // block noted with its read-back.
    void noteInUse(Area area, quint16 block, quint8 memory, bool tableEnd);
    // The table blocks the look for the placed PLUs read as it found them all
    // (confirmPlaced()): the block in use must read so at the end, byte for byte (a block of
    // zeros is no cleared table end, yet holds none of the PLUs the scale placed there).
    void placedFound(Area area, const QHash<int, QByteArray> &blocks);
    void reset() { m_areas = {}; }
    bool watching() const;
    // Each witness read again: true when all read as written (or none is noted); false when one
    // no longer does (lastStatus() names it) or cannot be read. The watch reads what earlier reads
    // of the run read, and finds it as they did: a copy of such an earlier answer, standing in for
    // an answer lost on the way, repeats no other request's and passes for the watch's own. So
    // when anything stray came since the last clear was proven (a copy of a clear landing again
    // acknowledges unasked) or comes during the watch, the witnesses are read again once the line
    // has been silent for as long as copies can come late (lateCopyHorizon()), and quiet after,
    // until a round of reads has nothing stray around it.
    bool held(Confirmer &confirmer) const;

private:
    enum class Reading { Held, Erased, Unread };
    // Every witness read once; Erased names the first that no longer reads as written in *what.
    Reading readWitnesses(Confirmer &confirmer, QString *what) const;

    struct Witness {
        bool armed = false, noted = false, inUse = false, tableEnd = false;
        ReadBack readBack;
        QByteArray expected;   // the data bytes the read-back compares
        quint16 block = 0;     // the block in use (inUse)
        quint8 memory = 0;
        QByteArray inUseBytes; // ... as the look for the placed PLUs read it; empty: not read
        quint8 command = 0;
        quint16 address = 0;
        int first = -1, last = -1;   // PluExt: the blocks of the area
    };
    std::array<Witness, 3> m_areas{};
    quint64 m_strays = 0;   // strays() as the last clear was proven
};

// How the scale was let go (letGo()).
enum class LetGo { Done, Unanswered, Erased };
// Disconnects the network scale at `address` at the end of a run whose last reads found what it
// wrote held (`proven`: the watch that ClearWatch::held() found so; none: nothing to prove). An
// acknowledgement that is not surely the disconnect's (TScaleBusComm::lastAckSure()) may be a
// late answer to another record: a copy of a clear that lands after those reads acknowledges
// unasked, erases what the run wrote and stands in for a disconnect lost on its way, so that the
// scale is never let go. Then the scale is connected again, `proven` is read once more (Erased
// when it no longer holds) and the scale is let go again, until a disconnect is surely
// acknowledged; at most Confirmer::kQuietTries times (then Unanswered). Without a watch, and on
// the serial bus (which neither doubles nor holds back a record), the acknowledgement is believed.
LetGo letGo(TScaleBusComm &comm, quint32 address, const ClearWatch &proven);

// A record whose effect a read shows (the freeing of sales): sent, then `done` reads whether it
// took effect (nullopt: the read failed). One that did not is sent again, at most
// Confirmer::kResends times; `done` returns false with *final set when sending again must not
// be tried (the scale's state moved other than the record moves it).
// `what` names the record in the failure; `waitFactor` as in clearRange().
bool sendConfirmedBy(TScaleBusComm &comm, const quint8 *record, const std::function<std::optional<bool>(bool *final)> &done,
                     const QString &what, int waitFactor = 1);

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
