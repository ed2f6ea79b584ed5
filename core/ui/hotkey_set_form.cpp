/*
 * Edits a board of key widgets, each holding up to two pages of PLU or function data, in two
 * modes. The scale-row mode is fed from a PLU file and a key table; the sheet mode is driven by an
 * IHotkeySheetHost that supplies rows, functions and file names. The model is m_board: each edit
 * changes its KeyData, then refreshKeys copies the changed data into the TXWPluKeySet widgets and
 * refreshInspector fills the side panel. While the panel is being filled, m_filling stops its own
 * signals from editing back. Loading waits for the first show event, and file choice, confirmation
 * and messages go through replaceable function members.
 */
#include "core/ui/hotkey_set_form.h"

#include "core/base/rtl.h"
#include "core/ui/choose_plu.h"
#include "core/ui/hotkey_preview.h"
#include "core/ui/own_controls.h"
#include "core/ui/ui_routines.h"
#include "core/ui/xw_plu_key_set.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace tmk {

namespace {
// Set by build to the newest form; the destructor clears it only when it still points to that
// form.
TFrmHotKeySet *g_instance = nullptr;
// A 72 × 62 key on a 77 × 67 pitch leaves a 5-pixel gap equal to the margin. A 7-column, 5-row
// board is thus 7 × 77 + 5 = 544 by 5 × 67 + 5 = 340 pixels.
constexpr int kKeyW = 72, kKeyH = 62, kPitchX = 77, kPitchY = 67, kMargin = 5;
} // namespace

TFrmHotKeySet *TFrmHotKeySet::instance() { return g_instance; }

TFrmHotKeySet::TFrmHotKeySet(const QString &pluFile, const QString &keyFile, int decimals, QWidget *parent)
    : QDialog(parent), m_sheetMode(false), m_pluFile(pluFile), m_keyFile(keyFile), m_decimals(decimals),
      m_board(scaleRowBoard())
{
    build();
}

// sheetType picks both the board shape here and the window size below: types 1 and 2 get fixed
// sizes, type 0 fills the screen, and any other type fits the board.
TFrmHotKeySet::TFrmHotKeySet(IHotkeySheetHost *host, QWidget *parent)
    : QDialog(parent), m_sheetMode(true), m_host(host), m_board(sheetBoard(host->sheetType()))
{
    m_currentFile = host->hotKeyFileName();
    build();
    // Every control in the configured face at size 10; the keys draw with fonts of their own.
    if (const QString folder = host->programFolder(); !folder.isEmpty())
        ApplyFormFont(this, 10, folder);
    setWindowTitle(m_currentFile.trimmed().isEmpty() ? host->text(QStringLiteral("sKeyLayOut"), QStringLiteral("HotKey LayOut"))
                                                    : m_currentFile);
    if (host->sheetType() == 1)
        resize(1007, 650);
    else if (host->sheetType() == 2)
        resize(1048, 650);
    else if (host->sheetType() == 0)
        fillScreen();
    else
        fitBoard();
}

TFrmHotKeySet::~TFrmHotKeySet()
{
    // Children die after the model: a focus leaving a row must not reach the editor then.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // A form built later may own the slot by now; it is then left alone.
    if (g_instance == this)
        g_instance = nullptr;
}

