#pragma once
// One simulated scale: who it is (serial number, model), its sparse memory, its state per
// command, and the faults it is told to make.
#include "scale_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <typeindex>
#include <unordered_map>

namespace scalesim {

// A record as the scale received it.
struct Record {
    quint8 command = 0;
    quint16 address = 0;       // block address or, for command 14, the sub-code
    QByteArray bytes;          // the whole record, sum included (261 bytes; 262 from the label editor)
    bool sumOk = true;

    const quint8 *data() const { return reinterpret_cast<const quint8 *>(bytes.constData()) + 3; }
};

// What the scale answers.
struct Reply {
    enum Kind { None, Ack, Nak, Data };
    Kind kind = Ack;
    QByteArray record;         // Data: the 261-byte record

    static Reply none() { return {None, {}}; }
    static Reply ack() { return {Ack, {}}; }
    static Reply nak() { return {Nak, {}}; }
    // A data record of the request's command and address with these 256 data bytes.
    static Reply data(const Record &request, const QByteArray &data256);
};

// A fault the scale makes on matching records.
struct FaultRule {
    enum Kind {
        Refuse,        // answers 55h and ignores the record
        Silence,       // takes the record but never answers
        Drop,          // the record is lost on the way: not taken, not answered
        Delay,         // answers after `ms`
        LateDuplicate, // answers at once and the same again after `ms`
        BadSum,        // a data answer carries a wrong sum
        Foreign,       // the answer comes from another address (UDP; silence on the bus)
        Short,         // only the first `bytes` bytes of the answer leave
        Oversize,      // the answer is padded to `bytes` bytes
        Reorder,       // the answer is held and leaves after the scale's next answer (after `ms`
                       // when no other answer comes first)
        DoubleRequest, // the record reaches the scale twice: handled and answered, and the same
                       // again after `ms`
        LateRequest,   // the record reaches the scale only after `ms`, then is handled and answered
        StaleAck,      // the record is lost on the way, and an acknowledgement of an earlier record
                       // (a copy the network held) arrives `ms` after it
        StaleData,     // the record is lost on the way, and a copy of the last data record the scale
                       // answered (a copy the network held) arrives `ms` after it
    };
    Kind kind = Refuse;
    int command = -1;          // -1: any
    int sub = -1;              // address / sub-code, -1: any
    int skip = 0;              // matching records let through before the rule starts
    int count = 1;             // times it fires; 0 = every matching record from then on
    int ms = 0;
    int bytes = 0;
    int block = -1;            // data bytes 0..1, low byte first (a block read's block), -1: any
    int copies = 1;            // LateDuplicate: the copies that come, each `ms` after the one before
    // StaleData: the copy is of the last data answer to a record of this command, address or
    // sub-code and block (data bytes 0..1); -1: any.
    int fromCommand = -1, fromSub = -1, fromBlock = -1;
    bool fromEarliest = false;   // ... the first such answer instead of the last
    // The rule counts records only once the scale has taken `armSkip` + 1 records of this command
    // and address or sub-code (-1: armed from the start): a fault placed after a given record.
    int armCommand = -1, armSub = -1, armSkip = 0;
    int armSeen = 0;

    int seen = 0;              // matching records so far
    int fired = 0;

