#pragma once
// The Background tab of the main window: the tab control that switches the label area
// between parts and picture, the paint tool bar and paint property bar, and the Edit menu
// (Undo, Cut, Copy, Paste, Copy to, Paste from) with the system clipboard and .bmp files.
// The picture work itself is the BackgroundEditor's; this file holds the wiring.
#include "label_editor/background_editor.h"

#include <QObject>
#include <functional>

class QAction;
class QFont;
class QButtonGroup;
class QMainWindow;
class QMenu;
class QTabBar;
class QToolBar;
class QToolButton;

namespace tagsmith {

class LabelSurface;
class PartPanel;
class TMyFontComboBox;
class TMyFontSizeComboBox;
class TMyImageComboBox;

class BackgroundCommands : public QObject {
    Q_OBJECT
public:
    BackgroundCommands(QMainWindow &form, BackgroundEditor &editor, LabelSurface &surface, PartPanel &panel);

    // Set by the window.
    std::function<QString(const char *key)> langStr;
    std::function<void(const QString &text)> showError;
    // A .bmp file to read (forSave false) or write; empty when cancelled.
    std::function<QString(bool forSave, const QStringList &history)> choosePicture;
    // The rest of the window follows the tab: menus, component panel, commands.
    std::function<void(bool background)> onModeChanged;

    QTabBar *tabs() const { return m_tabs; }
    QToolBar *paintToolBar() const { return m_toolBar; }
    QToolBar *paintPropertyBar() const { return m_propertyBar; }
    QMenu *editMenu() const { return m_editMenu; }
    QToolButton *toolButton(int tool) const;
    const QStringList &pictureHistory() const { return m_pictureHistory; }

    void EditBackground1Click();
    void UndoItemClick();
    void CutItemClick();
    void CopyItemClick();
    void PasteItemClick();
    void CopytoItemClick();
    void Pastefrom1Click();
    void ApplyTextToolFont();
    // Enables the Edit commands by the editor's state and the clipboard.
    void refreshActions();
    // The interface font as the text tool's font: the face and size boxes (entry 2 when the
    // size is not listed) and the style buttons show it.
    void setTextFont(const QFont &font);

private:
    void buildToolBars(QMainWindow &form);
    void buildEditMenu(QMainWindow &form);
    void SelectButtonClick(int tool);
    void changed();
    void pasteResult(BackgroundEditor::PasteResult r, const QSize &size);
    QString text(const char *key) const;

    BackgroundEditor &m_editor;
    LabelSurface &m_surface;
    PartPanel &m_panel;
    QTabBar *m_tabs = nullptr;
    QToolBar *m_toolBar = nullptr;
    QToolBar *m_propertyBar = nullptr;
    QMenu *m_editMenu = nullptr;
    QButtonGroup *m_toolGroup = nullptr;
    TMyImageComboBox *m_lineBox = nullptr;
    TMyImageComboBox *m_brushBox = nullptr;
    TMyFontComboBox *m_fontBox = nullptr;
    TMyFontSizeComboBox *m_sizeBox = nullptr;
    QToolButton *m_bold = nullptr, *m_italic = nullptr, *m_underline = nullptr;
    QAction *m_undo = nullptr, *m_cut = nullptr, *m_copy = nullptr, *m_paste = nullptr, *m_copyTo = nullptr,
            *m_pasteFrom = nullptr;
    QStringList m_pictureHistory;
};

} // namespace tagsmith
