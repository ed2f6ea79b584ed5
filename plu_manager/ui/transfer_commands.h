#pragma once
// The scale commands of Itemdesk's window: Download PLU, Update PLU, Upload PLU, Clear account,
// the message download and the keyboard layout editor with its key download and upload. The
// object lives as a child of the main window; it shows the runs in the progress window and
// asks through the window's message boxes. Tests reach it with form.findChild and replace the
// dialog hooks.
#include "plu_manager/message_map.h"
#include "plu_manager/transfer_runs.h"

#include "core/ui/hotkey_set_form.h"
#include "core/ui/progress_form.h"

#include <QObject>
#include <functional>
#include <memory>

namespace itemdesk {

class TMainForm;

class TransferCommands : public QObject, public tmk::IHotkeySheetHost, public TransferUi {
    Q_OBJECT
public:
    explicit TransferCommands(TMainForm &form);
    ~TransferCommands() override;

    // Dialog hooks; the defaults show the link dialog, the download selection and the layout
    // editor, and wait for OK after an error.
    std::function<bool(const QString &defaultAddress, tmk::LinkTarget &target)> linkDialog;
    std::function<bool(DownloadChoices &choices)> selectDownload;
    std::function<void()> waitForErrorOk;
    std::function<void()> openHotkeyEditor;

    TransferRuns &runs() { return *m_runs; }
    // The message map of the scale the user names (TMapipfrm, or askMapAddress in tests) for a
    // Tian hong file; null when the user did not confirm the placement or the map was not read.
    TMessagemap *readMessageMap();
    std::function<bool(QString &address)> askMapAddress;
    tmk::TProgressForm &progress() { return *m_progress; }
    ScaleDescription &description() { return m_description; }
    ScaleFontCodes &fonts() { return m_fonts; }

    void HotkeyBtnClick();

    // TransferUi
    void show(const QString &status) override;
    void status(const QString &text) override;
    void setTotal(int total) override;
    void setCurrent(int value) override;
    void error(const QString &text) override;
    void close() override;
    bool cancelled() const override { return m_cancelled; }
    bool ask(const QString &title, const QString &text) override;
    void inform(const QString &text) override;
    void note(const QString &text) override;
    void pump() override;

    // IHotkeySheetHost
    int sheetType() const override;
    QList<tmk::SheetPluRow> pluRows() const override;
    void setHotkeyColumn(const QStringList &hotkeys) override;
    bool customFunctions() const override;
    QList<tmk::HotkeyFunction> hotkeyFunctions() const override;
    QList<QPair<int, tmk::HotkeyFunction>> hotkeyFunDetail() const override;
    bool replaceHotkeyFunDetail(const QList<tmk::HotkeyFunDetailRow> &rows, QString *error) override;
    QString hotKeyFileName() const override;
    void setHotKeyFileName(const QString &name) override;
    bool canDownload() const override { return true; }
    void downloadHotkeys(const QStringList &keyTable) override;
    void uploadHotkeys() override;
    QString text(const QString &id, const QString &english) const override;
    QString programFolder() const override;

private:
    void run(const std::function<bool()> &body);
    // HotkeyFun by KeyValue; `pt`: only KeyValue 5 and above.
    QList<tmk::HotkeyFunction> functionList(bool pt) const;

    TMainForm &m_form;
    ScaleDescription m_description;
    ScaleFontCodes m_fonts;
    std::unique_ptr<tmk::TProgressForm> m_progress;
    std::unique_ptr<TransferRuns> m_runs;
    std::unique_ptr<TMessagemap> m_messageMap;
    tmk::TScaleBusComm *m_comm = nullptr;
    bool m_cancelled = false;
    bool m_running = false;
};

// When the scales of the link file are in use (per-scale files) and none is chosen yet: the user
// picks one of their addresses (TIpListFrm, or `pick` in tests: the chosen row, -1 cancelled);
// it becomes the selected scale and the sheet's file its PLU file (its update file with
// `updateMode`). The caption then names the file. For New and Open of a sheet.
void ChooseLinkScale(TMainForm &form, bool updateMode, const std::function<int(const QStringList &)> &pick = {});

// The side-table transfers of the department and package-type forms, through the window's
// scale commands (link dialog, progress window).
bool sendDepartments(TMainForm &form, const QList<Department> &departments);
bool readDepartments(TMainForm &form, QList<Department> &departments);
bool sendPackageTypes(TMainForm &form, const QByteArray &entries);
bool readPackageTypes(TMainForm &form, QByteArray &entries);
// The element list of the nutrition form (names and units, in list order).
bool sendNutrientList(TMainForm &form, const NutrientElementList &elements);

} // namespace itemdesk
