/*
 * Shows which scales answer an on-line test in a tool dialog whose 8 by 4 grid has a cell per
 * tested entry, placed by onlineTestRow and onlineTestColumn. Each cell shows a grey, green or red
 * dot and the scale's address. Execute builds an OnlineTest over the dialog's port object and
 * table, sets up the port, runs the dialog modally and then closes and destroys the test. The test
 * reports through callbacks: status text goes to the status bar and marks go to showMark. The
 * timer started on show runs one cycle, and closing by any route stops the timer and the test.
 */
#include "online_test_dlg.h"

#include "core/language.h"

#include <QGuiApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace tmk5824 {

namespace {

const QString kSection = QStringLiteral("TestDlg");
constexpr int kMarkRole = Qt::UserRole + 1;       // 'O', 'E' or 0
constexpr int kHasScaleRole = Qt::UserRole + 2;

// The three pictures (not tested, on-line, off-line): a plain set for screens of 8 bits or
// less per pixel, a shaded one for the others.
QPixmap markPicture(int index, bool manyColours)
{
    // Indexes 0, 1 and 2 are not tested, on-line and off-line. The plain set uses pure colours, a
    // black outline and no antialiasing; the shaded set outlines each colour in a darker shade.
    static const QColor plain[3] = {Qt::gray, Qt::green, Qt::red};
    static const QColor shaded[3] = {QColor(150, 150, 150), QColor(0, 176, 80), QColor(214, 40, 40)};
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing, manyColours);
    painter.setPen(manyColours ? shaded[index].darker(140) : QColor(Qt::black));
    painter.setBrush(manyColours ? shaded[index] : plain[index]);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return p;
}

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        painter->fillRect(r, option.palette.button());
        qDrawShadePanel(painter, r, option.palette, false, 1);
        // Every cell is drawn as a button-coloured panel; a cell without a scale stops here, with
        // no dot or text.
        if (!index.data(kHasScaleRole).toBool())
            return;
        const char mark = char(index.data(kMarkRole).toInt());
        // 'O' picks green and 'E' red; anything else, including the cleared 0, picks grey.
        const int picture = mark == 'O' ? 1 : mark == 'E' ? 2 : 0;
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a primary screen, the shaded set is used.
        const bool manyColours = !screen || screen->depth() > 8;
        const QPixmap p = markPicture(picture, manyColours);
        // The 16-pixel picture is centred vertically 2 pixels from the left; the text starts at
        // 2+16+2 = 20 pixels and its width, 22 less than the cell, leaves 2 pixels at the right.
        const int top = r.top() + (r.height() - p.height()) / 2;
        painter->drawPixmap(r.left() + 2, top, p);
        const QRect textRect(r.left() + 2 + p.width() + 2, r.top(), r.width() - p.width() - 6, r.height());
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    }
};

} // namespace

