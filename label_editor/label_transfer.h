#pragma once
// One label between Tagsmith and one scale, and the link steps the label and font transfers
// share. LabelTransfer opens the link (connect, identify, the extra read), downloads the open
// label (format block, picture blocks, QR block) with the plain or the extended commands the
// scale's family calls for, and uploads the label of a kind into a fresh Label that the window
// puts in place only when every block came. What it works with comes in one Env: the transport,
// the link settings, the addresses, the model description it rewrites, a progress sink and
// hooks for the questions, so tests run it against the simulated scale without a screen.
#include "label_format.h"
#include "core/base/rtl.h"
#include "core/label_records.h"
#include "core/link_target.h"
#include "core/scale_identification.h"
#include "core/scale_memory_map.h"
#include "label_model.h"
#include "qr_block.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <initializer_list>

namespace tmk {
class LanguageFile;
class TScaleBusComm;
namespace confirm { class Confirmer; }
} // namespace tmk

namespace tagsmith {

// What the last identification said of the scale (program-wide in the editor).
struct ScaleDescription {
    QString scaleType = QStringLiteral("KN"); // KN, KT or KM
    int memoryType = 0;                       // 0..3
    int rowLayout = 1;                        // picture rows: 0 = 72 bytes, 1 = 56, 2 = width / 8
    bool multiLabel = true;                   // takes labels other than D0 and D1
    bool oldFirmware = false;                 // the firmware word read after the identification
                                              // is below 1560h, or did not come
};
// Reads the identification into the description (the firmware is read apart).
void describeScale(const tmk::ScaleIdentity &identity, ScaleDescription &desc);
void describeScale(const QByteArray &reply, ScaleDescription &desc);

// The suite's [Address] defaults (tmk::MemoryMap), which TMK5824 and Itemdesk read too.
struct LabelAddresses {
    int labelFormatBase = tmk::MemoryMap().labelFormatBase;  // [Address] "Label Format Base"
    int backgroundBase = tmk::MemoryMap().backgroundBase;    // [Address] "Background Base"
};

using RecordAddress = tmk::LabelRecordAddress;

// Where the download puts the format record and picture block `block` of label `number` on the
// scale of `desc`, and where the upload reads them back: the suite's one rule (core/label_records)
// by family, firmware and label number, which TMK5824 follows for D0 and D1 too.
RecordAddress formatDownloadRecord(const ScaleDescription &desc, int number, const LabelAddresses &a);
RecordAddress blockDownloadRecord(const ScaleDescription &desc, int number, int block, const LabelAddresses &a);
// Picture blocks of a W x H label in a row layout (0 when the product is 0 or less).
int pictureBlockCount(int width, int height, int layout);
// Blocks (picture and QR block) label `number` keeps on the scale of `desc` where the download
// puts it: 256 with the extended commands, 96 in the plain background area.
int labelAreaBlocks(const ScaleDescription &desc, int number);
// The areas Tagsmith writes on the scale of `desc` (the plain areas of label `number`, or the
// fixed fonts when `number` is 0) beside those the folder's map gives the other programs.
tmk::ScaleAreaPlan labelEditorAreaPlan(const ScaleDescription &desc, const tmk::MemoryMap &map,
                                       const LabelAddresses &a, int number);

// Layout checks before a download: false when a present part reaches below the label height
// minus the back step; false when two present parts overlap (pairs among parts 0..12 only).
bool SkipCheck(Label &label, int backStep, const LabelEnv &env);
bool ValidCheck(Label &label, const LabelEnv &env);

// Sizes a label from a scale may have (as the label file reader allows).
bool plausibleLabelSize(int width, int height);

class LabelTransfer {
public:
    struct Env {
        tmk::TScaleBusComm *comm = nullptr;
        const tmk::LanguageFile *language = nullptr;   // null: keys stand as they are
        tmk::LinkTarget link;                          // the scale of the link dialog
        LabelAddresses addresses;
        tmk::MemoryMap map;                            // the folder's [Address] map (PLUs, messages ...)
        LabelEnv labelEnv;
        ScaleDescription *model = nullptr;             // rewritten by every identification
        // Progress: status text (error flag on for a failure), total, position.
        std::function<void(bool error, const QString &text)> status;
        std::function<void(int)> total;
        std::function<void(int)> position;
        // After a failure is shown: waits until the user closed the progress window.
        std::function<void()> waitForUser;
        // A yes/no question during a run (the picture would be cropped).
        std::function<bool(const QString &text)> ask;
        // Set by Cancel between records (the transport's wait is aborted as well).
        std::function<bool()> cancelled;
    };

    explicit LabelTransfer(Env env) : m_env(std::move(env)) {}

    // Transport set-up and open, connect and identify; with `extraRead` the firmware word,
    // which decides whether a KM scale takes the extended label commands.
    // On failure the step "sConnect" is shown as an error and the link is closed.
    bool openLink(bool extraRead);
    void closeLink();

    // The download after the questions: open, picture, multi-label check, format record, N + 4
    // blocks, disconnect. True when every record was acknowledged.
    bool download(Label &label, const CompositionPanel &panel);
    // The upload of label `number`: true with `out` holding the label as the scale has it (its
    // QR block reset when it has no marker, columns repaired, picture drawn). `out` is only
    // written on success.
    bool upload(int number, Label &out);

    // After openLink: false (shown as a failure, the link closed) when the areas Tagsmith is
    // about to write (label `number`, or the fonts for 0) overlap another area of the map.
    bool areasFit(int number);

    QString lastError() const { return m_lastError; }
    // The last failure was the port itself (a serial port that would not open): nothing was
    // shown, lastError() holds the port's own message for the caller's error box.
    bool portFailed() const { return m_portFailed; }
    // What the last upload left out (a label larger than its own area), empty when nothing.
    QString lastNotice() const { return m_notice; }

private:
    QString LangStr(const char *key) const;
    QString LangFmt(const char *key, std::initializer_list<tmk::rtl::FmtArg> args) const;
    // The refusal of an upload from a scale that holds no label of the kind.
    QString noLabelText(const QString &kind) const;
    bool fail(const char *stepKey);
    bool failText(const QString &text);
    bool isCancelled() const { return m_env.cancelled && m_env.cancelled(); }
    void say(const QString &text);
    void setTotal(int n);
    void setPosition(int n);
    // fail() with the transport's words for what went wrong (a block that does not read back).
    bool failConfirm(const tmk::confirm::Confirmer &confirmer, const char *stepKey);

    Env m_env;
    QString m_lastError;
    bool m_portFailed = false;
    QString m_notice;
};

} // namespace tagsmith