void TFrmHotKeySet::build()
{
    // build runs from both constructors, so the newest form replaces any earlier one in
    // instance().
    g_instance = this;
    setObjectName(QStringLiteral("FrmHotKeySet"));
    setWindowTitle(QStringLiteral("按键分布"));
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, QString(), q, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // Only when saving, a name with no suffix gets .HotKey appended: "layout" becomes
    // "layout.HotKey", but "layout.txt" stays as chosen.
    askHotKeyFile = [this](bool save) {
        const QString filter = QStringLiteral("Hot Key Files(*.HotKey) (*.HotKey)");
        QString f = save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                         : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
        if (save && !f.isEmpty() && QFileInfo(f).suffix().isEmpty())
            f += QStringLiteral(".HotKey");
        return f;
    };
    report = [this](const QString &t) { QMessageBox::warning(this, windowTitle(), t); };

    auto *root = new QHBoxLayout(this);
    // The inspector and the board share one box: side by side where the window is wide enough
    // for both, else the inspector goes below the board (arrangeBoard).
    m_boardArea = new QBoxLayout(QBoxLayout::LeftToRight);
    root->addLayout(m_boardArea, 1);
    // The inspector: page 1, the page-2 switch, page 2.
    m_inspector = new QWidget(this);
    m_inspector->setObjectName(QStringLiteral("Inspector"));
    auto *insp = new QVBoxLayout(m_inspector);
    // Builds two identical pages whose object names end in 1 and 2, with the second-page check box
    // placed between them.
    for (int p = 0; p < 2; ++p) {
        if (p == 1) {
            m_chkSecond = new QCheckBox(QStringLiteral("第二页"), m_inspector);
            m_chkSecond->setObjectName(QStringLiteral("Label2"));
            insp->addWidget(m_chkSecond);
            // clicked, not toggled: refreshInspector's setChecked does not emit clicked, so
            // filling the panel never calls setSecondPage.
            connect(m_chkSecond, &QCheckBox::clicked, this, [this](bool on) { setSecondPage(on); });
        }
        auto *box = new QGroupBox(p == 0 ? QStringLiteral("第一页") : QString(), m_inspector);
        if (p == 0)
            box->setObjectName(QStringLiteral("Label3"));
        auto *form = new QFormLayout(box);
        // The row captions are translated as the rows of a property grid (name.Properties.Caption).
        const auto rowLabel = [box, p](const char *name, const QString &caption) {
            auto *l = new QLabel(caption, box);
            l->setObjectName(QLatin1String(name) + QString::number(p + 1));
            l->setProperty("rowCaption", true);
            return l;
        };
        m_name[p] = new QComboBox(box);
        m_name[p]->setEditable(true);
        m_name[p]->setObjectName(QStringLiteral("Name%1").arg(p + 1));
        m_price[p] = new QLabel(box);
        m_color[p] = new QPushButton(box);
        m_font[p] = new QPushButton(box);
        m_font[p]->setObjectName(QStringLiteral("Font%1").arg(p + 1));   // shows the key's font name
        m_lf[p] = new QLineEdit(box);
        m_lf[p]->setObjectName(QStringLiteral("LfCode%1").arg(p + 1));
        form->addRow(rowLabel("edtRowPluName", QStringLiteral("名称")), m_name[p]);
        form->addRow(rowLabel("edtRowPrice", QStringLiteral("单价")), m_price[p]);
        form->addRow(rowLabel("edtRowBackColor", QStringLiteral("背景")), m_color[p]);
        form->addRow(rowLabel("edtPluFont", QStringLiteral("字体")), m_font[p]);
        form->addRow(rowLabel("edtRowLFCode", QStringLiteral("生鲜码")), m_lf[p]);
        m_fun[p] = new QComboBox(box);
        m_fun[p]->setObjectName(QStringLiteral("Function%1").arg(p + 1));
        m_funLabel[p] = rowLabel("edtRowHotkeyFun", QStringLiteral("热键功能"));
        form->addRow(m_funLabel[p], m_fun[p]);
        // The function rows stay hidden unless LoadSheet finds that the host offers custom
        // functions.
        m_fun[p]->setVisible(false);
        m_funLabel[p]->setVisible(false);
        insp->addWidget(box);
        const int page = p + 1;
        connect(m_name[p], &QComboBox::activated, this, [this, page] { editName(page); });
        // A row is applied when the user typed in it, not whenever the focus leaves it.
        connect(m_name[p]->lineEdit(), &QLineEdit::editingFinished, this, [this, p, page] {
            if (m_name[p]->lineEdit()->isModified()) {
                m_name[p]->lineEdit()->setModified(false);
                editName(page);
            }
        });
        connect(m_lf[p], &QLineEdit::editingFinished, this, [this, p, page] {
            if (m_lf[p]->isModified()) {
                m_lf[p]->setModified(false);
                editLfCode(page);
            }
        });
        connect(m_fun[p], &QComboBox::activated, this, [this, page] { chooseFunction(page); });
        connect(m_color[p], &QPushButton::clicked, this, [this, page] { chooseColor(page); });
        connect(m_font[p], &QPushButton::clicked, this, [this, page] { chooseFont(page); });
    }
    insp->addStretch();
    // Shown or hidden later from the model's inspectorVisible flag in refreshInspector.
    m_inspector->setVisible(false);
    m_boardArea->addWidget(m_inspector);

    // The board.
    m_scroll = new TMyScrollBox(this);
    m_scroll->setObjectName(QStringLiteral("MyScrollBox1"));
    auto *board = new QWidget;
    board->setAutoFillBackground(true);
    QPalette pal = board->palette();
    pal.setColor(QPalette::Window, Qt::white);
    board->setPalette(pal);
    const BoardShape shape = m_board.shape();
    board->setFixedSize(shape.cols * kPitchX + kMargin, shape.rows * kPitchY + kMargin);
    for (int n = 1; n <= m_board.count(); ++n) {
        auto *k = new TXWPluKeySet(board);
        k->setObjectName(QStringLiteral("Key%1").arg(n));
        // Key n goes to row (n-1)/cols and column (n-1)%cols. With 7 columns, key 9 is at row 1,
        // column 1, so x = 77 + 5 = 82 and y = 67 + 5 = 72.
        k->setGeometry(((n - 1) % shape.cols) * kPitchX + kMargin, ((n - 1) / shape.cols) * kPitchY + kMargin, kKeyW, kKeyH);
        connect(k, &TXWPluKeySet::pressed, this, [this, n](QMouseEvent *e) {
            keyPressed(n, e->button(), e->modifiers(), e->globalPosition().toPoint());
        });
        connect(k, &TXWPluKeySet::moved, this, [this, board](QMouseEvent *e) {
            // Moves reach the pressed key; the key under the cursor is found on the board.
            auto *under = qobject_cast<TXWPluKeySet *>(board->childAt(board->mapFromGlobal(e->globalPosition().toPoint())));
            // indexOf gives -1 off any key, making at 0. A left-button drag over empty board is
            // then ignored, while a move without the left button reports key 1.
            const int at = m_keys.indexOf(under) + 1;
            const bool left = e->buttons() & Qt::LeftButton;
            if (at > 0 || !left) {
                m_board.moveOver(std::max(at, 1), left);
                refreshKeys();
            }
        });
        // Releasing any key ends the model's drag; the selection is not redrawn.
        connect(k, &TXWPluKeySet::released, this, [this] { m_board.drag = false; });
        connect(k, &TXWPluKeySet::doubleClicked, this, [this] { importPicture(); });
        m_keys.append(k);
    }
    m_scroll->setWidget(board);
    // A wheel notch scrolls the board by 25 pixels.
    m_scroll->verticalScrollBar()->setSingleStep(std::max(1, 25 / std::max(1, QApplication::wheelScrollLines())));
    m_boardArea->addWidget(m_scroll, 1);

    // Buttons.
    auto *buttons = new QVBoxLayout;
    // Creates, names and connects a button in the right-hand column; whether it is visible is
    // fixed once, by mode.
    auto button = [&](const char *name, const QString &caption, bool visible, auto slot) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setVisible(visible);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    const bool sheet = m_sheetMode;
    if (!sheet)
        button("btnKeyAutoSort", QStringLiteral("按键自动分布"), true, [this] { AutoLayout(); });
    button("BitBtn1", QStringLiteral("打开"), sheet, [this] { Open(); });
    // Sheet mode saves the layout file; the scale-row mode writes the key table.
    button("BitBtn2", QStringLiteral("保存"), true, [this, sheet] { sheet ? Save() : void(SaveKeyTable()); });
    button("BitBtn4", QStringLiteral("另存为"), sheet, [this] { SaveAs(); });
    button("BitBtn8", QStringLiteral("导入PLU热键"), sheet, [this] {
        if (confirm(m_host->text(QStringLiteral("sConfirmImportPluKey"),
                                 QStringLiteral("Are you sure you want to import the main interface PLU hotkey? "))))
            PlaceByHotkeyNumbers();
    });
    m_btnSavePluKey = button("btnSavePluKey", QStringLiteral("保存PLU热键"), sheet, [this] { WriteBackToSheet(); });
    // Enabled only by PlaceByHotkeyNumbers; Open disables it again.
    m_btnSavePluKey->setEnabled(false);
    button("btnPrint", QStringLiteral("打印预览"), true, [this] { Preview(); });
    button("BitBtn6", QStringLiteral("下载"), sheet, [this] { Download(); });
    button("btnUpload", QStringLiteral("上传"), sheet, [this] { Upload(); });
    button("BitBtn7", QStringLiteral("关闭"), true, [this] { close(); });
    buttons->addStretch();
    root->addLayout(buttons);

    // The key menu; its items are named for the language file.
    m_menu = new QMenu(this);
    const auto item = [this](QMenu *menu, const char *name, const QString &caption, auto slot) {
        menu->addAction(caption, this, slot)->setObjectName(QLatin1String(name));
    };
    const auto subMenu = [](QMenu *menu, const char *name, const QString &caption) {
        QMenu *sub = menu->addMenu(caption);
        sub->setObjectName(QLatin1String(name));
        return sub;
    };
    // Object names per page, in order: submenu, font, load PLU, background, clear.
    const char *const pageItems[2][5] = {{"N1", "N7", "PLU1", "N8", "N9"}, {"N2", "N10", "PLU2", "N11", "N12"}};
    for (int p = 1; p <= 2; ++p) {
        const char *const *n = pageItems[p - 1];
        QMenu *sub = subMenu(m_menu, n[0], p == 1 ? QStringLiteral("第一页") : QStringLiteral("第二页"));
        item(sub, n[1], QStringLiteral("字体设置"), [this, p] { chooseFont(p); });
        item(sub, n[2], QStringLiteral("载入PLU"), [this, p] {
            QList<TObjValue> picked;
            if (ChoosePlu(m_plus, picked, this, prepareDialog))
                applyPicked(p, picked);
        });
        item(sub, n[3], QStringLiteral("背景设置"), [this, p] { chooseColor(p); });
        item(sub, n[4], QStringLiteral("清除"), [this, p] { clearPage(p); });
    }
    QMenu *whole = subMenu(m_menu, "N3", QStringLiteral("整页"));
    item(whole, "N13", QStringLiteral("字体设置"), [this] { chooseFont(0); });
    item(whole, "N19", QStringLiteral("背景设置"), [this] { chooseColor(0); });
    item(whole, "N14", QStringLiteral("清除"), [this] { clearPage(0); });
    item(whole, "N15", QStringLiteral("显示价格"), [this] {
        // Toggles from the current key: if it shows prices, all selected keys hide them, and the
        // other way round; with no current key, prices are turned on.
        const bool on = m_board.current > 0 ? !m_board.key(m_board.current).isShowPrice : true;
        applyToSelected([on](KeyData &k) { k.isShowPrice = on; });
    });
    item(whole, "N16", QStringLiteral("导入图片"), [this] { importPicture(); });
    item(whole, "N17", QStringLiteral("取消图片"), [this] {
        applyToSelected([](KeyData &k) { k.imagePath.clear(); k.isShowImage = false; });
    });
    item(whole, "PLU3", QStringLiteral("载入PLU"), [this] {
        QList<TObjValue> picked;
        if (ChoosePlu(m_plus, picked, this, prepareDialog))
            applyPicked(0, picked);
    });
    item(m_menu, "N4", QStringLiteral("使用第二页"), [this] { setSecondPage(true); });
    item(m_menu, "N6", QStringLiteral("取消第二页"), [this] { setSecondPage(false); });
    item(m_menu, "NCheckAll", QStringLiteral("全选(&Ctrl+A)"), [this] { SelectAll(); });
    auto *selectAll = new QShortcut(QKeySequence(QStringLiteral("Ctrl+A")), this);
    connect(selectAll, &QShortcut::activated, this, [this] { SelectAll(); });
    // The scale-row mode fills the screen here; the sheet constructor sizes the window itself
    // after build returns.
    if (!m_sheetMode)
        fillScreen();
}

