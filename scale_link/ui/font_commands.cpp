/*
 * Turns the fresh-food character list into printed pages, a NONAME.TXT of the codes of typed
 * characters and a code table file, and edits the extra-character list OtherFnt.txt. Each of the
 * three commands rereads the list through loadCodes, which picks LFZKFULL.DAT or LFZK.DAT by the
 * startup flag isFullCode. The same flag is passed on, so codes show either as two byte-derived
 * pairs or as a four-digit list position. PrintLfzkCodes does the page layout for printLfzk.
 * TOFontFrm reloads OtherFnt.txt on each show, keeps entries to at most two code-page bytes, and
 * writes the list back only on save.
 */
#include "font_commands.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/startup.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/scale_grid_view.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// With fullCode, each byte of the code less 160 becomes a two-digit field, high byte first: 0xB0A1
// gives 176-160=16 and 161-160=1, so "1601". Otherwise the code is ignored and the entry's index
// is zero-padded to four digits: index 7 gives "0007".
QString codeText(quint16 code, int index, bool fullCode)
{
    if (fullCode)
        return QStringLiteral("%1%2").arg((code >> 8) - 160, 2, 10, QLatin1Char('0')).arg((code & 0xFF) - 160, 2, 10,
                                                                                          QLatin1Char('0'));
    return QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'));
}

// The character list as the settings name it, read afresh.
QList<quint16> loadCodes(TCorvexForm &form)
{
    tmk::FontCodeMap map;
    const bool full = form.startup().values().isFullCode;
    // findNoCase matches the file name in the program folder without regard to case.
    map.LoadLfzkCharList(tmk::files::findNoCase(form.programDir(),
                                                full ? QStringLiteral("LFZKFULL.DAT") : QStringLiteral("LFZK.DAT")));
    return map.codes();
}

void printLfzk(TCorvexForm &form)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, &form);
    // Cancelling the print dialog prints nothing and leaves the menu item untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // For the whole print the menu item is disabled and a wait cursor is shown, and both are
    // restored afterwards; a missing action is tolerated.
    QAction *item = form.action(QStringLiteral("PrintLFZK1"));
    if (item)
        item->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The grid's font is used when the grid view exists, so the printout matches the table;
    // otherwise the window's font is used.
    const QFont font = form.gridView() ? form.gridView()->font() : form.font();
    PrintLfzkCodes(printer, font, loadCodes(form), form.startup().values().isFullCode);
    QApplication::restoreOverrideCursor();
    if (item)
        item->setEnabled(true);
}

void viewLfzkCode(TCorvexForm &form)
{
    QString text;
    // Cancelling the input box writes nothing.
    if (!form.hooks().askText(form.LangStr(QStringLiteral("sInputbox")), form.LangStr(QStringLiteral("sEnterChars")),
                              text))
        return;
    // The typed text is converted to code-page bytes before NonameText lays out the codes; an
    // empty result ends the command without touching NONAME.TXT.
    const QByteArray lines =
        FontLibraries::NonameText(tmk::toAnsi(text), loadCodes(form), form.startup().values().isFullCode);
    if (lines.isEmpty())
        return;
    // NONAME.TXT in the program folder is replaced atomically; on failure the writer's error is
    // shown and the viewer is not opened.
    const QString path = tmk::files::findNoCase(form.programDir(), QStringLiteral("NONAME.TXT"));
    QString error;
    if (!tmk::files::writeAtomic(path, lines, &error)) {
        form.hooks().message(QMessageBox::Warning, error);
        return;
    }
    form.openInViewer(path);
}

