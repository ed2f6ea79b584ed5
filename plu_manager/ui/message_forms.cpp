/*
 * Builds the message and information editors of a main window, plus a table model that lets a
 * QTableView edit a MessageGrid in place. MessageForms makes each dialog when it is first asked
 * for, translates it, gives it the window's font and keeps it for later calls. TMesEditDlg moves
 * messages between the sheet's list and its grid. LoadFromMessageListLater only records the list;
 * loadPending splits it into the grid, and grid(), view(), StoreToMessageList and loadFile call
 * loadPending first. EditMessage copies one grid column into TInputForm and back, and
 * editInformation fills TInform or TInfoForm from the sheet's info texts and writes them back
 * after the dialog closes.
 */
#include "message_forms.h"
#include "main_form.h"
#include "plu_manager/ui/grid_styles.h"

#include "core/base/user_text.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"
#include "core/base/files.h"
#include "core/plu_sheet.h"
#include "plu_manager/sheet_file.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace itemdesk {

namespace {
// Delete empties the selected cells, except trace-code lines when they are protected.
class DeleteKeyFilter : public QObject {
public:
    // The view is the filter's parent, so the filter is deleted with the view. m_protect is fixed
    // for the filter's whole life.
    DeleteKeyFilter(QAbstractItemView *view, bool protect) : QObject(view), m_view(view), m_protect(protect) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Other keys, and Delete while a QLineEdit child of the view (an open cell editor) has
        // focus, pass through, so Delete inside an editor still removes characters.
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_Delete
            || (m_view->findChild<QLineEdit *>() && m_view->findChild<QLineEdit *>()->hasFocus()))
            return false;
        // Each selected cell is emptied through the model's setData, so the model stores and
        // signals it. setData does not check flags, so the trace-code protection has to be tested
        // again here.
        for (const QModelIndex &i : m_view->selectionModel()->selectedIndexes())
            if (!(m_protect && isTraceCodeLine(i.data().toString())))
                m_view->model()->setData(i, QString());
        // Consuming the Delete key keeps the view's own key handling from running.
        return true;
    }

private:
    QAbstractItemView *m_view;
    bool m_protect;
};

// A title in the corner over the row titles of `view`.
void setCornerTitle(QTableView *view, const QString &text)
{
    // The corner button is taken as the first QAbstractButton child of the view. With a null view,
    // or no such button, no title is added.
    auto *corner = view ? view->findChild<QAbstractButton *>() : nullptr;
    if (!corner)
        return;
    auto *title = new QLabel(text, corner);
    title->setObjectName(QStringLiteral("CornerTitle"));
    title->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(corner))->addWidget(title);
    corner->layout()->setContentsMargins(0, 0, 0, 0);
    // The row header is widened so the title's text fits, with 12 pixels to spare.
    view->verticalHeader()->setMinimumWidth(title->fontMetrics().horizontalAdvance(text) + 12);
}

} // namespace

MessageGridModel::MessageGridModel(MessageGrid &grid, bool protect, QObject *parent)
    : QAbstractTableModel(parent), m_grid(grid), m_protect(protect)
{
}

// The row count is fixed at MessageLines, and there is one column per message. Model row r and
// column c map to grid cell (c + 1, r + 1): the message number comes first and the line second,
// both counted from 1.
int MessageGridModel::rowCount(const QModelIndex &p) const { return p.isValid() ? 0 : MessageLines; }
int MessageGridModel::columnCount(const QModelIndex &p) const { return p.isValid() ? 0 : m_grid.columnCount(); }

QVariant MessageGridModel::data(const QModelIndex &i, int role) const
{
    if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_grid.cell(i.column() + 1, i.row() + 1);
}

QVariant MessageGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return columnTitle ? columnTitle(section + 1) : QString::number(section + 1);
    return lineTitle ? lineTitle(section + 1) : QString::number(section + 1);
}

bool MessageGridModel::setData(const QModelIndex &i, const QVariant &v, int role)
{
    if (!i.isValid() || role != Qt::EditRole)
        return false;
    // Any valid index is written under EditRole; protection lives only in flags(). dataChanged
    // covers just this one cell, so views repaint only that cell.
    m_grid.setCell(i.column() + 1, i.row() + 1, v.toString());
    emit dataChanged(i, i);
    return true;
}