void TFrmHotKeySet::fillScreen()
{
    // Without a window manager (a bare X server) nothing maximizes: the window takes the
    // screen's free area itself as well.
    if (QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        resize(area.size());
        move(area.topLeft());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrmHotKeySet::fitBoard()
{
    // The whole board with the inspector and the buttons, as far as the screen allows.
    // The inspector, hidden until a key is pressed, takes about 260 pixels beside the board.
    constexpr int kInspectorWidth = 260;
    // Starts from the layout's hint and widens it to the board plus frame plus 260 for the
    // inspector. A 544-pixel board with a 1-pixel frame asks for at least 806.
    QSize want = sizeHint();
    if (QWidget *board = m_scroll->widget()) {
        const int frame = 2 * m_scroll->frameWidth();
        want.setWidth(std::max(want.width(), board->width() + frame + kInspectorWidth));
        // The top margin is counted twice to stand for both vertical margins.
        want.setHeight(std::max(want.height(), board->height() + frame + 2 * layout()->contentsMargins().top()));
    }
    if (QScreen *s = screen())
        want = want.boundedTo(s->availableGeometry().size());
    resize(want);
}

void TFrmHotKeySet::arrangeBoard()
{
    QWidget *board = m_scroll ? m_scroll->widget() : nullptr;
    if (!board || !layout())
        return;
    // The width the box gets does not depend on how it is arranged: the window's less the
    // buttons' column, the margins and the gaps.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = std::max(0, layout()->spacing());
    int buttons = 0;
    // Only nested layouts other than the board area count, which leaves the button column; its
    // widest hint is taken.
    for (int i = 0; i < layout()->count(); ++i)
        if (QLayoutItem *item = layout()->itemAt(i); item->layout() && item->layout() != m_boardArea)
            buttons = std::max(buttons, item->sizeHint().width());
    // For example, a 1000-pixel window with 10-pixel margins, a 120-pixel button column and a
    // spacing of 6 leaves 854.
    const int room = width() - margins.left() - margins.right() - buttons - spacing;
    const int boardWidth = board->width() + 2 * m_scroll->frameWidth();
    const int beside = m_inspector->sizeHint().width() + std::max(0, m_boardArea->spacing()) + boardWidth;
    // Below the board the inspector is wanted only when the board is cut beside it.
    const auto direction = room >= beside ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop;
    if (m_boardArea->direction() != direction)
        m_boardArea->setDirection(direction);
}

void TFrmHotKeySet::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    arrangeBoard();
}

void TFrmHotKeySet::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    arrangeBoard();
    // arrangeBoard runs on every show, but the data loads only on the first one.
    if (m_shown)
        return;
    m_shown = true;
    if (m_sheetMode)
        LoadSheet();
    else
        LoadPluList();
}

