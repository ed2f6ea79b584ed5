/*
 * Gives the main window its background picture commands and drives a BackgroundEditor with them. A
 * Component/Background tab bar switches modes. A paint tool bar and a property bar set the tool,
 * pen, brush and text font. A hidden Edit menu carries undo, cut, copy, paste, copy-to-file and
 * paste-from-file. Each command calls the editor, then changed() repaints the LabelSurface and
 * refreshActions enables the menu items from the editor's selection, undo and text state and from
 * the clipboard. Language strings, file choice, errors and mode changes go through the optional
 * langStr, choosePicture, showError and onModeChanged, each tested before use.
 */
#include "background_commands.h"

#include "label_surface.h"
#include "paint_combos.h"
#include "part_panel.h"

#include "core/base/files.h"
#include "core/file_kinds.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace tagsmith {

namespace {

struct ToolRow {
    const char *name;
    const char *hint;
    const char *text;
};

// The row index becomes the button's id in m_toolGroup, and SelectButtonClick passes that id to
// the editor as the tool.
const ToolRow kTools[kPaintToolCount] = {
    {"SelectButton", "Select", "Sel"},         {"PenButton", "Pencil", "Pen"},
    {"LineButton", "Line", "Line"},            {"RectButton", "Rectangle", "Rect"},
    {"ElliButton", "Ellipse", "Ellipse"},      {"EraserButton", "Eraser", "Erase"},
    {"FillButton", "Fill", "Fill"},            {"TextButton", "Text", "Text"},
    {"RectFillButton", "Filled rectangle", "Rect+"},
    {"ElliFillButton", "Filled ellipse", "Ellipse+"},
    {"SpeedButton1", "Round rectangle", "Round"},
    {"SpeedButton2", "Filled round rectangle", "Round+"},
};

// Reads a picture's size before decoding it, so a huge one is refused unread.
QImage readLimited(QImageReader &reader, QSize *size, QString *error)
{
    *size = reader.size();
    // An invalid size means the format does not give its size before decoding; the picture is then
    // read in full.
    if (size->isValid() && (size->width() > kMaxPastePicture || size->height() > kMaxPastePicture))
        return {};
    QImage img = reader.read();
    // The error is written only when decoding fails, and *size becomes the decoded size only on
    // success.
    if (img.isNull() && error)
        *error = reader.errorString();
    if (!img.isNull())
        *size = img.size();
    return img;
}

// Format(pattern, [a, b]) of a pattern with two %d.
QString withNumbers(QString pattern, int a, int b)
{
    // Each number replaces the first %d still left. With fewer than two %d the remaining numbers
    // are dropped.
    for (int v : {a, b}) {
        const qsizetype at = pattern.indexOf(QStringLiteral("%d"));
        if (at < 0)
            break;
        pattern.replace(at, 2, QString::number(v));
    }
    return pattern;
}

} // namespace

BackgroundCommands::BackgroundCommands(QMainWindow &form, BackgroundEditor &editor, LabelSurface &surface,
                                       PartPanel &panel)
    : QObject(&form), m_editor(editor), m_surface(surface), m_panel(panel)
{
    setObjectName(QStringLiteral("BackgroundCommands"));
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    m_tabs->addTab(QStringLiteral("Component"));
    m_tabs->addTab(QStringLiteral("Background"));
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Switching happens only when the tab differs from the editor's mode. EditBackground1Click
        // sets the tab itself, and the currentChanged that follows then finds both equal and does
        // nothing.
        if ((index == 1) != m_editor.backgroundMode())
            EditBackground1Click();
    });
    buildToolBars(form);
    buildEditMenu(form);
    // A clipboard change can make Paste available or unavailable.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &BackgroundCommands::refreshActions);
    refreshActions();
}

QString BackgroundCommands::text(const char *key) const
{
    // Without langStr the key itself is shown.
    return langStr ? langStr(key) : QString::fromLatin1(key);
}