Qt::ItemFlags MessageGridModel::flags(const QModelIndex &i) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    // Protection is judged on the cell's current text. Only a trace-code line, with protection on,
    // loses ItemIsEditable.
    if (!(m_protect && isTraceCodeLine(m_grid.cell(i.column() + 1, i.row() + 1))))
        f |= Qt::ItemIsEditable;
    return f;
}

// An empty begin/end reset makes views query counts and cells again after the grid was changed
// behind the model's back, for example its column count or a whole reload.
void MessageGridModel::reset()
{
    beginResetModel();
    endResetModel();
}

TMesEditDlg::TMesEditDlg(TMainForm &form, QWidget *parent) : QDialog(parent), m_form(form)
{
    setObjectName(QStringLiteral("MesEditDlg"));
    setWindowTitle(QStringLiteral("Message"));
    const SheetRules &r = form.sheet().rules();
    // The number of columns comes from the sheet's rules at construction; rulesChanged sets it
    // again later.
    m_grid.setColumnCount(messageColumnCount(r.useMessage2, r.areaCode, r.scaleType));
    m_model = new MessageGridModel(m_grid, r.showTraceCode, this);
    // The line title formats "sLine" with the 1-based line number.
    m_model->lineTitle = [&form](int line) { return form.startup().LangFmt(QStringLiteral("sLine"), {line}); };
    // The titles follow the sheet's rules as they are now (an identification may change them).
    m_model->columnTitle = [&form](int column) {
        // The rules are read at each call, not captured, so titles follow any later change.
        const SheetRules &now = form.sheet().rules();
        return messageColumnTitle(column, now.areaCode, now.scaleType);
    };
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("MsgGrid"));
    m_view->setModel(m_model);
    m_view->horizontalHeader()->setDefaultSectionSize(128);
    // The Delete filter takes showTraceCode as it is when the dialog is made.
    m_view->installEventFilter(new DeleteKeyFilter(m_view, r.showTraceCode));
    moveOnEnter(m_view, Qt::Vertical);   // from row 16 to row 1 of the next message
    auto *buttons = okCancelButtons(this, "OKBtn", "CancelBtn");
    QPushButton *save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SaveBtn"));
    QPushButton *load = buttons->addButton(QStringLiteral("&Load..."), QDialogButtonBox::ActionRole);
    load->setObjectName(QStringLiteral("LoadMesgButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        QString path = m_form.askFile(true, QStringLiteral("Message file(*.msg)"));
        if (path.isEmpty())
            return;
        // A name with no extension gets ".msg". A name with any other extension is kept as typed.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".msg");
        // saveFile first stores the grid into the sheet's list, so Save can also mark the sheet
        // modified.
        saveFile(path);
    });
    connect(load, &QPushButton::clicked, this, [this] {
        // Both .msg and .txt are offered; loadFile picks the parser by the file's suffix.
        const QString path = m_form.askFile(false, QStringLiteral("Message file(*.msg);;message file *.txt(*.txt)"));
        if (!path.isEmpty())
            loadFile(path);
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(800, 480);
}

bool TMesEditDlg::reloadTraceMessages()
{
    // With trace codes off, this returns false and touches nothing.
    if (!m_form.sheet().rules().showTraceCode)
        return false;
    QStringList problems;
    // Problems are shown as one warning even when nothing was reloaded.
    const bool reloaded = ReloadChangedMessageFile(m_form.sheet(), &problems);
    if (!problems.isEmpty())
        m_form.message(problems.join(u'\n'), tmk::MsgDlgType::Warning);
    if (reloaded)
        LoadFromMessageListLater();
    return reloaded;
}

void TMesEditDlg::LoadFromMessageList()
{
    // This may set m_pending, but the next line discards it. The grid is then filled at once from
    // the sheet's current list, which already holds any reread messages.
    reloadTraceMessages();
    m_pending.reset();
    m_grid.LoadFromMessageList(m_form.sheet().messages, m_form.sheet().sixteenLines);
    m_model->reset();
}

void TMesEditDlg::rulesChanged()
{
    const SheetRules &r = m_form.sheet().rules();
    // The column count changes before the reload is queued, so the pending list is split into the
    // new columns.
    m_grid.setColumnCount(messageColumnCount(r.useMessage2, r.areaCode, r.scaleType));
    LoadFromMessageListLater();
    m_model->reset();
}

void TMesEditDlg::LoadFromMessageListLater()
{
    // A copy of the list and its 16-line flag is taken now. Sheet changes made after this are not
    // seen unless this is called again.
    m_pending.emplace(m_form.sheet().messages, m_form.sheet().sixteenLines);
}

void TMesEditDlg::loadPending()
{
    if (!m_pending)
        return;
    // The pending pair is moved out and cleared before loading, so later calls do not load it a
    // second time.
    const auto [messages, sixteen] = std::move(*m_pending);
    m_pending.reset();
    m_grid.LoadFromMessageList(messages, sixteen);
    m_model->reset();
}

void TMesEditDlg::StoreToMessageList()
{
    // Without this, a pending list would be replaced by the older grid contents being written back
    // into the sheet.
    loadPending();
    PluSheet &s = m_form.sheet();
    bool sixteen = false;
    const QStringList list = m_grid.StoreToMessageList(&sixteen);
    // The sheet is marked modified only when the list or the 16-line flag differs. The assignment
    // itself happens every time.
    if (list != s.messages || sixteen != s.sixteenLines)
        s.setModified();
    s.messages = list;
    s.sixteenLines = sixteen;
}

bool TMesEditDlg::Execute()
{
    // The grid is filled fresh from the sheet, and anything pending is dropped.
    LoadFromMessageList();
    // No button discards: what the grid holds becomes the list however the editor closed (a
    // changed list marks the sheet modified).
    exec();
    // The exec() result is ignored, so OK, Cancel and closing all store alike.
    StoreToMessageList();
    // The main window is told after every close, whether or not anything changed.
    m_form.sheetChanged(1, 1);
    return true;
}

void TMesEditDlg::loadFile(const QString &path)
{
    loadPending();   // a refused file leaves the grid as it was
    // The suffix is compared without regard to case, so "A.TXT" takes the text path. Any other
    // suffix, or none, goes to the .msg loader.
    if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) {
        QStringList lines;
        QString error;
        // The read is limited by the bound readBoundOf gives for message files. A failure shows
        // its error and leaves the grid untouched.
        if (!tmk::readUserLines(path, lines, &error, readBoundOf(SideFile::Messages))) {
            m_form.message(error, tmk::MsgDlgType::Error);
            return;
        }
        int bad = 0;
        // On failure, `bad` and the path are formatted into the error text.
        const auto im = ParseMessageImport(lines, &bad);
        if (!im) {
            m_form.message(m_form.startup().LangFmt(QStringLiteral("sMessageLineNoNumber"), {bad, path}),
                           tmk::MsgDlgType::Error);
            return;   // the grid keeps what it showed
        }
        // The grid is cleared only after parsing succeeded, so a refused file leaves it as it was.
        m_grid.clear();
        for (int n = 1; n <= std::min(20000, m_grid.columnCount()); ++n)
            for (int k = 0; k < 8; ++k)
                if (!im->messages.at(n - 1)[k].isEmpty())   // a cleared cell is empty already
                    m_grid.setCell(n, k + 1, im->messages.at(n - 1)[k]);
    } else {
        tmk::MessageList list;
        QString error;
        // The file is checked for readability before it is parsed. Either failure shows its error
        // and keeps the grid.
        if (!tmk::files::checkReadable(path, readBoundOf(SideFile::Messages), &error) ||
            !tmk::LoadMessageFile(path, list, &error)) {
            m_form.message(error, tmk::MsgDlgType::Error);
            return;
        }
        QStringList messages;
        // Each message is converted with tmk::fromAnsi before it enters the grid.
        for (const auto &m : list.messages)
            messages << tmk::fromAnsi(m);
        m_grid.LoadFromMessageList(messages, list.sixteenLines);
        QStringList cut;
        // Indices in list.cut count from 0 and are shown counting from 1, so cut index 4 is
        // reported as message 5.
        const int max = tmk::messageFormMax(list.sixteenLines);
        for (const qsizetype i : list.cut)
            cut << m_form.startup().LangFmt(QStringLiteral("sMessageFileCut"), {QFileInfo(path).fileName(), int(i) + 1, max, max});
        if (!cut.isEmpty())
            m_form.message(cut.join(u'\n'), tmk::MsgDlgType::Warning);
    }
    // This is reached only when either path succeeded.
    m_model->reset();
}

