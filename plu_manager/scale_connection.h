#pragma once
// What every exchange of Itemdesk with one scale shares: the download file table and the block
// addresses of block files, the plan of a file's blocks (with the skip of blank blocks), the
// usage-map bit test and the small BCD helpers (pure), and ScaleLink, which opens the scale of
// the link dialog (tmk::openScale), checks the account, sends files and range clears and lets
// the scale go with the epilogue or the error path, reporting through a TransferUi. Reads go
// through the typed requests of core/scale_requests.
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/scale_description.h"

#include "core/link_target.h"
#include "core/transfer_confirm.h"
#include "core/scale_memory_map.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace tmk {
class TScaleBusComm;
class LanguageFile;
}

namespace itemdesk {

enum DownloadKind {
    KindPlu, KindMessage, KindUserFont, KindUserIndex, KindUpdatePlu, KindMapped, KindOtherHex, KindOtherFnt,
    KindHotkey, KindInfo, KindSchedule
};

struct DownloadFile {
    const char *name;          // in the program folder
    int command;               // -1: taken from each 261-byte record
    bool records;              // 261-byte records; else 256-byte blocks
    const char *progressName;
};
const DownloadFile &downloadFile(int kind);

// Message model 4 scales keep their message-usage map in six blocks (one bit per message).
constexpr int MappedBlocks = 6;

// Address of block i of a block file (kinds 2, 3, 5, 6, 7). Kinds 5..7 go to block i on every
// scale (the scale places those files itself). The user font and its index go to the "24x24"
// bases on every scale that takes user codes, whatever its message model: where the upload
// reads them and TMK5824 writes them. `fontFirstBlock`: USER.FNT continues the scale's user
// font from that block of it (a file that starts with the scale's glyphs' last block).
int FileBlockAddress(int kind, int i, const ScaleDescription &d, const ItemdeskSettings &s, int fontFirstBlock = 0);

struct PlannedBlock {
    quint8 command = 0;
    quint16 address = 0;
    QByteArray data;           // 256 bytes
    bool skipped = false;
};
// The blocks of a download file as they go. Skip mode 2 leaves out blank blocks (model 4: all
// FFh or all 00h below the map limit, and above it every block but command 2; other models:
// all FFh); -1 sends every block.
QList<PlannedBlock> PlanFileBlocks(int kind, const QByteArray &file, int skipMode, const ScaleDescription &d,
                                   const ItemdeskSettings &s, int fontFirstBlock = 0);

// Map 0 the message-usage map, map 1 the PLU-usage map (on a 5120-PLU scale one bit for four
// PLUs); bit 7 - (n mod 8) of byte n div 8. A number past the map reads as clear.
bool IsMapBitSet(const QByteArray &map, int number, bool pluMap, int memoryType);
quint8 BintoByteBCD(int value);
// [Default] "Use Message2" of SYSTEM.CFG.
bool ReadUseMessage2(const QString &programDir);

// The areas Itemdesk puts on a scale of the description's model, with the [Address] bases of
// the settings, for the overlap check before a run sends anything (core/scale_memory_map).
tmk::ScaleAreaPlan ScaleAreaPlanFor(const ItemdeskSettings &s, const ScaleDescription &d);

// The progress window as the runs see it.
class TransferUi {
public:
    virtual ~TransferUi() = default;
    virtual void show(const QString &status) = 0;
    virtual void status(const QString &text) = 0;
    virtual void setTotal(int total) = 0;
    virtual void setCurrent(int value) = 0;
    // An error in the progress window; returns when the user closed it with OK.
    virtual void error(const QString &text) = 0;
    // Closes the progress window.
    virtual void close() = 0;
    virtual bool cancelled() const = 0;
    // A Yes/No warning box.
    virtual bool ask(const QString &title, const QString &text) = 0;
    // An information box (after the progress window closed).
    virtual void inform(const QString &text) = 0;
    // A line in the main window's status bar, no box (a port that could not be opened).
    virtual void note(const QString &) {}
    virtual void pump() {}
};

class ScaleLink {
public:
    struct Env {
        QString programDir;
        const ItemdeskSettings *settings = nullptr;
        const tmk::LanguageFile *language = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        TransferUi *ui = nullptr;
        ScaleDescription *description = nullptr;
        int codeTableCount = 0;
        // Called after each identification with the family the scale named ("KN", "KT", "KM").
        std::function<void(const QString &family)> identified;
    };
    explicit ScaleLink(Env env) : m_env(std::move(env)) {}

