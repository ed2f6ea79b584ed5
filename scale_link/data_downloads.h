#pragma once
// Download data, Download hotkey and the function-set download: the runs that send the other
// kinds of data to the selected scales of the grid, in the frame the PLU runs share (transport
// opened once, status window, rows 1..98, marks 'D', 'O', 'E', 'S', the abort flag, the closing
// line and the day log).
//
// Download data builds the chosen images that every scale shares once (fonts, clear account),
// then per scale the ones that depend on it (logo or label D0, label D1, PLUs with their key
// table, function block, user weight units) and sends them in item order. Every image of a
// scale is built before anything on it is cleared or written: an image that cannot be built
// is told with its reason and left out (nothing of an earlier run's image is sent in its
// place), the scale's other items go, and the row ends 'E' with a line naming what was not
// sent. Also the two small images CLEARACT.USR and UNITS.USR.
#include "core/font_codes.h"
#include "core/barcode_elements.h"
#include "core/language.h"
#include "scale_link/download_images.h"
#include "scale_link/function_block.h"
#include "scale_link/key_images.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"

#include <QString>
#include <array>
#include <functional>

namespace tmk {
class IniFile;
class TCorvexMachine;
class TScaleBusComm;
} // namespace tmk

namespace tmk5824 {

class FontLibraries;
class ScaleGrid;

// ---- the choices of the Download data dialog ----

enum DataBox {
    BoxPlu, BoxLabelD0, BoxLabelD1, BoxFunctionSet, BoxSingleFont, BoxDoubleFont, BoxClearAccount,
    BoxUserWeightUnit, BoxInputMethod, BoxFactory, BoxOtherFont, BoxLogo, kDataBoxCount
};

// Component name, caption and [ChoiceDownLoad] key of each box.
struct DataBoxInfo {
    const char *name;
    const char *caption;
    const char *key;
};
extern const std::array<DataBoxInfo, kDataBoxCount> kDataBoxes;

struct DataChoices {
    std::array<bool, kDataBoxCount> on{};
    QString logoPath;              // the picture the logo button chose; lasts until the program ends

    bool operator[](DataBox b) const { return on[size_t(b)]; }
    bool &operator[](DataBox b) { return on[size_t(b)]; }
};

// [ChoiceDownLoad] into the choices (PLU on by default, the factory box on by default when
// benchprep.exe is in the program folder, the others off). The logo path is not touched.
void LoadDataChoices(const tmk::IniFile &cfg, bool factoryToolPresent, DataChoices &choices);
// Every box into [ChoiceDownLoad]; false when the file could not be written.
bool SaveDataChoices(tmk::IniFile &cfg, const DataChoices &choices);

// Whether the user chose anything: the other-font choice is the program's own (on under
// Chinese in China) and no choice of the user's.
bool AnyUserChoice(const DataChoices &choices);
// Whether anything was chosen that goes to each scale in the run itself (not the factory
// parameters, which go in a run of their own, nor the other font).
bool AnyScaleChoice(const DataChoices &choices);

// What decides which boxes the dialog shows.
struct DataDialogContext {
    QString code;                  // [Language] Code, upper-cased
    QString area;                  // [Language] Area, upper-cased
    QString family;                // family of the last identified scale
    bool factoryToolPresent = false;
    bool restrictedUser = false;   // a logged-in user who is no administrator
};
struct DataDialogLayout {
    std::array<bool, kDataBoxCount> visible{};
    bool logoShown() const { return visible[BoxLogo]; }
    int frameHeight() const { return logoShown() ? 316 : 283; }
    int formHeight() const { return logoShown() ? 420 : 390; }
};
// The dialog's rules: which boxes show, and which of the loaded choices are cleared (the
// other-font choice is on for CHINESE in CHINA before the rules, off outside CHINESE).
DataDialogLayout ApplyDataDialogRules(const DataDialogContext &context, DataChoices &choices);

// ---- the item mask ----

using ItemMask = quint32;
constexpr ItemMask itemBit(int item) { return ItemMask(1) << item; }
// The items of a mask to send to a scale, in item order: item 24 not when its message type is
// 0, items 21 and 22 only to scales of sub-type 4.
QList<int> ItemsToSend(ItemMask mask, const ScaleProfile &profile);
// The items a scale's PLU file brings: PLU and messages, the map of the mapped message model,
// and for Chinese the user font with its index.
ItemMask PluItems(const ScaleProfile &profile, bool chinese);

// ---- the small images ----

inline constexpr char kClearAccountFile[] = "CLEARACT.USR";
inline constexpr char kUnitsFile[] = "UNITS.USR";
// The clear-account record: command 14, address 7, 256 zero bytes.
QByteArray ClearAccountRecord();
bool PrepareClearAccount(const QString &programDir, QString *error = nullptr);

// The user weight-unit record: command 10 at F8h; texts 0..8 in 14 bytes at 14i, byte 126 the
// length of text 24, byte 127 zero, texts 9..24 in 8 bytes at 128 + 8j; each text converted
// (tmk::FontCodeMap::listedOnlyText), cut to its place and NUL-padded.
QByteArray UserWeightUnitRecord(const std::array<QByteArray, 25> &texts,
                                const std::function<QByteArray(const QByteArray &)> &convert);
bool PrepareUserWeightUnit(const QString &programDir, const std::array<QByteArray, 25> &texts,
                           const std::function<QByteArray(const QByteArray &)> &convert, QString *error = nullptr);

// ---- the runs ----

class DataDownloads {
public:
    struct Env {
        QString programDir;
        QString workDir;
        tmk::IniFile *cfg = nullptr;                 // SYSTEM.CFG
        const tmk::LanguageFile *language = nullptr;
        ImageSettings images;
        KeyImageSettings keys;
        ScaleGrid *grid = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        ScaleProfile *profile = nullptr;
        tmk::FontCodeMap *fonts = nullptr;                // the character list, loaded
        FontLibraries *libraries = nullptr;          // the font builds of Download data
        TransferControl *control = nullptr;
        StatusSink *status = nullptr;
        const DayLog *log = nullptr;
        quint16 udpPort = 5001;
        int retryInterval = 800;                     // ms; kFactoryReplyWaitMs while the factory parameters go
        int retryCount = 10;
        bool perScaleMode = false;                   // [TMK5824] FilterPLUChk
        bool fixedLfzk = false;                      // [Language] isFixedLFZK
        std::array<QString, 25> userWeightUnits;     // [User Weight Unit] 0..24
        FunctionContext function;
        const BarcodeFormat *barcodeFormat = nullptr;    // CurrentBarcodeFormat
        const tmk::BarcodeElementTable *elements = nullptr;
        bool showPt = false;                         // [Function] IsShowPT
        // The rebuild question of the fixed font libraries; empty or false: no rebuild.
        std::function<bool()> askRebuild;
        // The factory parameters to the selected scales; empty when this build has none.
        std::function<bool()> factoryDownload;
        // A message the user must see (no scale selected, system busy).
        std::function<void(const QString &)> message;
        // One wait of 500 ms with the events served, while another transfer holds the lock;
        // empty: Download data then says "sSystemBusy" and sends nothing.
        std::function<void()> waitStep;
        // The trace-code timer off (false) during Download data and on again after.
        std::function<void(bool)> traceTimer;
    };