bool TMesEditDlg::saveFile(const QString &path)
{
    // The sheet's list is exported, not the grid itself, so storing comes first. Storing can mark
    // the sheet modified.
    StoreToMessageList();
    QString error;
    QByteArray bytes;
    // An encoding failure becomes a refusal text for the path, and a failed write keeps
    // writeAtomic's error. Both end in one error message.
    if (!tmk::userTextToWrite(FormatMessageExport(m_form.sheet().messages), bytes, &error))
        error = tmk::userTextFileRefusal(path, error);
    else if (tmk::files::writeAtomic(path, bytes, &error))
        return true;
    m_form.message(error, tmk::MsgDlgType::Error);
    return false;
}

TInputForm::TInputForm(QWidget *parent, bool protectTraceLines) : QDialog(parent)
{
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(QStringLiteral("Msg Input Form"));
    // There is one column of MessageLines rows, holding one message.
    m_table = new QTableWidget(MessageLines, 1, this);
    m_table->setObjectName(QStringLiteral("InputGrid"));
    m_table->setColumnWidth(0, 284);
    m_table->installEventFilter(new DeleteKeyFilter(m_table, protectTraceLines));
    moveOnEnter(m_table, Qt::Vertical);   // row 16 stays: there is no next column
    auto *buttons = okCancelButtons(this, "BitBtn1", "BitBtn2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
}

// The header shows the message number. Each call replaces every row's item, and trace-code lines
// are made read-only whatever protectTraceLines says; that flag only governs Delete.
void TInputForm::setLines(int message, const std::array<QString, MessageLines> &lines)
{
    m_table->setHorizontalHeaderLabels({QString::number(message)});
    for (int k = 0; k < MessageLines; ++k) {
        auto *item = new QTableWidgetItem(lines[k]);
        if (isTraceCodeLine(lines[k]))
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(k, 0, item);
    }
}

std::array<QString, MessageLines> TInputForm::lines() const
{
    std::array<QString, MessageLines> out;
    // Rows that have no item give an empty string.
    for (int k = 0; k < MessageLines; ++k)
        if (QTableWidgetItem *i = m_table->item(k, 0))
            out[k] = i->text();
    return out;
}

TInfoForm::TInfoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QStringLiteral("Information"));
    auto *headBox = new QGroupBox(QStringLiteral("&Head"), this);
    headBox->setObjectName(QStringLiteral("GroupBox1"));
    head = new QLineEdit(headBox);
    head->setObjectName(QStringLiteral("HeadEdit"));
    // The head takes up to 136 characters, and each bottom line up to 56.
    head->setMaxLength(136);
    (new QVBoxLayout(headBox))->addWidget(head);
    auto *bottomBox = new QGroupBox(QStringLiteral("&Bottom"), this);
    bottomBox->setObjectName(QStringLiteral("GroupBox2"));
    bottom1 = new QLineEdit(bottomBox);
    bottom1->setObjectName(QStringLiteral("BottomEdit1"));
    bottom1->setMaxLength(56);
    bottom2 = new QLineEdit(bottomBox);
    bottom2->setObjectName(QStringLiteral("BottomEdit2"));
    bottom2->setMaxLength(56);
    auto *bl = new QVBoxLayout(bottomBox);
    bl->addWidget(bottom1);
    bl->addWidget(bottom2);
    // A bottom line shows its 56 characters whole.
    bottom1->setMinimumWidth(bottom1->fontMetrics().averageCharWidth() * 56 + 12);
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    // Close accepts; no button rejects. editInformation ignores the result either way.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(headBox);
    layout->addWidget(bottomBox);
    layout->addWidget(close);
}