void TFrmHotKeySet::keyPressEvent(QKeyEvent *e)
{
    // Escape with a modifier, and every other key, goes on to QDialog.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();   // as the close button
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmHotKeySet::say(const QString &text)
{
    // report can be replaced or emptied; when it is empty the message is dropped.
    if (report)
        report(text);
}

// --- showing ---

void TFrmHotKeySet::LoadPluList()
{
    // Everything is reset first, so reloading starts from empty keys and empty name lists.
    m_board.resetKeys();
    m_plus.clear();
    for (auto *c : m_name)
        c->clear();
    setWindowTitle(m_keyFile);
    bool found = false;
    m_plus = loadScaleRowPlus(m_pluFile, m_decimals, &found);
    // When the PLU file is not found, no names are listed and the key table is not read.
    if (found) {
        for (const TObjValue &p : m_plus)
            for (auto *c : m_name)
                c->addItem(p.PluName);
        QList<QByteArray> lines;
        if (QFileInfo(m_keyFile).isFile()) {
            QString error;
            if (readKeyTable(m_keyFile, lines, &error))
                m_board.placeFromKeyTable(lines, m_plus);
            else
                say(error);
        }
    }
    // When nothing is current after loading, key 1 becomes current and selected and the inspector
    // shows.
    if (m_board.current == 0) {
        m_board.current = 1;
        m_board.select(1);
        m_board.inspectorVisible = true;
    }
    refreshKeys();
}

void TFrmHotKeySet::LoadSheet()
{
    m_plus.clear();
    for (auto *c : m_name)
        c->clear();
    const bool functions = m_host->customFunctions();
    m_functions.clear();
    for (int p = 0; p < 2; ++p) {
        m_fun[p]->clear();
        m_fun[p]->setVisible(functions);
        m_funLabel[p]->setVisible(functions);
    }
    if (functions) {
        // Unnamed functions are skipped, so combo index i always matches m_functions[i], which
        // chooseFunction relies on.
        for (const HotkeyFunction &f : m_host->hotkeyFunctions()) {
            if (f.name.isEmpty())
                continue;
            m_functions.append(f);
            for (auto *c : m_fun)
                c->addItem(f.name);
        }
        for (auto *c : m_fun)
            c->setCurrentIndex(-1);
    }
    for (const SheetPluRow &r : m_host->pluRows()) {
        if (r.name.isEmpty())
            continue;
        // Unnamed rows are skipped; the code is trimmed and an empty price becomes "0".
        m_plus.append({rtl::trim(r.lfCode), r.name, r.price.isEmpty() ? QStringLiteral("0") : r.price, r.hotkey});
        for (auto *c : m_name)
            c->addItem(r.name);
    }
    if (!m_currentFile.trimmed().isEmpty()) {
        // The name MainForm, in any letter case, means the layout comes from the sheet's hotkey
        // numbers instead of a file.
        if (m_currentFile.trimmed().compare(QStringLiteral("MainForm"), Qt::CaseInsensitive) == 0)
            PlaceByHotkeyNumbers();
        else
            LoadLayoutFile(m_currentFile);
    }
    if (m_board.current == 0) {
        m_board.current = 1;
        m_board.select(1);
        m_board.inspectorVisible = true;
    }
    refreshKeys();
}

bool TFrmHotKeySet::SaveKeyTable()
{
    QString error;
    if (!writeKeyTable(m_keyFile, m_board, &error)) {
        say(error);
        return false;
    }
    return true;
}

void TFrmHotKeySet::AutoLayout()
{
    m_board.autoLayout(m_plus);
    refreshKeys();
}

bool TFrmHotKeySet::LoadLayoutFile(const QString &path)
{
    LayoutLoadReport rep;
    // Pictures named in the file resolve against the file's own folder.
    const bool ok = loadHotKeyFile(path, m_board, QFileInfo(path).absolutePath(), rep);
    // refreshKeys runs whatever the result, so the widgets show the board as the load left it.
    refreshKeys();
    QStringList problems;
    if (!rep.error.isEmpty())
        problems << rep.error;
    if (rep.skippedRecords > 0)
        problems << QStringLiteral("%1 records name keys this board does not have and were skipped.").arg(rep.skippedRecords);
    for (const QString &m : rep.missingPictures)
        problems << QStringLiteral("The picture %1 was not found.").arg(m);
    if (!problems.isEmpty())
        say(problems.join(u'\n'));
    return ok;
}

bool TFrmHotKeySet::SaveLayoutFile(const QString &path)
{
    QString error;
    if (!saveHotKeyFile(path, m_board, &error)) {
        say(error);
        return false;
    }
    return true;
}

void TFrmHotKeySet::Open()
{
    const QString f = askHotKeyFile(false);
    // Cancel, or a name that is not an existing file, changes nothing.
    if (f.isEmpty() || !QFileInfo(f).isFile())
        return;
    m_currentFile = f;
    setWindowTitle(f);
    LoadLayoutFile(f);
    // A loaded file replaces the imported hotkey numbers, so write-back is switched off.
    m_changedHotkeys = false;
    m_btnSavePluKey->setEnabled(false);
}

void TFrmHotKeySet::Save()
{
    // An empty name or MainForm has no file to save into, so the user is asked; cancelling saves
    // nothing, though the name stays as it was.
    if (m_currentFile.trimmed().isEmpty() || m_currentFile.trimmed().compare(QStringLiteral("MainForm"), Qt::CaseInsensitive) == 0) {
        const QString f = askHotKeyFile(true);
        if (f.isEmpty())
            return;
        m_currentFile = f;
    }
    // The host learns the file name only after a successful save.
    if (SaveLayoutFile(m_currentFile))
        m_host->setHotKeyFileName(m_currentFile);
}

void TFrmHotKeySet::SaveAs()
{
    const QString f = askHotKeyFile(true);
    // Writes the chosen file but keeps m_currentFile and the host's file name as they were.
    if (!f.isEmpty())
        SaveLayoutFile(f);
}

void TFrmHotKeySet::PlaceByHotkeyNumbers()
{
    m_board.placeByHotkeyNumbers(m_plus);
    // Clearing the name makes the next Save ask for a file; the host is then told MainForm.
    m_currentFile.clear();
    setWindowTitle(m_host->text(QStringLiteral("sImportPluKey"), QStringLiteral("Import PLU HotKey")));
    if (m_host->customFunctions())
        m_board.placeFunctions(m_host->hotkeyFunDetail());
    m_changedHotkeys = true;
    m_btnSavePluKey->setEnabled(true);
    refreshKeys();
    m_host->setHotKeyFileName(QStringLiteral("MainForm"));
}

bool TFrmHotKeySet::WriteBackToSheet()
{
    // Without an import there is nothing to write, and false comes back without asking.
    if (!m_changedHotkeys)
        return false;
    if (!confirm(m_host->text(QStringLiteral("sUpdateMainPluKey"),
                              QStringLiteral("This Step wil Update the Main Form PLU HotKey,Do you Want to Continue?"))))
        return false;
    const bool functions = m_host->customFunctions();
    const WriteBackPlan plan = m_board.planWriteBack(m_host->pluRows(), functions);
    // Functions are replaced first, so when that fails the hotkey column is left untouched as
    // well.
    if (functions) {
        QString error;
        if (!m_host->replaceHotkeyFunDetail(plan.funDetail, &error)) {
            say(error);
            return false;   // the sheet keeps its numbers too
        }
    }
    m_host->setHotkeyColumn(plan.hotkeys);
    return true;
}

void TFrmHotKeySet::Download()
{
    // When the host refuses, the form stays open.
    if (!m_host->canDownload())
        return;
    m_host->downloadHotkeys(m_board.downloadList());
    close();
}

void TFrmHotKeySet::Upload()
{
    m_host->uploadHotkeys();
    close();
}

void TFrmHotKeySet::Preview()
{
    // The preview gets const pointers to the live key widgets, so it draws their data and pictures
    // as they are now.
    QList<const TXWPluKeySet *> keys;
    for (auto *k : m_keys)
        keys.append(k);
    TFrmHotKeySetPreView preview(keys, m_sheetMode ? PreviewBoard::forSheet(m_host->sheetType()) : PreviewBoard::scaleLink(), this);
    if (prepareDialog)
        prepareDialog(&preview);
    preview.exec();
}

// --- selection and edits ---

void TFrmHotKeySet::keyPressed(int n, Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint &globalPos)
{
    // The model gets the Shift and Ctrl state and whether the right button was used, and decides
    // the selection and whether the menu opens.
    const auto r = m_board.press(n, mods & Qt::ShiftModifier, mods & Qt::ControlModifier, button == Qt::RightButton);
    refreshKeys();
    if (m_scroll->widget())
        m_scroll->widget()->setFocus();
    if (r.openMenu)
        m_menu->popup(globalPos);
}

void TFrmHotKeySet::SelectAll()
{
    m_board.selectAll();
    refreshKeys();
}

void TFrmHotKeySet::applyToSelected(const std::function<void(KeyData &)> &edit)
{
    // Each edit touches every selected key, then the widgets and the inspector refresh once.
    for (int n : m_board.selectedKeys())
        edit(m_board.key(n));
    refreshKeys();
}

void TFrmHotKeySet::applyPicked(int page, const QList<TObjValue> &picked)
{
    if (picked.isEmpty())
        return;
    const TObjValue first = picked.first();
    // With page 0, from the whole-key menu, the first pick fills page 1, and a second pick fills
    // page 2 and turns that page on. With page 1 or 2, only the first pick is used. A price that
    // is not a number becomes 0.
    const std::optional<TObjValue> second = picked.size() > 1 ? std::optional(picked[1]) : std::nullopt;
    applyToSelected([&](KeyData &k) {
        if (page != 0) {
            k.setPlu(page, first.LfCode, first.PluName, rtl::strToFloatDef(first.Price, 0));
            return;
        }
        k.setPlu(1, first.LfCode, first.PluName, rtl::strToFloatDef(first.Price, 0));
        if (second) {
            k.isUseSecond = true;
            k.setPlu(2, second->LfCode, second->PluName, rtl::strToFloatDef(second->Price, 0));
        }
    });
}

void TFrmHotKeySet::clearPage(int page)
{
    applyToSelected([page](KeyData &k) {
        // Page 0 clears both pages. Fonts, the second-page flag and pictures stay.
        for (int p = 1; p <= 2; ++p)
            if (page == 0 || page == p) {
                k.page[p - 1].lfCode.clear();
                k.page[p - 1].name.clear();
                k.page[p - 1].price = 0;
                k.page[p - 1].backColor = kClWindow;
            }
    });
}

void TFrmHotKeySet::setSecondPage(bool on)
{
    applyToSelected([on](KeyData &k) { k.isUseSecond = on; });
}

void TFrmHotKeySet::editName(int page)
{
    // m_filling blocks the signals that refreshInspector itself causes; with no current key there
    // is nothing to edit.
    if (m_filling || m_board.current == 0)
        return;
    const int p = page - 1;
    const QString name = m_name[p]->currentText();
    // A name that matches a listed PLU brings its code and price into the row. A typed name with
    // no match keeps the row's code and price.
    for (const TObjValue &o : m_plus)
        if (o.PluName == name) {
            m_lf[p]->setText(o.LfCode);
            m_price[p]->setText(o.Price);
            break;
        }
    const QString lf = m_lf[p]->text();
    const double price = rtl::strToFloatDef(m_price[p]->text(), 0);
    // A PLU name replaces any function shown for that page.
    m_fun[p]->setCurrentIndex(-1);
    applyToSelected([&](KeyData &k) { k.setPlu(page, lf, name, price); });
}

void TFrmHotKeySet::chooseFunction(int page)
{
    const int i = m_fun[page - 1]->currentIndex();
    // An index outside m_functions, such as -1 after the rows were cleared, does nothing.
    if (m_filling || m_board.current == 0 || i < 0 || i >= m_functions.size())
        return;
    const HotkeyFunction fn = m_functions[i];
    applyToSelected([&](KeyData &k) {
        // The function's code becomes the page's code, with price 0 and price display off.
        k.setPlu(page, QString::number(fn.code), fn.name, 0);
        k.isShowPrice = false;
    });
}

void TFrmHotKeySet::editLfCode(int page)
{
    if (m_filling || m_board.current == 0)
        return;
    const int p = page - 1;
    const QString lf = m_lf[p]->text();
    // An unknown code does nothing. A match fills the name and price under m_filling, so the name
    // combo's signals do not apply the PLU a second time.
    for (const TObjValue &o : m_plus)
        if (o.LfCode == lf) {
            m_filling = true;
            m_name[p]->setCurrentText(o.PluName);
            m_price[p]->setText(o.Price);
            m_filling = false;
            const double price = rtl::strToFloatDef(o.Price, 0);
            applyToSelected([&](KeyData &k) { k.setPlu(page, lf, o.PluName, price); });
            return;
        }
}

void TFrmHotKeySet::chooseColor(int page)
{
    if (m_board.current == 0)
        return;
    // Page 2 starts from the current key's second page; pages 0 and 1 start from its first page.
    // Page 0 sets both pages.
    const qint32 start = m_board.key(m_board.current).page[page == 2 ? 1 : 0].backColor;
    const QColor c = QColorDialog::getColor(colorFromTColor(start), this);
    if (!c.isValid())
        return;
    const qint32 tc = tcolorFromQColor(c);
    applyToSelected([page, tc](KeyData &k) {
        if (page != 2) k.page[0].backColor = tc;
        if (page != 1) k.page[1].backColor = tc;
    });
}

void TFrmHotKeySet::chooseFont(int page)
{
    if (m_board.current == 0)
        return;
    const KeyFont start = m_board.key(m_board.current).page[page == 2 ? 1 : 0].font;
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, fontFromKeyFont(start), this);
    if (!ok)
        return;
    // The chosen font keeps the colour of the starting font, since the font dialog does not set
    // one.
    const KeyFont kf = keyFontFromFont(f, start.color);
    applyToSelected([page, kf](KeyData &k) {
        if (page != 2) k.page[0].font = kf;
        if (page != 1) k.page[1].font = kf;
    });
}