    explicit DataDownloads(Env env);
    ~DataDownloads();
    Env &env() { return m_env; }

    // The Download data run with the dialog's choices. False when it did not serve the grid
    // (a font library could not be built, the transport did not open).
    bool Download1Click(const DataChoices &choices);
    // The Download hotkey run; `task` a scale whose hotkey task is due (only its row is served,
    // its task state set, and the key file moved into bak). False when it could not start.
    bool Downloadshortcut1Click(tmk::TCorvexMachine *task = nullptr);
    // The function block and the user barcodes to the selected scales. False when another
    // transfer runs ("sSystemBusy") or the transport did not open.
    bool DownloadFunctionSet();

private:
    struct RowState;
    QString LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }
    // The key table's settings, its notes in the run's words.
    KeyImageSettings keySettings() const
    {
        KeyImageSettings k = m_env.keys;
        if (!k.language)
            k.language = m_env.language;
        return k;
    }
    // A text this program's language files may lack: the file's text, else the English one.
    QString text(const char *key, const char *english) const;
    void line(const QString &t) { m_env.status->addLine(t); }
    bool aborted() const { return m_env.control->abortRequested(); }
    QString resolve(const QString &file) const;
    bool openTransport(QString *error);
    void closeTransport();
    void closing(const char *key, const char *english, int stars);
    // What the run builds for every scale failed (or was aborted) before any scale was served:
    // the reason, the rows it would have served marked 'E' and the others 'S', the closing
    // line and the day log, as a run of its own.
    void failBeforeScales(const QString &why);
    // The walk over the marked scales, and its rules for a run with `dashes` long header lines.
    ScaleWalk walk();
    static PerScaleRules rules(int dashes);
    static QString itemName(int item);
    // The images of one scale into its mask. An image that cannot be built is told with its
    // reason and named in `failed`; the scale's other images are built and sent all the same.
    void prepareScale(const DataChoices &choices, const RowState &files, int row, const QString &address,
                      ItemMask &mask, QStringList &failed);
    void preparePlu(const QString &pluFile, const QString &keyFile, ItemMask &mask, QStringList &failed);
    // Sends the mask's items in item order; an image that is missing or empty is named in
    // `failed` and the next one goes. False when the scale stopped answering.
    bool sendItems(ItemMask mask, QStringList &failed);
    // The areas this program puts on the identified scale must not overlap at the configured
    // bases; otherwise false and the line that says which.
    bool areasFit();

    Env m_env;
    int m_sentItems = 0;             // the items the running Download data run got onto a scale
    bool m_keysCut = false;          // the scale's key table went with keys it could not carry
    ScaleTransfer m_transfer;
    ImageBuilder m_builder;
};

} // namespace tmk5824