QToolButton *BackgroundCommands::toolButton(int tool) const
{
    return qobject_cast<QToolButton *>(m_toolGroup->button(tool));
}

void BackgroundCommands::buildToolBars(QMainWindow &form)
{
    m_toolBar = new QToolBar(QStringLiteral("Paint tool"));
    m_toolBar->setObjectName(QStringLiteral("PaintTool"));
    m_toolGroup = new QButtonGroup(this);
    // Exclusive, so exactly one tool button stays checked.
    m_toolGroup->setExclusive(true);
    for (int t = 0; t < kPaintToolCount; ++t) {
        auto *b = new QToolButton;
        b->setObjectName(QString::fromLatin1(kTools[t].name));
        b->setText(QString::fromLatin1(kTools[t].text));
        b->setToolTip(QString::fromLatin1(kTools[t].hint));
        b->setCheckable(true);
        m_toolGroup->addButton(b, t);
        m_toolBar->addWidget(b);
    }
    // setChecked emits no idClicked, so this only marks the button; the editor's tool is set on a
    // click.
    toolButton(ToolPencil)->setChecked(true);
    connect(m_toolGroup, &QButtonGroup::idClicked, this, &BackgroundCommands::SelectButtonClick);
    form.addToolBarBreak(Qt::TopToolBarArea); // a row of their own under the main toolbar
    form.addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_toolBar->hide();

    m_propertyBar = new QToolBar(QStringLiteral("Paint property"));
    m_propertyBar->setObjectName(QStringLiteral("PaintProperty"));
    m_lineBox = new TMyImageComboBox;
    m_lineBox->setObjectName(QStringLiteral("LineComboBox"));
    m_lineBox->addItems({"1pt", "2pt", "3pt", "4pt", "6pt", "10pt", "17pt"});
    m_lineBox->SetImages(penWidthImages());
    connect(m_lineBox, &QComboBox::activated, this, [this](int i) {
        // The index is clamped to the seven listed widths.
        m_editor.penWidth = kPenWidths[std::clamp(i, 0, 6)];
        m_surface.setFocus();
    });
    m_brushBox = new TMyImageComboBox;
    m_brushBox->setObjectName(QStringLiteral("BrushComboBox"));
    m_brushBox->addItems({"Solid", "Clear", "Horizontal", "Vertical", "FDiagonal", "BDiagonal", "Cross", "DiagCross"});
    m_brushBox->SetImages(brushImages());
    connect(m_brushBox, &QComboBox::activated, this, [this](int i) {
        // The index is the brush style, in the order of the names above.
        m_editor.brushStyle = i;
        m_surface.setFocus();
    });
    m_fontBox = new TMyFontComboBox;
    m_fontBox->setObjectName(QStringLiteral("FontCB"));
    m_fontBox->setMaximumWidth(170); // the bar keeps its size and bold buttons in view
    // currentFontChanged also fires when the font is set from code; setTextFont blocks it.
    connect(m_fontBox, &QFontComboBox::currentFontChanged, this, [this] { ApplyTextToolFont(); });
    // After a face or a size is chosen the keys go to the label area again (the text tool).
    connect(m_fontBox, &QComboBox::activated, this, [this] { m_surface.setFocus(); });
    m_sizeBox = new TMyFontSizeComboBox;
    m_sizeBox->setObjectName(QStringLiteral("SizeCB"));
    connect(m_sizeBox, &QComboBox::activated, this, [this] {
        ApplyTextToolFont();
        m_surface.setFocus();
    });
    connect(m_sizeBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // A size that is no number, or 0, falls back to the first entry before the font is
        // applied.
        if (m_sizeBox->currentText().toInt() == 0)
            m_sizeBox->setCurrentIndex(0);
        ApplyTextToolFont();
    });
    connect(m_sizeBox->lineEdit(), &QLineEdit::returnPressed, this, [this] { m_surface.setFocus(); });
    m_propertyBar->addWidget(m_lineBox);
    m_propertyBar->addWidget(m_brushBox);
    m_propertyBar->addWidget(m_fontBox);
    m_propertyBar->addWidget(m_sizeBox);
    // Each tuple holds the member to fill, the object name and the caption.
    for (auto [button, name, caption] : {std::tuple{&m_bold, "BoldBtn", "B"}, std::tuple{&m_italic, "ItalBtn", "I"},
                                         std::tuple{&m_underline, "UnderlineBtn", "U"}}) {
        *button = new QToolButton;
        (*button)->setObjectName(QString::fromLatin1(name));
        (*button)->setText(QString::fromLatin1(caption));
        (*button)->setCheckable(true);
        connect(*button, &QToolButton::toggled, this, [this] { ApplyTextToolFont(); });
        m_propertyBar->addWidget(*button);
    }
    form.addToolBarBreak(Qt::TopToolBarArea);
    form.addToolBar(Qt::TopToolBarArea, m_propertyBar);
    m_propertyBar->hide();
    // Gives the editor the font of the boxes' starting state.
    ApplyTextToolFont();
}