void writeLfzkCodeTable(TCorvexForm &form)
{
    // The input box starts at 8 characters per line.
    QString text = QStringLiteral("8");
    if (!form.hooks().askText(QStringLiteral("输入"), QStringLiteral("每行多少汉字？"), text))
        return;
    bool ok = false;
    // Text that is not a number falls back to 8, while zero or a negative number cancels: "abc"
    // gives 8 per line, "0" writes nothing.
    int perLine = text.trimmed().toInt(&ok);
    if (!ok)
        perLine = 8;
    if (perLine <= 0)
        return;
    // Unlike NONAME.TXT, the table goes to the work folder, and the success box names its full
    // path.
    const QString path = tmk::files::findNoCase(form.workDir(), QStringLiteral("LFZK.TXT"));
    QString error;
    if (!tmk::files::writeAtomic(
            path, FontLibraries::LfzkCodeTableText(loadCodes(form), perLine, form.startup().values().isFullCode),
            &error)) {
        form.hooks().message(QMessageBox::Warning, error);
        return;
    }
    form.hooks().message(QMessageBox::Information, QStringLiteral("生鲜字库表产生成功！-->") + path);
}

} // namespace

int PrintLfzkCodes(QPagedPaintDevice &device, const QFont &font, const QList<quint16> &codes, bool fullCode)
{
    // If painting cannot begin on the device, nothing is drawn and 0 pages are reported.
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    // The font is rebound to the device so that its metrics are in device pixels, which all the
    // layout below uses.
    painter.setFont(QFont(font, &device));
    const QFontMetrics fm = painter.fontMetrics();
    const int dpi = device.logicalDpiX();
    // logicalDpiX is dots per inch, so the margin is 0.59 inch, the 15 mm the header names; at 600
    // dpi that is qRound(354.33) = 354 pixels.
    const int margin = qRound(0.5905511811023622 * dpi);
    const QRect page(margin, margin, device.width() - 2 * margin, device.height() - 2 * margin);
    const int lineHeight = std::max(1, fm.height() + fm.leading());
    // Integer arithmetic: an average width of 10 gives 10*3/2*6 = 90 pixels per column. Each
    // max(1, ...) keeps divisions and counts above zero for tiny pages.
    const int columns = std::max(1, page.width() / std::max(1, fm.averageCharWidth() * 3 / 2 * 6));
    const int pitch = page.width() / columns;
    const int rows = std::max(1, page.height() / lineHeight);
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    // An empty list reports 0 pages; otherwise the first page is counted here and each newPage
    // adds one.
    int pages = codes.isEmpty() ? 0 : 1;
    for (int i = 0; i < codes.size(); ++i) {
        // With 3 columns and 40 rows a page holds 120 entries: index 125 gives onPage 5, row 1,
        // column 2, and index 120 starts the second page.
        const int onPage = i % (rows * columns);
        if (i > 0 && onPage == 0) {
            device.newPage();
            ++pages;
        }
        const int row = onPage / columns, column = onPage % columns;
        // The high byte and then the low byte form the two-byte string that the current code page
        // turns back into the character.
        const QByteArray two = QByteArray(1, char(codes[i] >> 8)) + char(codes[i]);
        // drawText takes a baseline, hence the ascent added to the row top.
        painter.drawText(page.left() + column * pitch, page.top() + row * lineHeight + fm.ascent(),
                         codec.toUnicode(two) + codeText(codes[i], i, fullCode));
    }
    return pages;
}

// ------------------------------------------------------------------ TOFontFrm

namespace {

// Refuses a text longer than `limit` bytes in the language's code page.
class AnsiByteLimit : public QValidator {
public:
    AnsiByteLimit(int limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString &input, int &) const override
    {
        // There is no Intermediate state, so a keystroke that would pass the limit is rejected
        // outright.
        return tmk::toAnsi(input).size() <= m_limit ? Acceptable : Invalid;
    }

private:
    int m_limit;
};

} // namespace