TInform::TInform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Inform"));
    setWindowTitle(QStringLiteral("Information"));
    // Eight rows by four columns: Seller, Head, Bottom and Temporary.
    table = new QTableWidget(8, 4, this);
    table->setObjectName(QStringLiteral("InformGrid"));
    table->setHorizontalHeaderLabels({QStringLiteral("Seller"), QStringLiteral("Head"), QStringLiteral("Bottom"),
                                      QStringLiteral("Temporary")});
    table->setProperty("columnNames", QStringList{QStringLiteral("ColSeller"), QStringLiteral("ColHead"),
                                                  QStringLiteral("ColBottom"), QStringLiteral("ColTemporary")});
    // The fixed title of the row numbers' column.
    if (auto *corner = table->findChild<QAbstractButton *>()) {
        auto *title = new QLabel(QStringLiteral("NO"), corner);
        title->setObjectName(QStringLiteral("CornerTitle"));
        title->setAlignment(Qt::AlignCenter);
        (new QVBoxLayout(corner))->addWidget(title);
        corner->layout()->setContentsMargins(0, 0, 0, 0);
        table->verticalHeader()->setMinimumWidth(title->fontMetrics().horizontalAdvance(title->text()) + 12);
    }
    // Delete empties any selected cell here, with no trace-code protection.
    table->installEventFilter(new DeleteKeyFilter(table, false));
    moveOnEnter(table, Qt::Vertical);
    auto *buttons = okCancelButtons(this, "OKBtn", "CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
}

