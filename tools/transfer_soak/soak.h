#pragma once
// What every soak run shares: its settings, its result, and a simulated network scale on a
// thread of its own whose faults the run turns on after its clean set-up.
#include "scale_sim/simulator.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace soak {

struct Settings {
    quint32 seed = 1;
    double rate = 0.01;
    unsigned kinds = scalesim::FaultMix::All;
    int retryMs = 40;
    int retries = 6;
    int lagMin = 0, lagMax = 20;
    int lateMin = 5, lateMax = 160;
    // A late answer may come much later than a late record: seconds later it lands amid the
    // exchanges that came after its own. (A record that late would undo them: no run can
    // guard against that, so records keep the short range.)
    int answerLateMin = 5, answerLateMax = 9000;
    int plus = 2000;          // PLUs of a Download PLU sheet
    int sales = 100;          // sales on the scale before an upload
    int rows = 300;           // rows of an Itemdesk sheet
    // Sales uploads: the chance, per mille, that the scale rings up a sale as it takes a record
    // of the run (a shop selling while its sales are read); 0: none.
    int ringUps = 0;
    bool verbose = false;     // every fault of a run on standard error
    // The TMK5824 and Itemdesk runs on a KT scale that keeps its PLUs without limit (otherwise
    // each kind's own model).
    bool ktWithoutLimit = false;
    // The scales acknowledge the reads of their usage maps instead of answering them.
    bool mapsUnshown = false;
    // The Itemdesk runs on a 5120-PLU scale (otherwise a 1024-PLU one).
    bool itemdesk5120 = false;

    scalesim::FaultMix mix() const;
};

// How a run ended: `ok` as the run itself tells it; `wrong` what the scale holds or what was
// read that differs from what should be (empty when nothing); `failure` the run's own words
// when it did not end OK.
struct Result {
    bool ok = false;
    QString wrong;
    QString failure;
    QString faults;           // what the mix did, counted by kind
    // What went wrong where no read can tell (a sale rung up as the freeing record came, or
    // after it, freed by a copy of it the network held back); counted apart from `wrong`.
    QString unguarded;
    qint64 runMs = 0;         // from the faults turned on to the run's end

    static Result failed(const QString &why)
    {
        Result r;
        r.failure = why;
        return r;
    }
};