    bool matches(const Record &r) const;
    // After `seen` was counted: whether the rule fires on this record.
    bool due() const { return seen > skip && (count == 0 || fired < count); }
    static bool kindFromName(const QString &name, Kind *kind);
};

// Faults at random: each datagram (a record as it arrives, an answer as it leaves) suffers one
// fault with chance `rate`, its kind and its lag drawn from a generator seeded with `seed`. The
// draws are made as each record arrives (its own, its answer's and, when the record is doubled,
// the copy's answer's), so the same records in the same order meet the same faults. Network
// scales only: a serial line neither doubles nor reorders frames.
struct FaultMix {
    enum Kind : unsigned {
        AnswerLost = 1u << 0,
        AnswerDoubled = 1u << 1,    // the same answer again after a lag
        AnswerLate = 1u << 2,       // the answer leaves after a late time
        AnswerReordered = 1u << 3,  // held until the scale's next answer has left (at most a late time)
        RequestLost = 1u << 4,
        RequestDoubled = 1u << 5,   // the record arrives again after a lag: handled and answered twice
        RequestLate = 1u << 6,      // the record arrives after a late time
        Answers = 0x0Fu,
        Requests = 0x70u,
        All = 0x7Fu,
    };
    quint32 seed = 1;
    double rate = 0;                 // 0..1 per datagram
    unsigned kinds = All;
    int lagMin = 0, lagMax = 50;     // ms: the copy of a doubled answer or request
    int lateMin = 100, lateMax = 3000;   // ms: a late answer or request; a reordered answer's longest hold
    // ms: a late answer, when it is to come later than a late request may (an answer seconds
    // late lands amid later exchanges; a record that late would undo them); -1: as `late`.
    int answerLateMin = -1, answerLateMax = -1;

    bool on() const { return rate > 0 && (kinds & All) != 0; }
    // "seed=7,rate=0.05,kinds=all,lag=0-50,late=100-3000,answerlate=300-9000"; kinds joined
    // with '+' from all, answers, requests, alost, adouble, alate, areorder, rlost, rdouble, rlate.
    static bool parse(const QString &spec, FaultMix *mix, int *scale, QString *error);
    static const char *kindName(Kind kind);
};

// One fault of the mix as drawn: kind 0 for none.
struct MixFault {
    unsigned kind = 0;
    int ms = 0;
    explicit operator bool() const { return kind != 0; }
    QString text() const;
};

// Memory areas: the three memories a block read selects, and one area per write command whose
// address is a block of its own file (fonts, maps, logo ...).
constexpr int kRom = 0x00, kRam = 0x10, kEeprom = 0x20;
inline int commandArea(int command) { return 0x100 + command; }

class SimScale {
public:
    QString udpAddress;        // empty: not on the network
    quint16 udpPort = 5001;
    qint64 serial = -1;        // < 0: not on the serial bus
    int lineRate = 0;          // the bus rate the scale listens at; 0 = hears every rate
    // Every answer leaves this many ms after it was made, as a real scale's own time to answer
    // (faults come on top); the records keep being taken meanwhile, and the answers leave in
    // the order they were made. May be changed while the simulator runs (withScale).
    int answerDelayMs = 0;
    ScaleModel model;

    // --- link state ---
    bool broadcastReceive = false;   // listed in the last broadcast connect
    int broadcastCounter = 0;        // records received since then
    quint8 broadcastType = 0;        // type byte of the last broadcast connect: 5Ah 1024, A5h 5120 PLUs
    QByteArray lastConnect;          // data bytes of the last connect record

    // --- memory: blocks of 256 bytes; a block never written or cleared reads FFh ---
    QByteArray block(int area, int number) const;
    void setBlock(int area, int number, const QByteArray &bytes);
    void clearRange(int area, int first, int last);
    int blockCount(int area) const;

    QList<FaultRule> faults;
    // Runs as each record is taken, before the scale handles it: what happens on the scale at a
    // given point of a run (a sale rung up while the sales are read). Runs with the simulator's
    // lock held: it works on the scale it is given.
    std::function<void(SimScale &, const Record &)> beforeHandling;
    // Counts the record in every rule that matches it and returns (a copy of) the first that
    // fires: the list may change once the caller lets go of the simulator's lock.
    std::optional<FaultRule> faultFor(const Record &record);

    // Faults at random; the generator restarts from the seed whenever the mix is set.
    void setMix(const FaultMix &m);
    const FaultMix &mix() const { return m_mix; }
    // The next draw for a record arriving (`request`) or an answer leaving.
    MixFault drawMix(bool request);

    // State of a command family (PLU table, messages, sales ...), created on first use.
    template <typename T>
    T &state()
    {
        auto &slot = m_states[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

private:
    FaultMix m_mix;
    std::mt19937 m_mixRandom;
    QHash<quint32, QByteArray> m_memory;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace scalesim