MessageForms::MessageForms(TMainForm &form) : m_form(form) {}

MessageForms::~MessageForms() = default;

template <class Dialog>
Dialog *MessageForms::made(Dialog *&dialog, const std::function<Dialog *()> &make)
{
    // The pointer is taken by reference, so the member is set once. Later calls return the same
    // dialog without translating it again.
    if (!dialog) {
        // Each editor is made when it is first used, in the language and font of its window.
        dialog = make();
        tmk::TranslateForm(dialog, *m_form.startup().language);
        tmk::ApplyFormFont(dialog, 0, m_form.programDir());
    }
    return dialog;
}

TMesEditDlg &MessageForms::editor()
{
    return *made<TMesEditDlg>(m_editor, [this] {
        // The main form is the editor's parent; the defaulted MessageForms destructor does not
        // delete it.
        auto *editor = new TMesEditDlg(m_form, &m_form);
        // The grid is found by the object name "MsgGrid" that the constructor set.
        setCornerTitle(editor->findChild<QTableView *>(QStringLiteral("MsgGrid")),
                       m_form.startup().LangStr(QStringLiteral("sLine_No")));
        editor->LoadFromMessageListLater();   // the sheet's list as it is now
        return editor;
    });
}

TInputForm &MessageForms::inputForm()
{
    return *made<TInputForm>(m_input, [this] {
        // Protection for Delete follows the rules as they are when the form is first made.
        auto *input = new TInputForm(&m_form, m_form.sheet().rules().showTraceCode);
        // The line titles: "Line No." in the corner, "Line k" on row k.
        QStringList rows;
        for (int k = 1; k <= input->table()->rowCount(); ++k)
            rows << m_form.startup().LangFmt(QStringLiteral("sLine"), {k});
        input->table()->setVerticalHeaderLabels(rows);
        setCornerTitle(input->table(), m_form.startup().LangStr(QStringLiteral("sLine_No")));
        return input;
    });
}

TInfoForm &MessageForms::infoForm()
{
    return *made<TInfoForm>(m_info, [this] { return new TInfoForm(&m_form); });
}

TInform &MessageForms::inform()
{
    return *made<TInform>(m_inform, [this] { return new TInform(&m_form); });
}

void MessageForms::sheetOpened()
{
    // Only an editor that already exists is told. An editor made later loads the list itself when
    // it is made.
    if (m_editor)
        m_editor->LoadFromMessageListLater();
}

void MessageForms::rulesChanged()
{
    if (m_editor)
        m_editor->rulesChanged();
}