// One scale at 127.0.0.1 on a free port, or at `address` on `port` (another scale of the run
// beside the first, on the first's port).
class Scale {
public:
    explicit Scale(const scalesim::SimScale &scale, const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    bool started() const { return m_started; }
    scalesim::Simulator &sim() { return m_thread.sim(); }
    quint16 port() { return sim().udpPort(0); }
    void faultsOn(const Settings &s);
    // No new fault; the late and doubled records of the last ones still land (waited for: they
    // may change what the scale holds; a late answer changes nothing there).
    void faultsOff(const Settings &s);
    // From faultsOn() to faultsOff().
    qint64 runMs() const { return m_runMs; }
    // The mix's faults of the log, counted by kind.
    QString faultCounts();

    template <typename F>
    auto with(F f) { return sim().withScale(0, f); }

private:
    scalesim::SimulatorThread m_thread;
    bool m_started = false;
    QElapsedTimer m_clock;
    qint64 m_runMs = 0;
};

// A folder of the run's own.
struct Folder {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
};

Result tmkDownloadPlu(const Settings &s);
Result tmkUpdatePlu(const Settings &s);
Result tmkUpdatePrice(const Settings &s);
Result tmkSalesList(const Settings &s);
Result tmkSalesRing(const Settings &s);
Result itemdeskDownload(const Settings &s);
Result itemdeskUpload(const Settings &s);
Result itemdeskUpdate(const Settings &s);
Result tagsmithDownload(const Settings &s);
Result tagsmithUpload(const Settings &s);

// Placed faults: each case plants one placement the random mix met rarely, its timing drawn
// from the seed within the placement's window, on a line otherwise clean (no random faults).
// A clear of the PLU table delivered again 100-1000 ms later, amid the PLU writes of a Download
// PLU on a KT scale without limit (answering in 5 or 20 ms; a small sheet's writes bound the
// lateness).
Result caseLateClearCopy(const Settings &s);
// Both PLU clears of a Download PLU on a KT scale without limit lost, each answered by a spare
// acknowledgement, and the doubled witness read after the table clear (its own requests lost)
// answered by two held copies of the first answer the witness gave in the run (empty, where it
// is read before the clear); the scale held an older, longer table behind an empty first block.
Result caseWitnessOwnCopies(const Settings &s);
// Update price after a Download PLU: the price record lost and answered by an acknowledgement
// held over, and the read of a PLU's predicted block (its request lost) answered by a copy of
// the download connection's read of another block, seconds late.
Result caseEarlierConnectionCopy(const Settings &s);
// Update price after a Download PLU on a KT scale without limit, of every other PLU and of three
// LF codes the scale does not hold: every read of one table block (drawn from the seed) answered
// after its retry went, so that each look through the table meets a stray.
Result caseLookStrays(const Settings &s);
// The witness marker of the first PLU clear (a zero block, command 1) delivered again after the
// PLUs were written and looked for, before the run's last reads; the scale answers in 5 or 20 ms.
// On a KT scale without limit (200 PLUs) it zeroes the table's first block, which the scale filled
// itself; on a 5120 scale that acknowledges its map reads (1200 PLUs), the first block of PLU Base
// Ext.
Result caseLateMarkerCopy(const Settings &s);
Result caseLateExtMarkerCopy(const Settings &s);
// A copy of the PLU clear of a Download PLU on a KT scale without limit (200 PLUs, answers in 5
// or 20 ms) landing amid the message writes, and the run's last reads of the table's first two
// blocks lost, each answered by a held copy of that block's earlier answer (the same request).
Result caseWatchOwnCopies(const Settings &s);
// A Download PLU on a KT scale without limit (200 PLUs, answered at once): the disconnect's
// first try lost, and a copy of the PLU clear landing before its second try (its acknowledgement
// stands in for the disconnect's), no later than copies can come late (lateCopyHorizon); the
// timing is taken from a clean run of the same download.
Result caseDisconnectClearCopy(const Settings &s);
// Tagsmith's label: one picture block's write lost and answered by a spare acknowledgement, both
// its read-backs lost and answered by late copies of the block before's read-backs (the same
// bytes).
Result caseProvisionalLostWrite(const Settings &s);
// Itemdesk's upload from a 5120 scale whose sale-total blocks read alike (all 0): the first try
// of one block's read (which block drawn from the seed) is lost, and so is the first try of
// each time it is read again, the last after the line was quiet for the late copies' horizon.
Result caseEqualBlocksLostTries(const Settings &s);
// Download PLU, Update PLU and Update price on two scales, one connection to the other between
// each two of the first's: on the first, the price record lost and answered by an
// acknowledgement held over, and the read of a PLU's block (its request lost) answered by a copy
// of the Update PLU connection's read of another block.
Result caseOtherScaleBetween(const Settings &s);
// Download PLU on a scale that shows its usage maps: the first two tries of its first PLU-usage
// map read lost, each answered by an acknowledgement another record left behind, within the
// retry interval. The scale must not be taken for one that acknowledges its map reads.
Result caseStrayMapAcks(const Settings &s);
// Tagsmith's label on a scale that answers in 10 ms, on a line that doubles answers (the
// connect's acknowledgement comes twice): one blank picture block's write lost and answered by a
// spare acknowledgement, and its reads (its read-back, its read once more, and its read at the
// run's end) lost and answered by copies of the block before's last answer (the same bytes).
Result caseEndReadCopy(const Settings &s);

// Planted rules, and the run's wait for their late datagrams.
scalesim::FaultRule rule(scalesim::FaultRule::Kind kind, int command, int sub, int block, int skip, int ms, int count = 1);

} // namespace soak