void TFrmHotKeySet::importPicture()
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                   QStringLiteral("Pictures (*.bmp *.png *.jpg *.jpeg)"));
    if (f.isEmpty())
        return;
    // Sets the path only; refreshKeys then loads the picture into each changed widget.
    applyToSelected([&f](KeyData &k) { k.imagePath = f; k.setShowImage(true); });
}

// --- drawing the model ---

void TFrmHotKeySet::refreshKeys()
{
    for (int i = 0; i < m_keys.size(); ++i) {
        TXWPluKeySet *w = m_keys[i];
        const KeyData &d = m_board.keys[i];
        // A widget whose data equals the model is skipped, unless it should show a picture that is
        // not loaded yet.
        if (w->data() == d && (!d.isShowImage || !w->picture().isNull()))
            continue;
        w->SetLocked(true);
        // The picture reloads only when its path changed or a wanted picture is missing. Relative
        // paths resolve against the current file's folder, and an empty path is passed when
        // pictures are off.
        if (w->data().imagePath != d.imagePath || (d.isShowImage && w->picture().isNull()))
            w->loadPicture(d.isShowImage ? resolvePicturePath(d.imagePath, QFileInfo(m_currentFile).absolutePath()) : QString());
        w->setData(d);
        w->SetLocked(false);
    }
    refreshInspector();
}

