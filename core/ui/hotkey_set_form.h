#pragma once
// The keyboard layout editor: a board of key panels over a KeyBoardModel, the page inspector,
// the key menu and the buttons. Scale-row mode (TMK5824) edits one scale row's key table
// (.Key) over the row's PLU file; sheet mode (the PLU manager) edits .HotKey layouts over the
// PLU sheet through an IHotkeySheetHost. The caller creates it, sets the files or the host,
// shows it modally and deletes it; only one editor lives at a time (TFrmHotKeySet::instance()).
#include "core/hotkey_layout.h"

#include <QDialog>
#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace tmk {

class TXWPluKeySet;
class TMyScrollBox;

// What the PLU manager's main window gives the editor in sheet mode.
class IHotkeySheetHost {
public:
    virtual ~IHotkeySheetHost() = default;
    virtual int sheetType() const = 0;                       // [PLU] "Hotkey Sheet Type"
    virtual QList<SheetPluRow> pluRows() const = 0;          // grid rows 1..n
    virtual void setHotkeyColumn(const QStringList &hotkeys) = 0;   // column 1 of rows 1..n
    virtual bool customFunctions() const = 0;                // [Function] isShowCusHotKeyFun
    virtual QList<HotkeyFunction> hotkeyFunctions() const = 0;     // HotkeyFun by KeyValue
    virtual QList<QPair<int, HotkeyFunction>> hotkeyFunDetail() const = 0;
    // Replaces every HotkeyFunDetail row in one transaction; false (nothing changed) on error.
    virtual bool replaceHotkeyFunDetail(const QList<HotkeyFunDetailRow> &rows, QString *error) = 0;
    virtual QString hotKeyFileName() const = 0;              // [Applition] HotKeyFileName
    virtual void setHotKeyFileName(const QString &name) = 0;
    virtual bool canDownload() const = 0;                    // the main window gave a key-table list
    virtual void downloadHotkeys(const QStringList &keyTable) = 0;
    virtual void uploadHotkeys() = 0;
    // A text of the program's language file by identifier ("sKeyLayOut", "sImportPluKey",
    // "sConfirmImportPluKey", "sUpdateMainPluKey"), else the English default given.
    virtual QString text(const QString &id, const QString &english) const { Q_UNUSED(id); return english; }
    // The program folder, whose SYSTEM.CFG names the user-interface font ([Font Option]); the
    // editor takes that font at size 10. Empty: the editor keeps the application's font.
    virtual QString programFolder() const { return {}; }
};

class TFrmHotKeySet : public QDialog {
    Q_OBJECT
public:
    // Scale-row mode: 112 keys over a PLU file and a .Key file.
    TFrmHotKeySet(const QString &pluFile, const QString &keyFile, int decimals, QWidget *parent = nullptr);
    // Sheet mode over the PLU manager's sheet.
    TFrmHotKeySet(IHotkeySheetHost *host, QWidget *parent = nullptr);
    ~TFrmHotKeySet() override;

    static TFrmHotKeySet *instance();

    // Dialog hooks; tests replace them.
    std::function<bool(const QString &question)> confirm;
    std::function<QString(bool save)> askHotKeyFile;   // empty: cancelled
    std::function<void(const QString &text)> report;
    // Called with each dialog the editor opens (PLU picker, print preview) before it shows:
    // the program translates it and gives it its font.
    std::function<void(QWidget *dialog)> prepareDialog;

    KeyBoardModel &board() { return m_board; }
    TXWPluKeySet *keyPanel(int n) const { return m_keys.value(n - 1); }
    const QList<TObjValue> &plus() const { return m_plus; }
    QWidget *inspector() const { return m_inspector; }
    QMenu *keyMenu() const { return m_menu; }
    QString currentFile() const { return m_currentFile; }

    // Showing: the PLU list and the keys (LoadPluList in scale-row mode).
    void LoadPluList();
    void LoadSheet();
    bool SaveKeyTable();
    void AutoLayout();
    bool LoadLayoutFile(const QString &path);
    bool SaveLayoutFile(const QString &path);
    void Save();
    void SaveAs();
    void Open();
    void PlaceByHotkeyNumbers();
    bool WriteBackToSheet();
    void Download();
    void Upload();
    void Preview();
    void SelectAll();
    // Applies a PLU choice (from the picker) to page 1, 2 or the whole key (0) of every selected key.
    void applyPicked(int page, const QList<TObjValue> &picked);
    void clearPage(int page);
    void setSecondPage(bool on);

    // The board took a mouse action on key n (forwarded from the key panels; tests call it).
    void keyPressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint &globalPos);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    // Puts the inspector beside the board, or below it where the board would be cut beside it.
    void arrangeBoard();
    void keyPressEvent(QKeyEvent *e) override;

private:
    void build();
    // Maximized, and the screen's free area where nothing maximizes.
    void fillScreen();
    // The board, the inspector and the buttons in full, within the screen.
    void fitBoard();
    void refreshKeys();
    void refreshInspector();
    void applyToSelected(const std::function<void(KeyData &)> &edit);
    void editName(int page);
    void editLfCode(int page);
    void chooseFunction(int page);
    void chooseColor(int page);
    void chooseFont(int page);
    void importPicture();
    void say(const QString &text);

    const bool m_sheetMode;
    IHotkeySheetHost *m_host = nullptr;
    QString m_pluFile;
    QString m_keyFile;
    int m_decimals = 2;
    KeyBoardModel m_board;
    QList<TXWPluKeySet *> m_keys;
    QList<TObjValue> m_plus;
    QString m_currentFile;
    bool m_changedHotkeys = false;
    bool m_shown = false;
    bool m_filling = false;

    TMyScrollBox *m_scroll = nullptr;
    QWidget *m_inspector = nullptr;
    QBoxLayout *m_boardArea = nullptr;
    QComboBox *m_name[2] = {};
    QLabel *m_price[2] = {};
    QPushButton *m_color[2] = {};
    QPushButton *m_font[2] = {};
    QLineEdit *m_lf[2] = {};
    QComboBox *m_fun[2] = {};          // sheet mode with custom functions: "热键功能"
    QLabel *m_funLabel[2] = {};
    QList<HotkeyFunction> m_functions;
    QCheckBox *m_chkSecond = nullptr;
    QMenu *m_menu = nullptr;
    QPushButton *m_btnSavePluKey = nullptr;
};

} // namespace tmk
