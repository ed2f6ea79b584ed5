#pragma once
// Itemdesk's exchanges with one scale: Download PLU (the sheet and the chosen side data),
// Update PLU (the PLUs for the scale to place by LF code), Upload PLU (a scale's PLUs,
// messages, information texts, sale totals, keys and rebate schedule into a new sheet),
// Clear Account, the message download and the key layout download. Each run frames its
// steps with ScaleLink (prologue, epilogue, error path) and reports through a TransferUi;
// dialogs and boxes come in through the Env hooks, so the runs are driven headless in tests.
#include "plu_manager/download_images.h"
#include "plu_manager/scale_connection.h"
#include "plu_manager/cell_validation.h"
#include "plu_manager/side_table_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace itemdesk {

// What a PLU download sends ([ChoiceDownLoad] of SYSTEM.CFG).
struct DownloadChoices {
    bool plu = true, info = false, schedule = false, hotkey = false, nutrition = false;
    bool any() const { return plu || info || schedule || hotkey || nutrition; }
    bool operator==(const DownloadChoices &) const = default;
};
// [ChoiceDownLoad] "SelectDown Plu" (default on), "... Info", "... Schedule", "... HotKey",
// "... Nutrition" (default off) of SYSTEM.CFG in the program folder.
DownloadChoices ReadDownloadChoices(const QString &programDir);
bool WriteDownloadChoices(const QString &programDir, const DownloadChoices &choices);

// The boxes of the multi-label dialog and the code each stores in the PLU's multi-label field.
struct MultiLabelBox {
    const char *caption;
    int code;
};
constexpr MultiLabelBox kMultiLabelBoxes[10] = {{"A0", 1},  {"A1", 2},  {"B0", 4},  {"B1", 8},   {"C0", 16},
                                                {"C1", 32}, {"D0", 64}, {"D1", 128}, {"E0", 3}, {"E1", 12}};

// A row of the sheet that fails its check: its first failing cell with the message.
struct RowProblem {
    int row = 0, col = 0;
    QString message;
};

// Checks every cell of rows 1..PLU count that goes to a scale (columns 1..18) by the cell
// editor's rules, without changing a cell: every row that fails, in row order.
QList<RowProblem> ValidateSheetRows(const PluSheet &sheet, ValidationContext context);
// The rows that failed as one text: the first `shown` rows, then how many more there are.
QString describeRowProblems(const QList<RowProblem> &problems, int shown = 20);

// An uploaded sheet takes the window's place: it belongs to no file until saved.
void InstallUploadedSheet(PluSheet &window, PluSheet &uploaded);

// "<caption>: <sum>", the line that shows an upload's sale total.
QString SaleTotalLine(const QString &caption, const QString &sum);

class TransferRuns {
public:
    struct Env {
        QString programDir;
        const ItemdeskSettings *settings = nullptr;
        const tmk::LanguageFile *language = nullptr;
        PluSheet *sheet = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        TransferUi *ui = nullptr;
        ScaleFontCodes *fonts = nullptr;
        ScaleDescription *description = nullptr;
        // The link dialog with its default address text; false when cancelled.
        std::function<bool(const QString &defaultAddress, tmk::LinkTarget &target)> linkDialog;
        // The address of the scale the sheet was opened for (empty: none).
        std::function<QString()> defaultAddress;
        // The download selection dialog; false when cancelled or nothing is ticked.
        std::function<bool(DownloadChoices &choices)> selectDownload;
        // HotkeyFunDetail: its rows, and its replacement in one transaction.
        std::function<QList<QPair<int, qint64>>()> customHotkeys;
        std::function<bool(const QList<QPair<int, qint64>> &rows, QString *error)> replaceCustomHotkeys;
        // The check of every cell of rows 1..count before a download: the rows that fail
        // (none when all pass). It changes no cell.
        std::function<QList<RowProblem>()> validateRows;
        // Upload: a modified sheet is saved first (Yes), kept (No) or the run ends (Cancel):
        // 1 go on, 0 end.
        std::function<bool()> saveChangesFirst;
        // Upload: puts the uploaded sheet in place of the window's (the window repaints); it may
        // move the sheet from `uploaded`.
        std::function<void(PluSheet &uploaded)> installSheet;
        // Warnings after a run (PLUs left out, messages cut, slots that did not read).
        std::function<void(const QStringList &)> warn;
        // An identified scale of another family than the sheet's rules had: the sheet already
        // follows it; the window makes its own rules (columns, editors) follow.
        std::function<void(const QString &family)> scaleIdentified;
    };

    explicit TransferRuns(Env env);
    // The runs' progress window hands their warnings to this object: it stays where it was made.
    TransferRuns(const TransferRuns &) = delete;
    TransferRuns &operator=(const TransferRuns &) = delete;

    bool DownloadPLU();
    bool UpdatePLU();
    bool UploadPLU();
    bool ClearAccount();
    bool DownloadMessages();
    // The key layout editor's download: the list's keys (224 entries, "-1" free).
    bool DownloadHotkeys(const QStringList &list);
    // The side tables of one scale (no identification): departments with their GST rates, and
    // the 70 bytes of the 14 package-type places. A download that went through says
    // "sDownloadSucc" once the scale was let go; an upload ends without a closing message (the
    // caller saves what was read, and the package types then say so).
    bool SendDepartments(const QList<Department> &departments, bool withGst);
    bool ReadDepartments(QList<Department> &departments, bool withGst);
    bool SendPackageTypes(const QByteArray &entries);
    bool SendNutrientList(const NutrientElementList &elements);
    bool ReadPackageTypes(QByteArray &entries);