TOFontFrm::TOFontFrm(QString programDir, QWidget *parent)
    : QDialog(parent), m_programDir(std::move(programDir)), m_list(new QListWidget(this)), m_edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("OFontFrm"));
    setWindowTitle(QStringLiteral("生僻字库"));
    m_list->setObjectName(QStringLiteral("ListBox1"));
    m_edit->setObjectName(QStringLiteral("Edit1"));
    auto *label = new QLabel(QStringLiteral("请输入"), this);
    label->setObjectName(QStringLiteral("Label1"));
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Without autoDefault, Enter in the edit does not click a button; returnPressed is wired
        // to addCharacter instead.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *add = button("AddBtn", QStringLiteral("添加"));
    QPushButton *remove = button("DelBtn", QStringLiteral("删除"));
    QPushButton *saveBtn = button("SaveBtn", QStringLiteral("保存"));
    QPushButton *quit = button("ExitBtn", QStringLiteral("退出"));
    // The edit takes at most two bytes in the code page: one double-byte character or two
    // single-byte ones; a key that would make more is refused.
    m_edit->setValidator(new AnsiByteLimit(2, m_edit));
    // The default is a warning box; callers may replace it, and load and save check it for null
    // before use.
    message = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(add, &QPushButton::clicked, this, &TOFontFrm::addCharacter);
    connect(m_edit, &QLineEdit::returnPressed, this, &TOFontFrm::addCharacter);
    connect(remove, &QPushButton::clicked, this, &TOFontFrm::removeSelected);
    // The lambda drops save's bool result, which the clicked signal has no use for.
    connect(saveBtn, &QPushButton::clicked, this, [this] { save(); });
    // Closing does not save.
    connect(quit, &QPushButton::clicked, this, &QDialog::close);

    auto *side = new QVBoxLayout;
    side->addWidget(label);
    side->addWidget(m_edit);
    for (QPushButton *b : {add, remove, saveBtn, quit})
        side->addWidget(b);
    side->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(side);
}

void TOFontFrm::showEvent(QShowEvent *event)
{
    // load runs before the base class shows the dialog, refreshing the list from OtherFnt.txt on
    // every show when that file exists.
    load();
    QDialog::showEvent(event);
}

void TOFontFrm::load()
{
    const QString path = tmk::files::findNoCase(m_programDir, QStringLiteral("OtherFnt.txt"));
    // Without the file, the list is left as it is rather than cleared.
    if (!QFileInfo(path).isFile())
        return;
    QList<QByteArray> lines;
    QString error;
    // A read error is reported, but the list is still cleared and refilled with whatever `lines`
    // holds.
    if (!tmk::readUserAnsiLines(path, lines, &error, tmk::kinds::shortList()) && message)
        message(error);
    m_list->clear();
    for (const QByteArray &line : lines)
        m_list->addItem(tmk::fromAnsi(line));
    m_list->setFocus();
}

void TOFontFrm::addCharacter()
{
    const QString text = m_edit->text().trimmed();
    // At most two bytes in the code page: one double-byte character or two single bytes.
    if (!text.isEmpty() && tmk::toAnsi(text).size() <= 2 && m_list->findItems(text, Qt::MatchExactly).isEmpty())
        m_list->addItem(text);
    // Duplicates are matched by exact text; the edit is cleared even when the entry is refused.
    m_edit->clear();
    m_edit->setFocus();
}

void TOFontFrm::removeSelected()
{
    // With no current item this deletes a null pointer, which does nothing.
    delete m_list->currentItem();
}

bool TOFontFrm::save()
{
    // An empty list counts as success and writes nothing, so the file keeps its previous lines.
    if (m_list->count() == 0)
        return true;
    QList<QByteArray> lines;
    for (int i = 0; i < m_list->count(); ++i)
        lines << tmk::toAnsi(m_list->item(i)->text());
    QString error;
    QByteArray bytes;
    // A conversion failure is prefixed with the file name, while a write failure keeps the
    // writer's own message.
    if (!tmk::userTextToWrite(tmk::files::joinAnsiLines(lines), bytes, &error))
        error = QStringLiteral("OtherFnt.txt, ") + error;
    else if (tmk::files::writeAtomic(tmk::files::findNoCase(m_programDir, QStringLiteral("OtherFnt.txt")), bytes, &error))
        return true;
    if (message)
        message(error);
    return false;
}

// ------------------------------------------------------------------ registration

void installFontCommands(TCorvexForm &form)
{
    // Each lambda holds the form by reference, so the form must outlive its commands.
    form.setCommand(QStringLiteral("PrintLFZK1"), [&form] { printLfzk(form); });
    form.setCommand(QStringLiteral("ViewLFZKcode1"), [&form] { viewLfzkCode(form); });
    form.setCommand(QStringLiteral("WriteLfzkCodeTable"), [&form] { writeLfzkCodeTable(form); });
}

} // namespace tmk5824