void BackgroundCommands::buildEditMenu(QMainWindow &form)
{
    m_editMenu = new QMenu(QStringLiteral("&Edit"), &form);
    m_editMenu->setObjectName(QStringLiteral("EditMenu"));
    // Creates a menu action, stores it in the given member, and connects it to the given handler.
    auto add = [&](QAction *&slot, const char *name, const char *caption, const QKeySequence &key, void (BackgroundCommands::*run)()) {
        slot = m_editMenu->addAction(QString::fromLatin1(caption));
        slot->setObjectName(QString::fromLatin1(name));
        slot->setShortcut(key);
        // The shortcuts work on the Component tab too, while the menu is hidden.
        form.addAction(slot);
        connect(slot, &QAction::triggered, this, run);
    };
    add(m_undo, "UndoItem", "&Undo", QKeySequence(Qt::ALT | Qt::Key_Backspace), &BackgroundCommands::UndoItemClick);
    m_editMenu->addSeparator();
    add(m_cut, "CutItem", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), &BackgroundCommands::CutItemClick);
    add(m_copy, "CopyItem", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &BackgroundCommands::CopyItemClick);
    add(m_paste, "PasteItem", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), &BackgroundCommands::PasteItemClick);
    m_editMenu->addSeparator();
    add(m_copyTo, "CopytoItem", "C&opy to...", QKeySequence(), &BackgroundCommands::CopytoItemClick);
    add(m_pasteFrom, "Pastefrom1", "Paste &from...", QKeySequence(), &BackgroundCommands::Pastefrom1Click);
    // After File, before the Component menu.
    const QList<QAction *> menus = form.menuBar()->actions();
    // Inserted before the second menu-bar action; with fewer actions, the menu is appended.
    form.menuBar()->insertMenu(menus.size() > 1 ? menus[1] : nullptr, m_editMenu);
    // Shown only in background mode; EditBackground1Click toggles it.
    m_editMenu->menuAction()->setVisible(false);
}

void BackgroundCommands::changed()
{
    m_surface.update();
    refreshActions();
}

void BackgroundCommands::refreshActions()
{
    // Cut, copy and copy-to need a lifted selection.
    const bool lifted = m_editor.liftedSelection();
    m_cut->setEnabled(lifted);
    m_copy->setEnabled(lifted);
    m_copyTo->setEnabled(lifted);
    m_undo->setEnabled(m_editor.canUndo());
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    const bool picture = mime && mime->hasImage();
    // Text can be pasted only while the text tool is typing.
    const bool textToType = mime && mime->hasText() && m_editor.textActive();
    m_paste->setEnabled(picture || textToType);
}

