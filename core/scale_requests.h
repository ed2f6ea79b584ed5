#pragma once
// Asking a scale things: the sub-codes of command 14 and the memory selectors by name, and
// typed requests that fill the transport's data buffer (TScaleBusComm::FData) and hand back the
// 256 answer bytes, so no program fills the buffer by hand. Opening a scale (openScale) and
// letting it go (closeScale) are here too, one sequence for every program that talks to one
// scale at a time.
//
// Where the bytes live: a request is a scale record (core/scale_record.h) whose data bytes
// carry the arguments, low byte first; every data byte a request does not name is 0, unless
// the caller passes the bytes to send after the named ones (the label editor's upload keeps
// what the previous answer left there). Records with data of their own (PLU blocks, messages,
// labels, fonts) are built by their codecs and sent with sendRecord.
#include "core/link_target.h"
#include "core/scale_identification.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace tmk {

class TScaleBusComm;

namespace req {

// Command 14 carries its sub-code in the address field.
constexpr quint8 kCommand = 14;
enum Sub : quint16 {
    Connect = 1,
    Disconnect = 2,
    ReadBlock = 3,          // block (2 bytes), memory selector
    ClearRange = 4,         // first block, last block (2 bytes each), memory selector
    PriceUpdate = 6,        // 36 LF codes with their unit prices
    ClearSales = 7,
    RebateSchedule = 9,
    FirmwareWord = 16,      // FFh 0Fh 00h: the answer's bytes 16..17 (also the factory service request)
    PluMap = 17,            // the PLU-usage map
    MessageMap = 18,        // block n of the message-usage map (byte 0 = n)
    FunctionSettings = 20,
    BroadcastCounter = 21,
    SalesPointers = 22,     // the sales ring's start and end blocks
    SalesDone = 23,         // the last sales block read (2 bytes)
    TemperatureTable = 24,
    TemperatureAdjust = 25,
    SelfTest = 33,
    EndOfBroadcast = 34,
    SalesCount = 128,       // the number of stored sales (no-limit scales)
};

// The memory selector of block reads and range clears (request byte 2, resp. 4).
enum Memory : quint8 {
    Rom = 0x00,
    Ram = 0x10,             // sale totals, self-test results
    Eeprom = 0x20,
    PluTable = 0x80,        // PLU blocks of a scale without limit
    LabelArea = 0x81,       // label blocks by label number (scales without limit)
    Schedule = 0x82,        // the rebate schedule of a scale without limit
    RebateTable = 0x83,     // the new rebate table
};

// The 256 data bytes as the last exchange left them in the transport's buffer: the answer of
// the last read (or of the last failed one, whatever arrived).
QByteArray lastData(const TScaleBusComm &comm);

// A read of its own command and address with `request` as data bytes 0.. (at most 256, the rest
// 0): the 256 answer bytes, or nullopt when no data record came (lastStatus() says why).
std::optional<QByteArray> readRecord(TScaleBusComm &comm, quint8 command, quint16 address, QByteArrayView request = {});
// A write of `data` (at most 256 bytes, the rest 0): true when acknowledged.
bool sendRecord(TScaleBusComm &comm, quint8 command, quint16 address, QByteArrayView data = {});
// Command 14 with a sub-code: a read, and a write. A scale that stores or erases before it
// answers gets a reply wait `waitFactor` times the transport's retry interval meanwhile.
std::optional<QByteArray> readSub(TScaleBusComm &comm, quint8 sub, QByteArrayView request = {});
bool sendSub(TScaleBusComm &comm, quint8 sub, QByteArrayView data = {}, int waitFactor = 1);

// 14/3: block `block` of `memory`. `tail` goes to data bytes 3.. (default: 0).
std::optional<QByteArray> readBlock(TScaleBusComm &comm, quint16 block, quint8 memory = Rom, QByteArrayView tail = {});
// 14/3 of a label kept by its number (scales without limit): data bytes label, block, 81h;
// block 0 is the format block, block i + 1 picture or QR block i.
std::optional<QByteArray> readLabelAreaBlock(TScaleBusComm &comm, int label, int block, QByteArrayView tail = {});

// 14/4: blocks first..last of `memory` are cleared. A scale takes long to erase: the reply wait
// is `waitFactor` times the transport's retry interval meanwhile, and comes back after.
bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor = 1);

// 14/16 with FFh 0Fh 00h: the big-endian word of answer bytes 16..17; nullopt without answer.
std::optional<quint16> readFirmwareWord(TScaleBusComm &comm);
// Old firmware: a word below 1560h, or no answer. Old firmware takes no extended label commands.
bool isOldFirmware(std::optional<quint16> word);

// 14/3 of block FFFh: who the scale is; nullopt when no data record came.
std::optional<ScaleIdentity> identify(TScaleBusComm &comm);

} // namespace req

// ------------------------------------------------------------------ opening and closing

struct OpenOptions {
    bool identify = true;       // read the identification after the connect
    bool firmware = false;      // then the firmware word as well (its answer may be missing)
    // Called once the port is open, before the connect record (a status line "Connect...").
    std::function<void()> connecting;
};

struct OpenedScale {
    enum class Failure { None, Port, Connect, Identify };
    Failure failure = Failure::None;
    std::optional<ScaleIdentity> identity;   // with OpenOptions::identify, on success
    std::optional<quint16> firmware;         // with OpenOptions::firmware; nullopt: no answer
    QString status;                          // the failure in the transport's words
    bool ok() const { return failure == Failure::None; }
};

// One scale on the link: broadcast off, the target's mode, COM port and baud rate, the port
// opened (serial) or the host and UDP port set, the connect record with the target's number,
// then as `options` ask the identification and the firmware word. A target that names no
// scale fails at the port with its refusal line; nothing is sent. On a failure after the port
// opened, the port stays open: the caller tells the failure, then calls closeScale.
OpenedScale openScale(TScaleBusComm &comm, const LinkTarget &target, const OpenOptions &options = {});

enum class Disconnect {
    None,       // the port is closed without a disconnect record (after a failure)
    Quick,      // one try, whatever the retry count (leaving after a failure)
    Normal,     // with the transport's retries
};
// Lets the scale go: the disconnect record as asked, then the serial port is closed (a UDP
// link has nothing to close). A normal disconnect that is not acknowledged returns false and
// leaves the port open, so the caller can tell it and then close with Quick or None.
bool closeScale(TScaleBusComm &comm, const LinkTarget &target, Disconnect how);

} // namespace tmk
