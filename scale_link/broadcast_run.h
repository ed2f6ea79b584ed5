#pragma once
// Broadcast data: the same images to many serial scales at once. The images of the chosen
// items are built once in the program folder; then each pass opens the serial port at 9600
// baud, connects every listed scale with the broadcast connect record, clears the PLU and
// message areas when PLUs go, sends every record once without waiting for answers, flushes,
// asks each scale how many records it received, disconnects and writes BROADCST.LOG in the
// work folder. Scales that got everything leave the list; the others are served again, three
// passes in a row, then the user is asked.
//
// No widgets: the dialog (scale_link/ui/data_sel_dlg) gives the choices, the progress dialog
// and the questions come in through the Env.
#include "core/font_codes.h"
#include "core/barcode_elements.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "scale_link/download_images.h"
#include "scale_link/function_block.h"
#include "scale_link/scale_transfer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace tmk {
class IniFile;
} // namespace tmk

namespace tmk5824 {

class FontLibraries;
class ScaleGrid;
class TransferControl;

// What the dialog keeps between showings.
struct BroadcastChoice {
    QString pluFile;                 // full paths; empty: none named
    QString labelD0File;
    QString labelD1File;
    bool plu = false;
    bool labelD0 = false;
    bool labelD1 = false;
    bool functionSet = false;
    bool singleByteFonts = false;    // 8X16, 8X24, 16X32, 12X24
    bool doubleByteFont = false;     // LFZK.FNT (offered with [Language] Code CHINESE only)
    bool clearAccount = false;
    bool userWeightUnit = false;
    bool type5120 = true;            // "5120 PLU", else "1024 PLU"
};

// The progress dialog as the passes see it.
class BroadcastProgress {
public:
    virtual ~BroadcastProgress() = default;
    // Shows the dialog (when hidden) with this text.
    virtual void showText(const QString &text) = 0;
    virtual void setTotal(int total) = 0;
    virtual void setCurrent(int current) = 0;
    virtual void close() = 0;
};

// The items of a broadcast, in sending order (numbers of the download image table).
inline constexpr int kBroadcastItems[] = {ImgFunction, ImgPlu,     ImgMessage, ImgUserFont, ImgUserIndex,
                                          ImgLabelD0,  ImgLabelD1, Img8x16,    Img8x24,     Img16x32,
                                          Img12x24,    ImgLfzk,    ImgClearAccount, ImgUnits};
inline constexpr char kBroadcastLogName[] = "BROADCST.LOG";

// The files of the first selected row with an address (column 3 "Y", column 6 not empty), as
// work folder + "/" + cell (an empty cell gives an empty name). False when no row is selected.
struct BroadcastRowFiles {
    QString pluFile, labelD0File, labelD1File, keyFile;
};
bool BroadcastFilesFromGrid(const ScaleGrid &grid, const QString &workDir, BroadcastRowFiles &files);

// One entry of the broadcast list as the grid gives it.
struct BroadcastListing {
    QList<quint32> serials;      // at most 56, in grid order
    QStringList refused;         // one line per selected row that does not take part, with why
};
// The serial numbers of the selected rows with an address. A network address takes part under
// 1234, the number such an address gives read as a serial number. A text that names no scale,
// serial number 0 and the rows beyond the 56 places of the list do not take part; each is named
// in `refused`, in the words of `language` when given.
BroadcastListing BroadcastScaleList(const ScaleGrid &grid, const tmk::LanguageFile *language = nullptr);

// The log lines of one pass (without line ends).
struct BroadcastPassReport {
    int pass = 0;
    QDateTime started;           // when the command was given
    QDateTime ended;             // when this pass ended
    QStringList files;           // the items sent, in item order
    int sent = 0;                // records the scales should have received
};
QStringList BroadcastLogLines(const BroadcastPassReport &report, const std::array<tmk::TBroadcastScale, tmk::TScaleBusComm::kBroadcastEntries> &scales,
                              const tmk::LanguageFile &language);

class BroadcastRun {
public:
    struct Env {
        QString programDir;
        QString workDir;
        tmk::IniFile *cfg = nullptr;                 // SYSTEM.CFG
        const tmk::LanguageFile *language = nullptr;
        ImageSettings images;
        ScaleGrid *grid = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        ScaleProfile *profile = nullptr;
        tmk::FontCodeMap *fonts = nullptr;                // the double-byte character list, loaded
        FontLibraries *libraries = nullptr;
        TransferControl *control = nullptr;
        BroadcastProgress *progress = nullptr;
        int commPort = 1;                            // [Comm] Port: the port "COM" + n
        tmk::TBaudRate lineRate = tmk::tbr9600;      // the bus rate of a broadcast (benchmarks raise it)
        int broadcastDelay = 50;                     // [Comm] "Broadcast delay", ms
        int clearDelay = 4000;                       // [Comm] "Clear 64K delay", ms
        int flashDelay = 8000;                       // [Comm] "Flash data delay", ms
        bool fixedFontLib = false;                   // [Language] isFixedFontLib
        bool fixedLfzk = false;                      // [Language] isFixedLFZK
        FunctionContext function;                    // the function block's start-up values
        BarcodeFormat barcodeFormat{};
        const tmk::BarcodeElementTable *elements = nullptr;
        std::array<QString, 25> userWeightUnits;     // [User Weight Unit] 0..24
        std::function<QDateTime()> clock;            // default: now
        // A Yes/No question; `warning`: the warning icon. True for Yes.
        std::function<bool(const QString &text, const QString &caption, bool warning)> ask;
        // Something the user must read (a build that failed, rows that do not take part).
        std::function<void(const QString &text)> message;
        // Opens the log in the viewer.
        std::function<void(const QString &path)> openLog;
    };

    explicit BroadcastRun(Env env);

    // The command from the question sStopResponding on (the dialog has given `choice`).
    // False when it ended on a failure, a No or because another run holds the lock.
    bool run(const BroadcastChoice &choice);

    // The images of the chosen items, built afresh (the profile set for the chosen type first);
    // the items to send in `items`. False with the reason told when an item could not be built.
    bool prepare(const BroadcastChoice &choice, QList<int> &items);
    // One pass over the listed scales of the transport; false when it ended on a failure
    // (nothing is then logged for it). A Cancel during the checks leaves the scales not asked
    // yet "not checked" in the log and ends the command after this pass.
    bool pass(int number, const QList<int> &items, const QDateTime &started, bool first);

    QString logPath() const;
    // Passes run by the last command.
    int passesRun() const { return m_passes; }

private:
    QString LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }
    void tell(const QString &text);
    bool buildPlu(const QString &file);
    bool buildLfzk();
    bool buildUnits();
    bool sendItem(int item);
    bool clearRange(int first, int last, int interval);
    // Three broadcast disconnect records, the port and the progress dialog closed.
    void endPass();
    bool writeLog(const BroadcastPassReport &report, bool first);

    Env m_env;
    int m_passes = 0;
    bool m_pluSent = false;
};

} // namespace tmk5824