bool MessageForms::EditMessage(int n)
{
    // The message file another program changed comes into the editor's grid first.
    TMesEditDlg &messages = editor();
    // This may queue a reread list; the grid() call below loads it before column n is read.
    messages.reloadTraceMessages();
    // A message number outside 1 to columnCount returns false without showing anything.
    if (n < 1 || n > messages.grid().columnCount())
        return false;
    TInputForm &input = inputForm();
    input.setLines(n, messages.grid().column(n));
    if (input.exec() != QDialog::Accepted)
        return false;
    // Only on OK is the column written back and stored into the sheet's list.
    messages.grid().setColumn(n, input.lines());
    messages.StoreToMessageList();
    m_form.sheetChanged(1, 1);
    return true;
}

void MessageForms::editInformation()
{
    // Neither window has a Cancel that discards. The grid's texts are stored back only when the
    // user changed what it showed: closed as shown, it leaves the sheet as it is (its texts and
    // its saved state). The head and bottom fields are stored at every close: the head and
    // bottom texts become exactly what the fields show, so lines they do not show (a third
    // bottom line from a file or an upload) never reach a scale unseen; the sheet is marked
    // only when that changed a text.
    PluSheet &s = m_form.sheet();
    const SheetRules &r = s.rules();
    // fourBlockInfo picks the four-column TInform; otherwise the head and bottom form is used.
    if (fourBlockInfo(r)) {
        TInform *const m_inform = &inform();
        std::array<std::array<QString, 8>, 4> shown;
        for (int c = 0; c < 4; ++c) {
            // Columns 0 to 2 come from the sheet's infoTexts. Column 3 comes from m_temporary,
            // which MessageForms keeps between showings.
            shown[c] = c < 3 ? infoColumnFrom(s.infoTexts[c]) : m_temporary;
            for (int k = 0; k < 8; ++k)
                m_inform->table->setItem(k, c, new QTableWidgetItem(shown[c][k]));
        }
        tmk::KeepTitleShown(m_inform);
        m_inform->exec();   // OK and Cancel both keep what was typed
        std::array<std::array<QString, 8>, 4> closed;
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 8; ++k)
                if (QTableWidgetItem *i = m_inform->table->item(k, c))
                    closed[c][k] = i->text();
        // If the texts are unchanged, the method returns without writing anything, so the sheet
        // keeps its texts and its saved state.
        if (closed == shown)
            return;
        for (int c = 0; c < 4; ++c)
            s.infoTexts[c] = infoTextFromColumn(closed[c]);
        m_temporary = closed[3];
    } else {
        TInfoForm *const m_info = &infoForm();
        const InfoFields f = infoFieldsFrom(s.infoTexts);
        m_info->head->setText(f.head);
        m_info->bottom1->setText(f.bottom1);
        m_info->bottom2->setText(f.bottom2);
        tmk::KeepTitleShown(m_info);
        m_info->exec();
        const InfoFields typed{m_info->head->text(), m_info->bottom1->text(), m_info->bottom2->text()};
        std::array<QString, 4> stored = s.infoTexts;
        // The fields are stored into a copy, so the result can be compared with the sheet before
        // anything changes.
        storeInfoFields(stored, typed);
        // Empty lines at the end print nothing: a text that differs only by them stays as it is.
        const auto printed = [](QString t) {
            // For example, "A\r\n\r\n" and "A" both print "A". The sheet's own text is then kept,
            // and no change is recorded.
            while (t.endsWith(QLatin1String("\r\n")))
                t.chop(2);
            return t;
        };
        // Only texts 1 and 2 get this trailing-line leniency; texts 0 and 3 must match exactly.
        for (int i : {1, 2})
            if (printed(stored[i]) == printed(s.infoTexts[i]))
                stored[i] = s.infoTexts[i];
        if (stored == s.infoTexts)
            return;
        s.infoTexts = stored;
    }
    // This is reached from either branch only when a text changed.
    s.setModified();
    m_form.sheetChanged(1, 1);
}

void registerMessageCommands(TMainForm &form)
{
    // The editor is made on the first MessageItem command.
    form.setCommand(QStringLiteral("MessageItem"), [&form] { form.messageForms().editor().Execute(); });
    form.setCommand(QStringLiteral("InfoItem"), [&form] { form.messageForms().editInformation(); });
}

} // namespace itemdesk