// A tool window with the customize and title hints only, so the title bar asks for no system
// buttons.
TTestDlg::TTestDlg(const QString &programDir, const tmk::LanguageFile &language, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_language(language),
      m_comm(programDir)
{
    setObjectName(kSection);
    setWindowTitle(m_language.text(kSection, QStringLiteral("Caption"), QStringLiteral("Test")));
    message = [this](const QString &m) { QMessageBox::information(this, QString(), m); };

    auto *top = new QHBoxLayout;
    m_note = new QLabel(m_language.text(kSection, QStringLiteral("lbl1.Caption"),
                                        QStringLiteral("Note: (Green online,Red offline)")),
                        this);
    m_note->setObjectName(QStringLiteral("lbl1"));
    QFont bold = m_note->font();
    bold.setBold(true);
    m_note->setFont(bold);
    m_close = new QPushButton(m_language.text(kSection, QStringLiteral("CloseBtn.Caption"), QStringLiteral("&Close")), this);
    m_close->setObjectName(QStringLiteral("CloseBtn"));
    connect(m_close, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    top->addWidget(m_note, 1);
    top->addWidget(m_close);

    m_grid = new QTableWidget(8, 4, this);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setShowGrid(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setItemDelegate(new CellDelegate(m_grid));
    // Cells are 150 by 28 pixels; the minimum size fits four columns and eight rows plus 4 pixels:
    // 604 by 228.
    m_grid->horizontalHeader()->setDefaultSectionSize(150);
    m_grid->verticalHeader()->setDefaultSectionSize(28);
    m_grid->setMinimumSize(4 * 150 + 4, 8 * 28 + 4);
    // Every cell gets an item up front, so clearCells and showMark use item() without null checks.
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 4; ++col)
            m_grid->setItem(row, col, new QTableWidgetItem);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid);
    layout->addWidget(m_status);

    m_timer = new QTimer(this);
    // Because Timer1Timer stops the timer before RunCycle, the cycle runs once, 300 ms after the
    // dialog is shown.
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TTestDlg::~TTestDlg() = default;

QString TTestDlg::LangStr(const char *id, const char *fallback) const
{
    const QString key = QLatin1String(id);
    const QString t = m_language.LangStr(key);
    // When the lookup gives back the key itself and a fallback exists, the fallback is used: an
    // absent sConnect yields "Connect".
    return t == key && fallback ? QString::fromUtf8(fallback) : t;
}

bool TTestDlg::Execute(const Settings &settings)
{
    // Every path returns true; an empty table or a port that fails to open only shows a message.
    m_udpPort = settings.udpPort;
    OnlineTest::Env env;
    env.comm = &m_comm;
    env.udpPort = settings.udpPort;
    env.text = [this](const QString &id) {
        // Texts that a language file of older releases may not hold.
        if (id == QLatin1String("sConnect"))
            return LangStr("sConnect", "Connect");
        if (id == QLatin1String("sDisconnect"))
            return LangStr("sDisconnect", "Disconnect");
        return m_language.LangStr(id);
    };
    env.status = [this](const QString &t) { m_status->showMessage(t); };
    env.marked = [this](int entry, char mark) { showMark(entry, mark); };
    m_test = std::make_unique<OnlineTest>(env, m_table);
    // An empty scale table ends here, before the port is set up.
    if (!m_test->hasScale()) {
        m_test.reset();
        message(LangStr("sScaleTableEmpty", "The scale table is empty!"));
        return true;
    }
    m_comm.setPortMap(settings.portMap);
    m_comm.setCommName(settings.commName);
    // The baud index is clamped to 0..4 before the cast, so 7 becomes 4.
    m_comm.SetBaudRate(tmk::TBaudRate(std::clamp(settings.baudIndex, 0, 4)));
    m_comm.setRetryInterval(settings.retryInterval);
    // Cells are filled after the test exists, because clearCells reads its addresses.
    clearCells();
    QString error;
    if (!m_test->open(&error)) {
        m_test.reset();
        message(QStringLiteral("%1: %2").arg(settings.commName, error));
        return true;
    }
    m_status->clearMessage();
    // exec blocks until the dialog is done; the test is then closed and destroyed, so a later
    // Execute starts afresh.
    exec();
    m_timer->stop();
    m_test->close();
    m_test.reset();
    return true;
}

void TTestDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // On each show the dialog is forced out of minimised and maximised states and the note is
    // coloured red.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    QPalette p = m_note->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    m_note->setPalette(p);
    // The timer starts only while a test exists, so showing the dialog outside Execute runs no
    // cycle.
    if (m_test)
        m_timer->start();
}

void TTestDlg::Timer1Timer()
{
    // Stopping first means each start of the timer leads to a single RunCycle.
    m_timer->stop();
    if (m_test)
        m_test->RunCycle();
}

void TTestDlg::CloseBtnClick()
{
    // Stop runs before reject; done then stops the timer and calls Stop again.
    if (m_test)
        m_test->Stop();
    reject();
}

void TTestDlg::done(int r)
{
    // Esc and every other way of closing end the running wait too.
    m_timer->stop();
    if (m_test)
        m_test->Stop();
    QDialog::done(r);
}

void TTestDlg::clearCells()
{
    for (int i = 0; i < OnlineTestTable::Tested; ++i) {
        QTableWidgetItem *item = m_grid->item(onlineTestRow(i), onlineTestColumn(i));
        // An entry whose address is 0 counts as having no scale and gets a blank cell.
        const bool has = m_test && m_test->address(i) != 0;
        item->setData(kHasScaleRole, has);
        item->setData(kMarkRole, 0);
        item->setText(has ? m_test->addressText(i) : QString());
    }
}

void TTestDlg::showMark(int entry, char mark)
{
    QTableWidgetItem *item = m_grid->item(onlineTestRow(entry), onlineTestColumn(entry));
    // The mark is stored as an int, and the whole viewport is repainted so the delegate draws the
    // new picture.
    item->setData(kMarkRole, int(mark));
    m_grid->viewport()->update();
}

} // namespace tmk5824