    bool updateInProgress() const { return m_updateInProgress; }
    bool uploadCompleted() const { return m_uploadCompleted; }
    // The sum of the uploaded sale totals, shown apart from the sheet; empty when not read.
    QString saleTotal() const { return m_saleTotal; }
    const QByteArray &pluUsageMap() const { return m_pluMap; }
    const QByteArray &messageUsageMap() const { return m_messageMap; }
    DownloadImages &images() { return m_images; }

private:
    QString LangStr(const char *key) const;
    ScaleLink link();
    // The identified family becomes the sheet's scale type, as [Version] Type would have been.
    void followIdentifiedType(const QString &family);
    bool chooseLink(tmk::LinkTarget &choice);
    // 14/3 of `block` in `memory`: the 256 bytes, or empty when no answer came.
    QByteArray readBlock(int block, quint8 memory);
    bool validate();
    // False, told, when a side file of the sheet that the run sends (its messages, information
    // texts, rebate map; the rebate schedule's files with `schedule`) was not read right when the
    // sheet was opened: the run would send empty texts over the scale's.
    bool sideFilesRead(bool schedule);
    // The areas this program puts on the identified scale must not overlap at the configured
    // bases; otherwise the run is refused with the line that says which, before anything is sent.
    bool areasFit(ScaleLink &l);
    // The rows were checked under the scale type the sheet had; when the identification gave
    // another, they are checked again under its rules, and refused before anything is sent.
    bool rowsFitIdentified(ScaleLink &l, const QString &typeBefore);
    bool buildImages(ScaleLink &l, bool update);
    // Whether the run's names and messages take user glyphs (Chinese, on a scale with user codes).
    bool takesUserGlyphs() const;
    // Before an update or a message download: the user glyphs the scale's index holds keep their
    // codes, and new ones continue after them (their cells where the scale's user font goes on);
    // false, on the error path, when the index or the font block cannot be read.
    bool takeOverScaleUserFont(ScaleLink &l);
    // The user font and its index, when the build gave the scale glyphs it does not hold.
    bool sendNewUserGlyphs(ScaleLink &l);
    bool sendOrFail(ScaleLink &l, int kind, int skipMode, bool required = true);
    bool DownloadRebateTable(ScaleLink &l);
    bool UploadRebateTable(ScaleLink &l, QByteArray &stream);
    // The messages the message-usage map lists; every message number without the map.
    bool readMessages(ScaleLink &l, PluSheet &sheet, DownloadImages &reader, int area, bool mapShown);
    QByteArray ReadLongMessage(ScaleLink &l, DownloadImages &reader, int firstBlock, bool *failed);
    int messageArea() const;
    // The sheet's nutrition as the download sends it.
    struct NutritionToSend {
        bool present = false;       // the sheet has both nutrition tables
        QList<NutrientItem> items;  // the 12 nutrients
        QList<NutritionPlu> plus;   // every PLU of the sheet with its rows
    };
    // Reads the sheet's tables; false with `refusal` when one cannot be read or a row of a PLU
    // of the sheet cannot be sent (each such row named).
    bool gatherNutrition(NutritionToSend &out, QString &refusal);
    // The nutrition over a connection of its own to the scale of `choice` (connected, the
    // nutrient list, the clear, the values, let go); true without any transfer when the sheet
    // has no tables.
    bool DownloadNutrition(const tmk::LinkTarget &choice, const NutritionToSend &nutrition);
    // `successKey`: the text shown after a run that went through; null: none.
    bool sideTable(bool upload, const std::function<bool(SideTableTransfer &)> &body, const char *successKey);
    void report();

    // The window's progress as the runs and their links see it: the warnings a run gathered are
    // shown before its closing message (success or error), never after it.
    class ClosingUi : public TransferUi {
    public:
        ClosingUi(TransferRuns &runs, TransferUi *window) : m_runs(runs), m_window(window) {}
        void show(const QString &status) override { m_window->show(status); }
        void status(const QString &text) override { m_window->status(text); }
        void setTotal(int total) override { m_window->setTotal(total); }
        void setCurrent(int value) override { m_window->setCurrent(value); }
        void error(const QString &text) override;
        void close() override { m_window->close(); }
        bool cancelled() const override { return m_window->cancelled(); }
        bool ask(const QString &title, const QString &text) override { return m_window->ask(title, text); }
        void inform(const QString &text) override;
        void note(const QString &text) override { m_window->note(text); }
        void pump() override { m_window->pump(); }

    private:
        TransferRuns &m_runs;
        TransferUi *m_window;
    };

    Env m_env;
    std::unique_ptr<ClosingUi> m_closingUi;
    DownloadImages m_images;
    bool m_updateInProgress = false;
    // Per scale (its link's address text): where its table holds PLUs, from the last Download
    // PLU and the updates since (LF code -> table block).
    QHash<QString, QHash<QByteArray, int>> m_scalePlaces;
    bool m_uploadCompleted = false;
    QString m_saleTotal;
    QByteArray m_pluMap, m_messageMap;
    QStringList m_warnings;
};

} // namespace itemdesk
