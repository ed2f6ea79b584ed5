#pragma once
// The scale's sales memory. A scale of unlimited PLUs keeps a list of 128-byte sale records:
// it tells their count (14/128), gives two a block (136, or 133 in the KT family) and frees
// them all on the end record (132). A 1024 or 5120 scale keeps them in a ring of ROM blocks
// (two records a block): it tells the filled ranges (14/22), the PC reads the blocks with the
// ordinary block read (14/3), and the scale frees the ring up to the block the PC names (14/23).
// Nothing is freed before that end record.
#include "command_table.h"

#include <QDateTime>

namespace scalesim {

// One sale in the default record layout.
struct SaleSpec {
    int user = 1;
    int lfCode = 1;
    qint64 unitPrice = 0;      // in the smallest currency unit
    qint64 totalPrice = 0;
    int weightUnit = 4;        // 0..12
    int clerk = 0;             // 0..14
    int weightCount = 0;       // as the scale counts it (grams ...)
    QDateTime saleTime;        // minutes are kept, seconds are not
    int rebate = 0;
    QDateTime onlineTime;
    int quantity = 1;
    QByteArray name;           // at most 36 bytes
};
QByteArray encodeSaleRecord(const SaleSpec &sale);
// `count` distinct sales (LF codes 100000 + i), one a minute from `start`.
QList<QByteArray> generateSales(int count, const QDateTime &start);
// `count` sales of a shop's day spread over `days` days up to `lastDay` (as evenly as they go,
// the earliest day first), from 08:00 every seven minutes; twelve items (LF codes 100000..100011)
// sold again and again, each sale at its own minute.
QList<QByteArray> generateSalesOverDays(int count, int days, const QDate &lastDay);

struct SalesState {
    QList<QByteArray> records;         // unlimited PLUs
    // The ring's filled ranges (block numbers, end included; none when end < start or, for the
    // second, when its start is 0).
    int start1 = 1, end1 = 0, start2 = 0, end2 = 0;
    // The ring's last block holds one record: the next sale goes into its empty half, and the
    // pointers stay as they are.
    bool lastHalfEmpty = false;
    int endRecords = 0;                // end records taken (132 or 14/23)
    // Where a scale of unlimited PLUs keeps the time of the newest sale an end record freed
    // (empty: nowhere), so that a scale started again on that file holds none of them again.
    QString freedFile;
};

// The time a sale record was rung up (minutes kept); invalid when its bytes are no time.
QDateTime saleTimeOf(const QByteArray &record);
// The newest freed sale's time kept in `file` (invalid when there is none or it cannot be read).
QDateTime freedUpTo(const QString &file);
// Keeps `time` in `file` as the newest freed sale's time (whole or not at all); false when it
// could not be written.
bool keepFreedUpTo(const QString &file, const QDateTime &time);
// The records rung up after `freed` (all of them when it is invalid); records without a time stay.
QList<QByteArray> salesAfter(const QList<QByteArray> &records, const QDateTime &freed);

// The scale sells one of each PLU it holds, one a minute from `start`: LF code, unit price and
// the name bytes as its PLU records carry them (its own font codes). Records for loadSales().
QList<QByteArray> sellHeldPlus(const SimScale &scale, const QDateTime &start);

// Gives the scale its sales: the list of an unlimited scale, or the ring of a 1024/5120 scale
// from block `firstBlock` (with the blocks after `firstRangeBlocks` in a second range that
// starts at `secondBlock`, when that is above 0).
void loadSales(SimScale &scale, const QList<QByteArray> &records, int firstBlock = 100, int firstRangeBlocks = -1,
               int secondBlock = 0);
// New sales after the ones the scale holds, as the scale rings them up: a ring fills the empty
// half of its last block first, then grows by whole blocks after its last range.
void appendSales(SimScale &scale, const QList<QByteArray> &records);
// The sales the scale still holds, in order.
QList<QByteArray> heldSales(SimScale &scale);

void registerSalesCommands(CommandTable &table);

} // namespace scalesim