void BackgroundCommands::EditBackground1Click()
{
    if (!m_editor.backgroundMode()) {
        m_editor.enterBackground();
        m_panel.setBackgroundMode(true);
        m_tabs->setCurrentIndex(1);
        m_editMenu->menuAction()->setVisible(true);
        m_surface.setCursor(Qt::CrossCursor);
        m_toolBar->show();
        m_propertyBar->show();
        // Background mode starts with the Select button checked.
        toolButton(ToolSelect)->setChecked(true);
        if (onModeChanged)
            onModeChanged(true);
    } else {
        m_editor.leaveBackground();
        m_tabs->setCurrentIndex(0);
        m_editMenu->menuAction()->setVisible(false);
        m_toolBar->hide();
        m_propertyBar->hide();
        if (onModeChanged)
            onModeChanged(false); // the window sets the cursor, the current part and the panel
        m_panel.setBackgroundMode(false);
    }
    m_surface.update();
    refreshActions();
}

void BackgroundCommands::SelectButtonClick(int tool)
{
    m_editor.setTool(tool);
    if (tool == ToolText)
        m_surface.setCursor(Qt::IBeamCursor);
    else if (tool == ToolSelect)
        m_surface.setCursor(Qt::ArrowCursor);
    else
        m_surface.setCursor(Qt::CrossCursor);
    changed();
}

void BackgroundCommands::UndoItemClick()
{
    // Shortcut and menu calls do nothing while there is nothing to undo.
    if (!m_undo->isEnabled())
        return;
    m_editor.Undo();
    changed();
}

void BackgroundCommands::CopyItemClick()
{
    if (!m_editor.liftedSelection())
        return;
    QApplication::clipboard()->setImage(m_editor.Copy());
    changed();
}

void BackgroundCommands::CutItemClick()
{
    if (!m_editor.liftedSelection())
        return;
    QApplication::clipboard()->setImage(m_editor.Cut());
    changed();
}

void BackgroundCommands::pasteResult(BackgroundEditor::PasteResult r, const QSize &size)
{
    // After a paste the Select button and the arrow cursor are shown.
    if (r == BackgroundEditor::PasteResult::Ok) {
        toolButton(ToolSelect)->setChecked(true);
        m_surface.setCursor(Qt::ArrowCursor);
    } else if (showError) {
        // The message's two %d get the picture's width and height.
        if (r == BackgroundEditor::PasteResult::TooLarge)
            showError(withNumbers(text("sPictureTooLarge"), size.width(), size.height()));
        else
            showError(text("sNoPicture"));
    }
    changed();
}

void BackgroundCommands::PasteItemClick()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (m_editor.backgroundMode()) {
        // In background mode the selection is dropped first, and with the text tool the clipboard
        // text is typed instead of pasting a picture.
        m_editor.UnSelect();
        if (m_editor.tool() == ToolText) {
            if (mime && mime->hasText())
                m_editor.pasteText(mime->text().left(kMaxPastedTextBytes)); // 256 bytes hold at most 256 characters
            changed();
            return;
        }
    }
    QImage img;
    QSize size;
    if (mime) {
        // Encoded picture data is measured before it is decoded.
        for (const QString &format : mime->formats()) {
            // Each image/ format is tried in turn. The loop stops at the first picture that
            // decodes, or at the first one whose size is over the limit.
            if (!format.startsWith(QLatin1String("image/")))
                continue;
            QByteArray data = mime->data(format);
            QBuffer buf(&data);
            QImageReader reader(&buf);
            QString error;
            img = readLimited(reader, &size, &error);
            if (!img.isNull() || size.width() > kMaxPastePicture || size.height() > kMaxPastePicture)
                break;
        }
        // The clipboard's own decoded image is used only when no format measured too large.
        if (img.isNull() && !(size.width() > kMaxPastePicture || size.height() > kMaxPastePicture) && mime->hasImage())
            img = qvariant_cast<QImage>(mime->imageData());
    }
    // A picture over the limit is reported with its measured size and is never decoded.
    if (img.isNull() && (size.width() > kMaxPastePicture || size.height() > kMaxPastePicture)) {
        pasteResult(BackgroundEditor::PasteResult::TooLarge, size);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A null image also goes to Paste, whose result then decides the message.
    const auto r = m_editor.Paste(img);
    QApplication::restoreOverrideCursor();
    pasteResult(r, img.size());
}

