#pragma once
// Tagsmith's main window: one label at a time on the label area, the File, Component, View
// and Help menus, the toolbar with the label kind and face boxes, the component buttons and
// the size caption. The label and its file commands live in label_document.h; this window
// asks the user (through replaceable hooks, so tests answer without a screen) and shows.
#include "label_editor/background_editor.h"
#include "label_editor/editor_settings.h"
#include "label_editor/label_document.h"
#include "label_editor/label_drawing.h"
#include "label_editor/label_transfer.h"

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QDockWidget;
class QFileDialog;
class QFontComboBox;
class QLabel;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace tmk {
class NoticeListener;
class TProgressForm;
class TScaleBusComm;
} // namespace tmk

namespace tagsmith {

// The notice another program of the user sends to have every open Tagsmith window repaint its
// label area in full (core/app_notice.h); its two numbers are not used.
inline const QString kRepaintNotice = QStringLiteral("TagsmithRepaint");

class BackgroundCommands;
class LabelSurface;
class Tqrset;
class PartPanel;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const QString &programDir, QWidget *parent = nullptr);
    ~TMainForm() override;

    QString programDir() const { return m_programDir; }

    // The questions the window asks; replaced by tests.
    struct Hooks {
        std::function<SaveAnswer(const QString &text, const QString &title)> askSave;
        std::function<bool(const QString &text)> confirm;
        std::function<QString(bool forSave, const QString &folder)> chooseFile; // empty: cancelled
        std::function<std::optional<QString>(const QString &title, const QString &prompt, const QString &preset)> input;
        std::function<void(const QString &text)> showError;
        // The link dialog ("Set parameter"); nullopt when cancelled.
        std::function<std::optional<tmk::LinkTarget>()> link;
        // An information box (OK).
        std::function<void(const QString &text)> inform;
        // Waits until the user closed the progress window after an error.
        std::function<void()> waitProgress;
        std::function<void(const QString &text)> showWarning;
        // A .bmp file for Paste from (forSave false) or Copy to; empty: cancelled.
        std::function<QString(bool forSave, const QStringList &history)> choosePicture;
    };
    Hooks &hooks() { return m_hooks; }
    // A question whose Yes risks what is on the scale (a label over the next one, a picture cut):
    // asked through `confirm`, whose own box then has No as its default button.
    bool confirmRisky(const QString &text);
    // A question through `confirm` whose own box has `title` in place of the window's title
    // (an empty title shows none).
    bool confirmTitled(const QString &text, const QString &title);
    // A message box of this window's title, wide enough to show the title whole.
    QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    LabelDocument &document() { return m_doc; }
    const EditorStartup &startup() const { return m_startup; }
    const tmk::LanguageFile &language() const { return *m_language; }
    QAction *action(const QString &name) const;
    QToolButton *componentButton(int part) const;
    QComboBox *labelKindBox() const { return m_kindBox; }
    QString sizeCaption() const;
    PartPanel *partPanel() const { return m_panel; }
    BackgroundEditor &backgroundEditor() { return m_editor; }
    BackgroundCommands *backgroundCommands() const { return m_background; }
    LabelSurface *surface() const { return m_surface; }
    QComboBox *weightBox() const { return m_weightBox; }
    QFontComboBox *faceBox() const { return m_faceBox; }
    // The QR settings dialog behind the panel's QR button.
    void setQrSettingsHandler(std::function<void()> handler);
    // Repaints the whole label area (the redraw request of other windows, kRepaintNotice).
    void invalidateLabel();
    // The listener of kRepaintNotice (null when its socket could not be opened).
    tmk::NoticeListener *repaintListener() const { return m_repaintListener; }
    // The component panel and its scroll area.
    QDockWidget *componentPanel() const { return m_compPanel; }
    QScrollArea *componentScroll() const { return m_compScroll; }
    // The Open (forSave false) and Save As dialog of label files, starting in `folder` when
    // it exists, else in the program folder.
    std::unique_ptr<QFileDialog> labelFileDialog(bool forSave, const QString &folder);

    // The commands (also behind the menus).
    void NewItemClick();
    void Open1Click();
    bool OpenscrFile(const QString &path);
    // The label file named at start (command line or settings): read when it holds a label; a
    // missing or empty file (as a new label cell of TMK5824 makes) gives a new 56 x 40 mm label
    // that Save writes under that name, of kind `newKind` ("D0", "D1") when one is named. False
    // when the file could not be read.
    bool OpenNamedLabel(const QString &path, const QString &newKind = QString());
    bool Save1Click();
    bool SaveAs1Click();
    void ResizeItemClick();
    void Exit1Click();
    void togglePart(int part);
    bool AskSaveChanges();
    void NewLabel(int widthMm, int heightMm);
    void Refresh1Click();

    // Transfers with a scale and the QR settings (transfer_commands.cpp).
    bool DownloadLabelToScale();
    void DownloadButtonClick();
    bool UploadItemClick();
    bool btnDownFontClick();
    // Shows the QR settings dialog over the open label's QR block (the property panel's QR
    // button calls this); true when the block was rebuilt.
    bool QrButtonClick();
    Tqrset *qrDialog();
    ScaleDescription &scaleModel() { return m_scaleModel; }
    QString scaleFace() const { return m_ctx.face; }
    tmk::TScaleBusComm &comm();
    // The font-making cancel flag, set by the progress window's Cancel.
    bool fontCancel = false;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QString LangStr(const char *id) const;
    void buildMenus();
    void buildComponentPanel();
    void buildTransferCommands();
    LabelTransfer::Env transferEnv(const tmk::LinkTarget &link, tmk::TProgressForm *progress);
    std::optional<tmk::LinkTarget> defaultLinkDialog();
    void applyVisibility();
    void ConfigPartsMenu();
    void refreshCaption();
    void labelChanged();
    void LabelKindChange(int index);
    void mniFont1Click();
    void applyInterfaceFont();
    void fitComponentPanel();
    void returnFocusToLabel();
    void buildEditing();
    void backgroundModeChanged(bool background);
    void finishSelection();
    bool writeLabel(const QString &path, tmk::LabelFile::Variant variant);
    // The QR dialog shows the open label's block (after New, Open and an upload).
    void loadQrDialog();
    std::optional<int> askMillimetres(const QString &title, const QString &prompt, const QString &preset,
                                      int nonNumber, int low, int high, const QString &rangeMessage);

    QString m_programDir;
    EditorStartup m_startup;
    std::unique_ptr<tmk::LanguageFile> m_language;
    TSystemCfg m_systemCfg;
    std::unique_ptr<TConfig> m_config;
    bool m_unitOnUnitPrice = true;
    QFont m_interfaceFont;
    int m_interfaceCharset = 1;   // [Font Option] FontCharset: the code page the font maker draws in
    DrawContext m_ctx;
    LabelDocument m_doc;
    // The barcode composition panel: the label's composition as read (Open, upload, download).
    // A constant II takes its element's own length, which a download sends (C0h | length).
    CompositionPanel m_composition{};
    Hooks m_hooks;
    bool m_shown = false;
    bool m_riskyQuestion = false;   // the question being asked defaults to No
    std::optional<QString> m_boxTitle;   // the title of the box being shown, when not the window's
    BackgroundEditor m_editor{m_doc};

    LabelSurface *m_surface = nullptr;
    QScrollArea *m_scroll = nullptr;
    QComboBox *m_kindBox = nullptr;
    QFontComboBox *m_faceBox = nullptr;
    QComboBox *m_weightBox = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_status = nullptr;
    PartPanel *m_panel = nullptr;
    BackgroundCommands *m_background = nullptr;
    QDockWidget *m_compPanel = nullptr;
    QScrollArea *m_compScroll = nullptr;
    QList<QAction *> m_partActions;      // Component menu, parts 0..29
    QList<QToolButton *> m_partButtons;  // component buttons, parts 0..30
    QStringList m_labelHistory;
    ScaleDescription m_scaleModel;
    std::unique_ptr<tmk::TScaleBusComm> m_comm;
    Tqrset *m_qrDialog = nullptr;
    tmk::NoticeListener *m_repaintListener = nullptr;
};

} // namespace tagsmith
