#pragma once
// The sales upload: reads the sale records of the selected scales of the grid and stores them
// (database rows, and the sale list files in the default edition), then tells each scale that
// its sales may be freed.
//
// Scales of the PLU type no limit are asked for their record count and read block by block
// (command 136, or 133 for the KT family), then sent the end record (132). Scales of the 1024
// and 5120 types keep their records in a ring of blocks: the run reads the ring's pointers
// (14/22), the blocks (14/3) and then sends the last block read (14/23).
//
// Nothing is lost and nothing is stored twice:
//  - a scale's sales are committed in one transaction before the end record goes; any read or
//    store failure rolls them back and sends no end record, so the scale keeps them;
//  - the raw records committed for a scale are kept (table SalesUploadPending) until the scale
//    acknowledges the end record. When a later run finds the scale still holding every one of
//    them (the end record or its acknowledgement was lost, or the program ended between the
//    commit and the end record), those records are not stored again;
//  - the sale list gets the lines of the rows a commit keeps, and only those;
//  - a sale rung up while the upload runs is never freed unread: a list scale whose count grew
//    keeps every sale (the ones read are stored, the row fails), and a ring's last block with an
//    empty half, where the scale puts the next sale without moving its pointers, stays on the
//    scale until an upload finds it full (its stored records stay kept meanwhile).
#include "core/base/ansi_codec.h"
#include "core/language.h"
#include "core/records.h"
#include "core/startup.h"
#include "scale_link/sale_records.h"
#include "scale_link/sales_store.h"
#include "scale_link/transfer_run.h"

#include <QSet>
#include <functional>

namespace tmk {
class TDM;
class TScaleBusComm;
class SqliteDb;
}

namespace tmk5824 {

class ScaleGrid;
class ScaleTransfer;
struct ScaleProfile;

class SalesUpload {
public:
    struct Options {
        QString workDir;
        // The program folder: its character list turns Chinese names back into their
        // characters (decode.codeTable); the user codes are each scale's own, read from its
        // user index (decode.userCodes) at the blocks of `map`.
        QString programDir;
        tmk::MemoryMap map;
        SalesEdition edition = SalesEdition::Default;
        SaleDecodeOptions decode;              // decimals, LF code length, language switches
        QString saleListFile = QStringLiteral("salelist.txt");
        int scalePort = 5001;                  // UDP port of the network scales
    };
    // The department rates, loaded at the start of each run.
    using LoadDepartments = std::function<DeptRateTable()>;

    // `transfer` identifies each scale into `profile`.
    SalesUpload(tmk::TScaleBusComm &comm, ScaleTransfer &transfer, const ScaleProfile &profile, tmk::TDM &dm,
                StatusSink &status, const tmk::LanguageFile &language, TransferControl &control, Options options);
    void setLoadDepartments(LoadDepartments f) { m_loadDepartments = std::move(f); }

    // The run over rows 1..98: false when the transport could not be opened or the abort flag
    // stopped the run, true otherwise (also when single scales failed).
    bool UploadNewAccountInTurn(const ScaleGrid &grid);
    // The scales of the last run whose rows ended OK (their sales all stored and freed).
    int scalesUploaded() const { return m_scalesUploaded; }
    // Reads and stores the sales of the connected, identified scale; true when every step,
    // the end record included, succeeded.
    bool UploadAccountData(const tmk::AnsiString &address);

private:
    // The character list that the scales' name codes stand for, read afresh at each run.
    void loadNameCodes();
    // The connected scale's own user index into decode.userCodes, when its names use user
    // codes; false (with a status line) when the scale did not give it.
    bool loadScaleUserCodes();
    bool uploadNoLimit(const tmk::AnsiString &address);
    bool uploadRing(const tmk::AnsiString &address);
    // The answer of a read; a missing one is told as a communication error.
    std::optional<QByteArray> answered(std::optional<QByteArray> answer);
    // A read believed only when no stray answer came around it (core/transfer_confirm.h).
    std::optional<QByteArray> confirmedRead(const std::function<std::optional<QByteArray>()> &read);
    // The count or pointers read after the blocks state what they stated before them; false,
    // with a status line, when they do not: then nothing is stored or freed.
    bool sameStatement(const QByteArray &first, const QByteArray &again, int from, int length);
    // Sends the record that frees the sales read; `freed` (when given) reads whether it did.
    bool freeSales(quint8 command, quint16 address, QByteArrayView data,
                   const std::function<std::optional<bool>(bool *final)> &freed);
    // The list's end record (132), one try at a time until `freed` reads the sales freed.
    bool freeAll(const std::function<std::optional<bool>(bool *final)> &freed);
    void takeRecords(const tmk::AnsiString &address, SalesEdition edition, const QByteArray &block, quint32 firstSlot, int count,
                     QList<UploadedSale> &out) const;
    // Stores what the scale still held and was not stored before, with its sale list lines,
    // and commits; false (with a status line) on any failure, after which nothing is committed
    // and the sale list is as it was.
    bool storeSales(const tmk::AnsiString &address, SalesEdition edition, const QList<UploadedSale> &sales);
    // After the end record or pointer (`freed`: shown done) the pending records of the scale
    // are forgotten but those at `keptSlots`, which the scale still holds; one not shown done
    // is told as a communication error.
    bool finishScale(const tmk::AnsiString &address, bool freed, const QSet<quint32> &keptSlots = {});
    void textLine(const char *key);
    QString LangStr(const char *key) const { return m_language.LangStr(QLatin1String(key)); }

    tmk::TScaleBusComm &m_comm;
    ScaleTransfer &m_transfer;
    const ScaleProfile &m_profile;
    tmk::TDM &m_dm;
    StatusSink &m_status;
    const tmk::LanguageFile &m_language;
    TransferControl &m_control;
    Options m_options;
    LoadDepartments m_loadDepartments;
    DeptRateTable m_departments;
    int m_scalesUploaded = 0;
};

} // namespace tmk5824
