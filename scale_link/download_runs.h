#pragma once
// Download PLU, Update PLU and Update price: the runs that carry the PLU data of the scale grid
// to every selected scale. One frame for all three: the transport opened once (the serial bus
// when any row holds a serial number, else UDP to port 5001), the transfer status window, the
// external program and the FTP source, then for rows 1..98: connect, identify, prepare the
// images, send them, one more try of a failed step, disconnect and the row mark ('O' only when
// the scale got all of its sheet); then the closing line and the day log.
#include "core/font_codes.h"
#include "core/language.h"
#include "core/link_target.h"
#include "scale_link/download_images.h"
#include "scale_link/external_sources.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"

#include <QHash>
#include <QString>
#include <functional>

namespace tmk {
class IniFile;
class TCorvexMachine;
class TScaleBusComm;
struct PluImportSettings;
} // namespace tmk

namespace tmk5824 {

class TraceStateTable;
class ScaleGrid;

class DownloadRuns {
public:
    enum Kind { DownloadPlu, UpdatePlu, UpdatePrice };
    enum class Step { Ok, Failed, Incomplete };

    // What a run works with; all of it outlives the object.
    struct Env {
        QString programDir;
        QString workDir;
        tmk::IniFile *cfg = nullptr;                 // SYSTEM.CFG, read afresh by each run
        const tmk::LanguageFile *language = nullptr;
        ImageSettings images;
        std::function<tmk::PluImportSettings()> importSettings;  // for foreign update files
        ScaleGrid *grid = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        ScaleProfile *profile = nullptr;
        tmk::FontCodeMap *fonts = nullptr;
        TransferControl *control = nullptr;
        StatusSink *status = nullptr;
        const DayLog *log = nullptr;
        quint16 udpPort = 5001;
        bool perScaleMode = false;                   // [TMK5824] FilterPLUChk
        QString city;                                // [Language] City, upper-cased
        // A message the user must see (Update price without its file); the run then stops.
        std::function<void(const QString &)> message;
        // After Update PLU and Update price: the notice to our other programs.
        std::function<void()> notify;
        // The transport's wait and retries while trace-code messages are sent (the run's own,
        // whatever the communication timing says; restored afterwards).
        int traceRetryInterval = 800;
        int traceRetryCount = 10;
    };

    explicit DownloadRuns(Env env);
    ~DownloadRuns();

    Env &env() { return m_env; }

    // One run over the grid. `task`: a scale whose timed task is due; only its row is served,
    // its task state is set and the sent file goes to the folder bak. `fromUpdateWatch`: Update
    // PLU started by the schedule's watch of the update file sends autowri.txm to every scale.
    // False when the run could not start (another run holds the lock) or the transport could
    // not be opened.
    bool run(Kind kind, tmk::TCorvexMachine *task = nullptr, bool fromUpdateWatch = false);
    // The PLU update step of the combined job: every selected scale gets its grid update file;
    // a file that reached every scale it was meant for is deleted. True unless the transport
    // could not be opened or the run was aborted.
    bool UpdatePLUInTurn();

    // Sends the message files that got new trace codes to their scales (selected rows whose
    // state says new messages wait): the message area cleared, then the message image. Nothing
    // while another run holds the lock (false then). A failure is shown in the status window
    // and the scale is tried again at the next call; the lock is given back on every path.
    bool DownloadTraceMessages(TraceStateTable &states, const QString &statePath);

    // The steps for the connected scale.
    Step DownloadPLUData(const QString &pluFile, const QString &secondFile);
    Step UpdatePLUData(const QString &file, bool fetch);
    Step UpdateMessageData(const QString &file);
    Step UpdatePriceData(const QString &file);

    FtpSource &ftp() { return m_ftp; }
    ImageBuilder &builder() { return m_builder; }

private:
    struct RowFiles;
    // The first blocks written after the step's clears still read as written; a line says so
    // when they do not.
    bool clearedAreasHeld();
    QString LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }
    // "sNoAssignPLUFile" naming the grid column of the file and the file (or that the cell is
    // empty).
    QString missingFile(int column, const QString &file);
    void line(const QString &text) { m_env.status->addLine(text); }
    bool aborted() const { return m_env.control->abortRequested(); }
    bool openTransport(QString *error);
    void closeTransport();
    // A row whose address names no scale: the lines that say so and the mark 'S'.
    void refuseAddress(int row, const tmk::LinkTarget &target);
    QString resolve(const QString &file) const;
    bool sendItems(const QList<int> &items, const char *verb);
    QList<tmk::TPlu> readForeignList(const QString &path, const QString &secondFile, bool *ok);
    // LF code (three bytes as in a slot) -> table block, from the PLU file a Download PLU of
    // `sheet` sent; empty when there is none.
    QHash<QByteArray, int> pluPlacesOf(const QString &sheet) const;
    bool prepareForeignImage(const QString &path, const QString &secondFile);
    void mergeMessageTable(const QString &path);
    Step retried(const std::function<Step()> &step);
    // The areas this program puts on the identified scale must not overlap at the configured
    // bases; otherwise the line that says which, and the step fails before anything is sent.
    bool areasFit();
    void moveToBak(const QString &file);
    // The per-scale file of the scale in `row`: program folder + prefix + address without dots.
    QString machineFile(int row, const char *prefix) const;
    // Starts parsing the sheet a download of `pluFile` reads (a PLU sheet only) while the scale
    // is called.
    void parseSheetAhead(const QString &pluFile);
    // The PLU file of the first row a download serves (a flagged row with a usable address),
    // the nearest one named at or above it; empty when no row is served.
    QString firstDownloadSheet() const;

    Env m_env;
    ScaleTransfer m_transfer;
    ImageBuilder m_builder;
    FtpSource m_ftp;
    // Per scale (its address text): where updates and price changes found their PLUs since the
    // scale's last Download PLU (LF code -> table block), looked at before the sheet's places.
    QHash<QString, QHash<QByteArray, int>> m_placesFound;
};

} // namespace tmk5824