    QString LangStr(const char *key) const;
    const tmk::LinkTarget &target() const { return m_target; }
    tmk::TScaleBusComm &comm() { return *m_env.comm; }
    TransferUi &ui() { return *m_env.ui; }
    ScaleDescription &description() { return *m_env.description; }

    // Progress window, set-up, connect and (with `identify`) identification. A port that
    // cannot be opened ends the run silently (the window closed); an unusable address and a
    // failed connect take the error path with "sConnect".
    bool open(const tmk::LinkTarget &target, bool identify = true);
    // The account check of downloads, updates and message runs: the sale totals of the scale
    // are read; when one is not empty the user is asked. False ends the run (port closed).
    bool accountCheck();
    // Disconnect; OK closes the window and, with `announce`, says "sCommunicateOK" (a caller
    // that still has work after the run says its own words); a failure takes the error path.
    bool epilogue(bool announce = true);
    // The error path: LangStr(key) + "..." + LangStr("sError"), then a disconnect is attempted
    // and the port closed. After a cancel nothing more is shown.
    void fail(const char *stepKey, const QString &detail = QString());
    // A failed file or range: "sCommunicateError" alone.
    void failCommunicate(const QString &detail = QString());
    // A run refused before anything is sent: `text` alone, then as the error path.
    void refuse(const QString &text);
    // The disconnect of a run that went through, which also closes the port; false (the port
    // still open) when the scale did not acknowledge it, for the error path to tell.
    bool disconnect();

    // Sends one download file. `required`: a missing or empty file is an error (the images a
    // run has just built), otherwise it sends nothing and succeeds (user fonts without glyphs).
    bool SendFileBlocks(int kind, int skipMode, bool required = true);
    // USER.FNT of this run continues the scale's user font from this block of it (0: its start).
    void setUserFontFirstBlock(int block) { m_fontFirstBlock = block; }
    // Blocks first..last of `region` cleared, with the reply wait `waitFactor` times as long.
    bool ClearScaleRange(int first, int last, quint8 region, int waitFactor = 1, tmk::confirm::OwedWitness *owed = nullptr);
    // The clears of PLU Base Ext (tables of type 1 and 2) and PLU Base before a PLU download,
    // stopping at the first failure.
    bool ClearPluAreas(int waitFactor);
    // Before a run that cleared areas ends: the first block written into each of them read once
    // more (tmk::confirm::ClearWatch); false, with lastProblem() saying why, when one no longer
    // reads as written or cannot be read.
    bool clearedAreasHeld();
    QString lastProblem() const { return m_problem; }
    // Where the scale's table holds PLUs, as far as the program knows (LF code -> table block):
    // an update looks for its PLUs there first.
    void setKnownPlaces(QHash<QByteArray, int> places) { m_knownPlaces = std::move(places); }
    // Where the PLUs of the last PLU file sent are on the scale: as a download put them, or as
    // an update found them.
    const QHash<QByteArray, int> &places() const { return m_places; }
    // What the run should tell once it ends: a scale that does not show its usage maps.
    const QStringList &notes() const { return m_notes; }

private:
    // Where the download runs' areas lie on this scale, for reading back what a clear changed.
    tmk::confirm::ScaleAreas scaleAreas();
    // Disconnect with one quick try, close the progress window and the port.
    void leave();

    Env m_env;
    tmk::LinkTarget m_target;
    QString m_problem;
    QHash<QByteArray, int> m_knownPlaces;
    QHash<QByteArray, int> m_places;
    bool m_tableProvenEmpty = false;   // see tmk::confirm::ScaleAreas
    bool m_mapsUnshown = false;   // the scale acknowledged a usage-map read
    bool m_messageAreaCleared = false;   // a clear of the message area was proven in this run
    int m_fontFirstBlock = 0;
    tmk::confirm::ClearWatch m_watch;
    tmk::confirm::ClearWatch m_proven;   // the watch clearedAreasHeld() found held
    QStringList m_notes;
};

} // namespace itemdesk