void TFrmHotKeySet::refreshInspector()
{
    m_inspector->setVisible(m_board.inspectorVisible);
    if (m_board.current == 0)
        return;
    // While m_filling is set, editName, editLfCode and chooseFunction ignore the signals caused by
    // filling the controls.
    m_filling = true;
    const KeyData &k = m_board.key(m_board.current);
    for (int p = 0; p < 2; ++p) {
        // A page holding a custom function shows it in the function row, not as a PLU.
        const bool function = rtl::strToIntDef(k.page[p].lfCode, 0) > kCustomFunctionBase;
        m_fun[p]->setCurrentIndex(function ? m_fun[p]->findText(k.page[p].name) : -1);
        m_name[p]->setCurrentText(function ? QString() : k.page[p].name);
        m_price[p]->setText(rtl::floatToStr(k.page[p].price));
        m_lf[p]->setText(function ? QString() : k.page[p].lfCode);
        m_font[p]->setText(k.page[p].font.name);
        QPalette pal = m_color[p]->palette();
        pal.setColor(QPalette::Button, colorFromTColor(k.page[p].backColor));
        m_color[p]->setPalette(pal);
    }
    // setChecked does not emit clicked, so setSecondPage is not called from here.
    m_chkSecond->setChecked(k.isUseSecond);
    m_filling = false;
}

} // namespace tmk