void BackgroundCommands::Pastefrom1Click()
{
    const QString path = choosePicture ? choosePicture(false, m_pictureHistory) : QString();
    if (path.isEmpty())
        return;
    if (m_editor.backgroundMode()) {
        m_editor.UnSelect();
        // Text being typed is committed before the picture arrives.
        if (m_editor.tool() == ToolText)
            m_editor.CommitPendingText();
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    // The path moves to the front of the history without duplicates, even when the read below
    // fails.
    m_pictureHistory.removeAll(full);
    m_pictureHistory.prepend(full);
    // The picture's bytes are read first, within the bound of a picture: a pipe or a device
    // is refused before it is opened for reading.
    QByteArray bytes;
    QSize size;
    QString error;
    QImage img;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (tmk::files::readAll(path, bytes, &error, tmk::kinds::picture())) {
        QBuffer buf(&bytes);
        QImageReader reader(&buf);
        img = readLimited(reader, &size, &error);
    }
    QApplication::restoreOverrideCursor();
    if (img.isNull()) {
        // A picture over the limit gets the size message; any other failure names the file and the
        // error of the read or the decoder.
        if (size.width() > kMaxPastePicture || size.height() > kMaxPastePicture)
            pasteResult(BackgroundEditor::PasteResult::TooLarge, size);
        else if (showError)
            showError(text("sNoPicture") + QStringLiteral(" (") + QFileInfo(path).fileName() + QStringLiteral(": ")
                      + error + u')');
        return;
    }
    pasteResult(m_editor.Paste(img), img.size());
}

void BackgroundCommands::CopytoItemClick()
{
    if (!m_editor.liftedSelection())
        return;
    const QString path = choosePicture ? choosePicture(true, m_pictureHistory) : QString();
    if (path.isEmpty())
        return;
    // One bit a dot: black and white as the label keeps them.
    const QImage mono = m_editor.selectionPicture().convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The BMP format is used whatever the file's extension.
    QImageWriter writer(path, "bmp");
    if (!writer.write(mono)) {
        if (showError)
            showError(writer.errorString());
        return;
    }
    // The history takes the path only after a successful write.
    const QString full = QFileInfo(path).absoluteFilePath();
    m_pictureHistory.removeAll(full);
    m_pictureHistory.prepend(full);
}

void BackgroundCommands::ApplyTextToolFont()
{
    QFont f(m_fontBox->currentFont().family());
    // A size of 0 or less becomes 8 points.
    f.setPointSize(m_sizeBox->GetSelectedSize() > 0 ? m_sizeBox->GetSelectedSize() : 8);
    f.setBold(m_bold->isChecked());
    f.setItalic(m_italic->isChecked());
    f.setUnderline(m_underline->isChecked());
    m_editor.textFont = f;
    m_surface.update();
}

void BackgroundCommands::setTextFont(const QFont &font)
{
    {
        // The blockers keep ApplyTextToolFont from rebuilding the font from half-set boxes, which
        // would replace a size the box does not list.
        const QSignalBlocker a(m_fontBox), b(m_sizeBox), c(m_bold), d(m_italic), e(m_underline);
        m_fontBox->setCurrentFont(QFont(font.family()));
        // The size's entry, else entry 2 (10).
        const int size = m_sizeBox->findText(QString::number(font.pointSize()));
        m_sizeBox->setCurrentIndex(size >= 0 ? size : 2);
        m_bold->setChecked(font.bold());
        m_italic->setChecked(font.italic());
        m_underline->setChecked(font.underline());
    }
    // The font itself, also at a size the size box does not list.
    m_editor.textFont = font;
    m_surface.update();
}

} // namespace tagsmith
