/*
 * Builds the sales report dialogs, the grid's field settings dialog and the condition panel of the
 * text sale report from Qt widgets. Each widget is given an object name so it can later be looked
 * up by that name. In TSalesReportForm, SalesQueryModel supplies the rows and ReportGroupingModel
 * wraps them. Three tree views show that one grouping model: the scrolling grid, the fixed left
 * band and the row indicator. They share one selection model and their vertical scroll bars are
 * linked. Column visibility, band captions, footers and widths are worked out again by
 * applyVisibility, layoutBands and refreshFooter whenever columns, groups or rows change.
 */
#include "report_forms.h"

#include "core/data_module.h"
#include "core/language.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"
#include "scale_link/grid_export.h"
#include "scale_link/grid_field_settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// Creates a label owned by the parent. The object name is set from Latin-1 and the visible text
// from UTF-8, so later lookups by name find it whatever the caption says.
QLabel *label(QWidget *parent, const char *name, const char *text)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Auto default is turned off so that pressing Enter in a filter box does not click the first
// button of the dialog.
QPushButton *button(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Creates any widget type with the given parent and object name; the parent owns and deletes it.
template <typename Edit>
Edit *named(QWidget *parent, const char *name)
{
    auto *e = new Edit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// The from and to date and time edits of a condition panel.
void makeTimeRangeEdits(QWidget *parent, QDateEdit *&date1, QTimeEdit *&time1, QDateEdit *&date2, QTimeEdit *&time2)
{
    // These fixed names are the same in the report forms and the condition panel, so both are
    // found by the same names.
    date1 = named<QDateEdit>(parent, "DatePicker1");
    time1 = named<QTimeEdit>(parent, "TimePicker1");
    date2 = named<QDateEdit>(parent, "DatePicker2");
    time2 = named<QTimeEdit>(parent, "TimePicker2");
    // Both date edits get a calendar popup and year-month-day order. The time edits below show
    // seconds, so a range such as 00:00:00 to 23:59:59 covers a whole day.
    for (QDateEdit *d : {date1, date2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit *t : {time1, time2})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
}

// Only the digits, at most 7 of them (Backspace works as always).
QLineEdit *lfEdit(QWidget *parent, const char *name)
{
    // The validator accepts only 0 to 7 digits, so "12a" is refused and an empty box stays
    // allowed. It is parented to the edit, so it is deleted with it.
    auto *e = named<QLineEdit>(parent, name);
    e->setMaxLength(7);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}")), e));
    return e;
}

// Returns the language file's text for the id, or the built-in default when there is no language
// file, the text is empty, or the lookup hands back the id itself. That last case is treated as a
// missing entry.
QString langOr(const tmk::LanguageFile *language, const char *id, const char *def)
{
    const QString text = language ? language->LangStr(QLatin1String(id)) : QString();
    return text.isEmpty() || text == QLatin1String(id) ? QString::fromUtf8(def) : text;
}

// MIME type whose payload is a model column index written as decimal text. DragHeader writes it
// and the group area reads it.
const char *const kColumnMime = "application/x-report-column";

// A grid header whose sections can be dragged out onto the group area.
class DragHeader : public QHeaderView {
public:
    explicit DragHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Remembers which section was pressed and where, then still lets the base class handle the
    // press, so clicking and resizing work as usual.
    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressSection = logicalIndexAt(e->position().toPoint());
        m_pressPos = e->position().toPoint();
        QHeaderView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // A drag starts only while the left button is held on a pressed section, after the pointer
        // has moved the platform's start distance. It also needs a cursor other than the split
        // cursor shown over a section boundary, so resizing a column never turns into a drag.
        if ((e->buttons() & Qt::LeftButton) && m_pressSection >= 0
            && (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()
            && cursor().shape() != Qt::SplitHCursor) {
            auto *drag = new QDrag(this);
            auto *mime = new QMimeData;
            mime->setData(QString::fromLatin1(kColumnMime), QByteArray::number(m_pressSection));
            drag->setMimeData(mime);
            // The section is cleared before exec, which blocks until the drop ends, so later move
            // events cannot start a second drag. Returning early keeps the base class from also
            // moving or selecting sections.
            m_pressSection = -1;
            drag->exec(Qt::CopyAction);
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }

private:
    // -1 means no section is ready to be dragged.
    int m_pressSection = -1;
    QPoint m_pressPos;
};

// The group area takes a column dropped from the header.
void takeDroppedColumn(QComboBox *area, const QMimeData *mime)
{
    // The column is looked up among the combo box's item data. A column that is not offered, such
    // as a fixed column, leaves the current choice and the grouping unchanged.
    const int column = mime->data(QString::fromLatin1(kColumnMime)).toInt();
    const int item = area->findData(column);
    if (item >= 0)
        area->setCurrentIndex(item);
}

class GroupAreaDrop : public QObject {
public:
    // The filter is a child of the combo box and is destroyed with it. Accepting drops on the
    // combo box is needed for drag events to reach the filter at all.
    GroupAreaDrop(QComboBox *area) : QObject(area), m_area(area) { area->setAcceptDrops(true); }

protected:
    // Enter and move are accepted only for the column MIME type, so other drags are refused.
    // Returning true consumes the event, so the combo box's own handling does not run.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto *d = static_cast<QDropEvent *>(e);
            if (d->mimeData()->hasFormat(QString::fromLatin1(kColumnMime))) {
                d->acceptProposedAction();
                return true;
            }
        } else if (e->type() == QEvent::Drop) {
            auto *d = static_cast<QDropEvent *>(e);
            takeDroppedColumn(m_area, d->mimeData());
            d->acceptProposedAction();
            return true;
        }
        return false;
    }

private:
    // Not owned; it is the filter's own parent, so it lives at least as long as the filter.
    QComboBox *m_area;
};

// The row indicator's cells: each row's number in the grid, bold and red on a selected row.
class RowIndicatorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Replaces the cell text with the grouping model's row number, right-aligned and without an
    // icon. On a selected row the number turns bold and red and the selected state is removed, so
    // no highlight band is drawn. Every cell gets the button background.
    void initStyleOption(QStyleOptionViewItem *o, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(o, index);
        o->text = index.data(ReportGroupingModel::RowNumberRole).toString();
        o->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        o->features &= ~QStyleOptionViewItem::HasDecoration;
        if (o->state & QStyle::State_Selected) {
            o->font.setBold(true);
            o->palette.setColor(QPalette::Text, Qt::red);
            o->palette.setColor(QPalette::HighlightedText, Qt::red);
            o->state &= ~QStyle::State_Selected;   // the number stands out, not a band of colour
        }
        o->backgroundBrush = o->palette.button();
    }
};

// A header row that shows no captions (over the row indicator).
class BlankHeader : public QHeaderView {
public:
    explicit BlankHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Draws the header frame for the section but never sets the option's text, so the section
    // stays blank whatever the model's header data says.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader o;
        initStyleOption(&o);
        o.rect = rect;
        o.section = logicalIndex;
        style()->drawControl(QStyle::CE_Header, &o, painter, this);
    }
};

// A view of the report's rows without scroll bars of its own: it follows the scrolling band.
QTreeView *followerView(QWidget *parent, const char *name, QAbstractItemModel *model, QTreeView *leader)
{
    // The view takes the leader's selection model, so selecting a row in any view selects it in
    // all of them. Scroll bars linked both ways keep the rows level; setValue with an unchanged
    // value emits nothing, so the links do not loop. Uniform row heights must match the leader's
    // for the rows to line up.
    auto *v = new QTreeView(parent);
    v->setObjectName(QLatin1String(name));
    v->setModel(model);
    v->setSelectionModel(leader->selectionModel());
    v->setUniformRowHeights(true);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(leader->selectionMode());
    v->setAlternatingRowColors(true);
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    v->header()->setStretchLastSection(false);
    QObject::connect(leader->verticalScrollBar(), &QScrollBar::valueChanged, v->verticalScrollBar(), &QScrollBar::setValue);
    QObject::connect(v->verticalScrollBar(), &QScrollBar::valueChanged, leader->verticalScrollBar(), &QScrollBar::setValue);
    return v;
}

// A standalone header over a model with no rows, used only to draw band captions. Its sections are
// fixed and not clickable, and layoutBands sets their widths. The ignored horizontal policy keeps
// it from widening the layout.
QHeaderView *bandHeaderView(QWidget *parent, const char *name, QStandardItemModel *model)
{
    auto *h = new QHeaderView(Qt::Horizontal, parent);
    h->setObjectName(QLatin1String(name));
    h->setModel(model);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setStretchLastSection(false);
    h->setSectionsClickable(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    h->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return h;
}

} // namespace

// Builds the same payload a header drag carries and feeds it through takeDroppedColumn. It returns
// the combo box's current data, which is -1 for the "-" entry. For example, dropping offered
// column 3 returns 3, and the index change regroups the form. A column that is not offered returns
// whatever was chosen before.
int dropColumnOnGroupArea(QComboBox *area, int column)
{
    QMimeData mime;
    mime.setData(QString::fromLatin1(kColumnMime), QByteArray::number(column));
    takeDroppedColumn(area, &mime);
    return area->currentData().toInt();
}

// --- field settings -------------------------------------------------------------------------

TFrmGridFieldSet::TFrmGridFieldSet(const QString &configPath, QWidget *parent) : QDialog(parent), m_configPath(configPath)
{
    setObjectName(QStringLiteral("FrmGridFieldSet"));
    setWindowTitle(QStringLiteral("Field display settings"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(label(this, "Label1", "Select the field to display"));
    m_list = named<QListWidget>(this, "CheckListBox1");
    setListFont();
    v->addWidget(m_list);
    auto *h = new QHBoxLayout;
    m_ok = button(this, "Button1", "Ok");
    m_close = button(this, "Button2", "Close");
    h->addStretch();
    h->addWidget(m_ok);
    h->addWidget(m_close);
    v->addLayout(h);
    // Save runs before accept, so once exec returns Accepted the caller's columns already hold the
    // new visibility.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        Save();
        accept();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the list's font family and sets its point size to kListFontSize.
void TFrmGridFieldSet::setListFont()
{
    QFont f = m_list->font();
    f.setPointSize(kListFontSize);
    m_list->setFont(f);
}

// The order matters: ApplyFormFont sets the face on the whole dialog, including the list, and
// setListFont then restores the list's larger size.
void TFrmGridFieldSet::applyFormFont(const QString &programDir)
{
    tmk::ApplyFormFont(this, 0, programDir);
    setListFont();   // the check list keeps its large size in the configured face
}

// Keeps a pointer to the caller's columns, which must outlive any later Save. List row k stands
// for column m_offered[k], and each item carries the column's name under Qt::UserRole.
void TFrmGridFieldSet::Fill(const QString &section, QList<ReportColumn> *columns)
{
    m_section = section;
    m_columns = columns;
    m_list->clear();
    m_offered = offeredColumns(*columns);
    for (int i : m_offered) {
        auto *item = new QListWidgetItem((*columns)[i].caption, m_list);
        item->setData(Qt::UserRole, (*columns)[i].name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState((*columns)[i].visible ? Qt::Checked : Qt::Unchecked);
    }
}

// Returns false when Fill never ran. Each list row is mapped back through m_offered, so with
// offered columns {0, 2, 5} and row 1 unchecked, column 2 becomes hidden. All columns are then
// written under the section.
bool TFrmGridFieldSet::Save()
{
    if (!m_columns)
        return false;
    for (int k = 0; k < m_offered.size(); ++k)
        (*m_columns)[m_offered[k]].visible = m_list->item(k)->checkState() == Qt::Checked;
    return SaveGridFieldSettings(m_configPath, m_section, *m_columns);
}

// --- report forms -------------------------------------------------------------------------------

TSalesReportForm::TSalesReportForm(SalesReportForm form, const QString &programDir, const tmk::LanguageFile *language,
                                   ReportFormHooks hooks, QWidget *parent)
    : QDialog(parent), m_form(form), m_programDir(programDir), m_language(language), m_hooks(std::move(hooks)),
      m_dm(std::make_unique<tmk::TDM>(programDir))
{
    // The object name is the section name, the same section used for the field settings file.
    setObjectName(sectionName());
    // Indexed by the form's enum value; the fourth entry is the title of the GST total form.
    static const char *const titles[] = {"Sales detail report", "Sales detail report", "Sales detail report",
                                         "GST total report"};
    setWindowTitle(QString::fromLatin1(titles[int(form)]));
    // Any hook the caller left empty falls back to the interactive default: a warning box, a save
    // dialog, or exec.
    if (!m_hooks.error)
        m_hooks.error = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };
    if (!m_hooks.askExportFile)
        m_hooks.askExportFile = [this](const QString &filter, int *index) {
            QString selected;
            // The filter index is the chosen entry's position in the ";;"-separated filter list;
            // QList::indexOf gives -1 if it is not found.
            const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), filter, &selected);
            *index = int(filter.split(QStringLiteral(";;")).indexOf(selected));
            return path;
        };
    if (!m_hooks.runFieldDialog)
        m_hooks.runFieldDialog = [](TFrmGridFieldSet &d) { return d.exec(); };

    // The default detail form and the ZUDUZIVED detail form both get the scale, LF code and PLU
    // name filters.
    const bool detail = form == SalesReportForm::Detail || form == SalesReportForm::ZuduzivedDetail;
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    makeTimeRangeEdits(this, m_date1, m_time1, m_date2, m_time2);
    setRange(QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    // The labels carry the names the language file's sections use.
    top->addWidget(label(this, "FromLBL", "SaleTime:"));
    top->addWidget(m_date1);
    top->addWidget(m_time1);
    top->addWidget(label(this, "ToLBL", "To:"));
    top->addWidget(m_date2);
    top->addWidget(m_time2);
    // Each filter box is wide enough for what it holds.
    const auto widthFor = [this](QLineEdit *e, const char *sample) {
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1String(sample)) + 16);
    };
    // In the other forms m_scale stays null, and filter() leaves the scale empty.
    if (detail || form == SalesReportForm::GstTotal) {
        top->addWidget(label(this, "ScaleNoLBL", "Scale IP:"));
        m_scale = named<QLineEdit>(this, "edtScaleIp");
        widthFor(m_scale, "255.255.255.255");
        top->addWidget(m_scale);
    }
    if (detail) {
        top->addWidget(label(this, "LFCodeLBL", "LFCode:"));
        m_lfStart = lfEdit(this, "edtLfcodeStart");
        m_lfEnd = lfEdit(this, "edtLfcodeEnd");
        widthFor(m_lfStart, "0000000");
        widthFor(m_lfEnd, "0000000");
        top->addWidget(m_lfStart);
        top->addWidget(m_lfEnd);
        top->addWidget(label(this, "Label1", "PlU Name:"));
        m_name = named<QLineEdit>(this, "edtPluName");
        widthFor(m_name, "MMMMM");
        top->addWidget(m_name);
    }
    // filter() casts the current index to WeightCheck, so the items' order (All, weight error,
    // Normal) must match that enum's values.
    if (form == SalesReportForm::Dalvey) {
        top->addWidget(label(this, "lbldatatype", "date type:"));
        m_dataType = named<QComboBox>(this, "CboxDataType");
        m_dataType->addItems({langOr(language, "sAll", "All"), langOr(language, "sErrWeight", "weight error"),
                              langOr(language, "sNormal", "Normal")});
        m_dataType->setCurrentIndex(0);
        top->addWidget(m_dataType);
    }
    auto *find = button(this, "Button1", "Find");
    auto *exp = button(this, "Button3", "Export");
    auto *fields = button(this, "btnFieldSet", "Field settings");
    auto *close = button(this, "Button2", "Close");
    top->addStretch();
    v->addLayout(top);

    // The group area: each column dropped on it (or chosen) groups the rows within the groups
    // of the columns before it; "-" ends the grouping.
    auto *groupRow = new QHBoxLayout;
    m_groupBy = named<QComboBox>(this, "GroupArea");
    m_groupBy->setToolTip(langOr(language, "sDragHeaderHeader", "Drag a column header here to group by that column"));
    m_groupBy->installEventFilter(new GroupAreaDrop(m_groupBy));
    m_groupChain = named<QLabel>(this, "GroupChain");
    groupRow->addWidget(m_groupBy);
    groupRow->addWidget(m_groupChain);
    groupRow->addStretch();
    // The buttons below the filter, so the form fits a 1024-pixel screen with boxes wide enough.
    for (QPushButton *b : {find, exp, fields, close})
        groupRow->addWidget(b);
    v->addLayout(groupRow);

    // Starts from the form's default columns, then applies any visibility saved for this section
    // over them.
    m_columns = reportColumns(form);
    LoadGridFieldSettings(gridFieldConfigPath(programDir), sectionName(), m_columns);
    // The query model reads through the TDM's connection, which the destructor closes only after
    // the query is gone.
    m_query = std::make_unique<SalesQueryModel>(m_dm->connection(), form);
    m_query->setStatusTexts(langOr(language, "sAbnormal", "Abnormal"), langOr(language, "sNormal", "Normal"));
    m_grouping.setSourceModel(m_query.get());
    // The "-" entry with data -1 comes first, so index 0 means no grouping. Fixed columns are not
    // offered as groups.
    m_groupBy->addItem(QStringLiteral("-"), -1);
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_columns[i].fixed)
            m_groupBy->addItem(m_columns[i].caption, i);

    m_grid = named<QTreeView>(this, "cxGrid1");
    // Headers of both bands can be dragged onto the group area.
    m_grid->setHeader(new DragHeader(m_grid));
    m_grid->setModel(&m_grouping);
    m_grid->setUniformRowHeights(true);   // a million rows scroll without measuring each
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setRootIsDecorated(false);
    m_grid->setItemsExpandable(false);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);   // the fixed band's footer lines up
    // The band fixed on the left and the row indicator: views of the same rows beside it.
    m_fixed = followerView(this, "FixedBand", &m_grouping, m_grid);
    m_fixed->setHeader(new DragHeader(m_fixed));
    m_fixed->header()->setStretchLastSection(false);
    m_indicator = followerView(this, "RowIndicator", &m_grouping, m_grid);
    m_indicator->setHeader(new BlankHeader(m_indicator));
    m_indicator->setItemDelegate(new RowIndicatorDelegate(m_indicator));
    m_indicator->setIndentation(0);
    m_indicator->setFocusPolicy(Qt::NoFocus);
    // The followers get the same always-on horizontal bar as the grid, so all three viewports have
    // equal height and their rows stay level.
    for (QTreeView *view : {m_fixed, m_indicator})
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Until applyVisibility runs, the fixed band hides every column. The indicator shows only
    // column 0, whose text the delegate replaces with the row number.
    for (int i = 0; i < m_columns.size(); ++i) {
        m_fixed->setColumnHidden(i, true);
        m_indicator->setColumnHidden(i, i != 0);
    }
    m_indicator->setColumnWidth(0, 25);

    // Band captions over the columns: the fixed band, then the scrolling ones.
    m_fixedBandModel = new QStandardItemModel(0, 1, this);
    m_fixedBandModel->setHorizontalHeaderLabels({QString()});
    m_fixedBandHeader = bandHeaderView(this, "FixedBandHeader", m_fixedBandModel);
    // Collects the captions of the scrolling bands as runs of neighbouring non-left columns. For
    // example, bands "", "", "GST" give ["", "GST"].
    for (const ReportColumn &c : std::as_const(m_columns))
        if (!c.leftBand && (m_bands.isEmpty() || m_bands.last() != c.band))
            m_bands << c.band;
    // No rows and one section per band; only the header is ever shown.
    m_bandModel = new QStandardItemModel(0, int(m_bands.size()), this);
    m_bandModel->setHorizontalHeaderLabels(m_bands);
    m_bandHeader = bandHeaderView(this, "BandHeader", m_bandModel);
    for (QHeaderView *h : {m_fixedBandHeader, m_bandHeader})
        h->setFixedHeight(h->fontMetrics().height() + 8);

    // One row with one cell per model column, shared by both footers. Each footer hides the
    // columns of the other band.
    m_footerModel = new QStandardItemModel(1, int(m_columns.size()), this);
    const auto footerView = [this](const char *name) {
        auto *f = named<QTableView>(this, name);
        f->setModel(m_footerModel);
        f->horizontalHeader()->hide();
        f->verticalHeader()->hide();
        f->setEditTriggers(QAbstractItemView::NoEditTriggers);
        f->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        f->setFixedHeight(f->verticalHeader()->defaultSectionSize() + 4);
        return f;
    };
    m_footer = footerView("Footer");
    m_fixedFooter = footerView("FixedFooter");
    m_fixedFooter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *area = new QGridLayout;
    area->setSpacing(0);
    area->addWidget(m_fixedBandHeader, 0, 1);
    area->addWidget(m_bandHeader, 0, 2);
    area->addWidget(m_indicator, 1, 0);
    area->addWidget(m_fixed, 1, 1);
    area->addWidget(m_grid, 1, 2);
    area->addWidget(m_fixedFooter, 2, 1);
    area->addWidget(m_footer, 2, 2);
    area->setColumnStretch(2, 1);
    area->setRowStretch(0, 0);
    area->setRowStretch(1, 1);
    area->setRowStretch(2, 0);
    v->addLayout(area, 1);
    // Resizing a column in either view gives the footer of the same band that width, then the band
    // captions are resized to the new sums.
    for (QTreeView *view : {m_grid, m_fixed})
        connect(view->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            (m_columns.value(section).leftBand ? m_fixedFooter : m_footer)->setColumnWidth(section, size);
            layoutBands();
        });
    // The footer and the band header follow the grid's horizontal scrolling, so totals and
    // captions stay over their columns.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(), &QScrollBar::setValue);
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_bandHeader, [this](int x) { m_bandHeader->setOffset(x); });
    // Runs only after the footers exist, because it hides footer columns as well.
    applyVisibility();

    // Choosing a column appends it as the innermost group unless it is already grouped, and "-"
    // clears all groups. For example, choosing Date and then PLU gives the chain "Date > PLU";
    // choosing Date again changes nothing. applyVisibility follows because grouping changes the
    // tree decoration.
    connect(m_groupBy, &QComboBox::currentIndexChanged, this, [this] {
        const int col = m_groupBy->currentData().toInt();
        QList<int> groups = m_grouping.groupColumns();
        if (col < 0)
            groups.clear();
        else if (!groups.contains(col))
            groups << col;
        m_grouping.setGroupColumns(groups);
        QStringList chain;
        for (int g : std::as_const(groups))
            chain << m_columns[g].caption;
        m_groupChain->setText(chain.join(QStringLiteral(" > ")));
        applyVisibility();
    });
    // After each reset every view is expanded, so group rows show their members and all three
    // views keep the same row order.
    connect(&m_grouping, &QAbstractItemModel::modelReset, this, [this] {
        for (QTreeView *view : {m_grid, m_fixed, m_indicator})
            view->expandAll();
        // 25 pixels, or as wide as the largest row number needs.
        QFont bold = m_indicator->font();
        bold.setBold(true);
        // An upper bound on the numbered rows: data rows times (group levels + 1). For example,
        // 1000 rows and 2 groups give 3000; the bold width of "3000" plus 8 pixels is used when it
        // exceeds 25.
        const int rows = m_query->rowCount() * (m_grouping.groupColumns().size() + 1);
        m_indicator->setColumnWidth(0, qMax(25, QFontMetrics(bold).horizontalAdvance(QString::number(rows)) + 8));
        // A column is widened (never narrowed) to the rows it shows, so a sale time reads whole.
        for (QTreeView *view : {m_grid, m_fixed})
            for (int i = 0; i < m_columns.size(); ++i)
                if (!view->isColumnHidden(i)) {
                    // The column is measured against its contents and then set to the larger of
                    // the old and new width.
                    const int was = view->columnWidth(i);
                    view->resizeColumnToContents(i);
                    view->setColumnWidth(i, qMax(was, view->columnWidth(i)));
                }
        layoutBands();
        refreshFooter();
    });
    connect(find, &QPushButton::clicked, this, &TSalesReportForm::Find);
    connect(exp, &QPushButton::clicked, this, &TSalesReportForm::Export);
    connect(fields, &QPushButton::clicked, this, &TSalesReportForm::FieldSettings);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The language file names the grid's columns by their names.
    QStringList names;
    for (const ReportColumn &c : m_columns)
        names << c.name;
    // The column names are kept as a property on the grid, in model column order.
    m_grid->setProperty("columnNames", names);
    if (language) {
        // After translation the captions are copied back from the query model's columns, in the
        // same order. Group area items are then renamed through the column index stored as each
        // item's data; "-" has -1 and keeps its text.
        tmk::TranslateForm(this, *language);
        for (int i = 0; i < m_columns.size(); ++i)
            m_columns[i].caption = m_query->columns()[i].caption;
        // The group area lists the columns by their translated captions.
        for (int k = 0; k < m_groupBy->count(); ++k)
            if (const int c = m_groupBy->itemData(k).toInt(); c >= 0)
                m_groupBy->setItemText(k, m_columns[c].caption);
    }
    // Applies the configured font to the whole form with 10 as the size argument, then sets the
    // starting size.
    tmk::ApplyFormFont(this, 10, programDir);
    resize(1000, 600);
}

// The views are detached from the grouping model and the grouping from the query before the query
// is destroyed. The connection is closed only after the query that uses it is gone.
TSalesReportForm::~TSalesReportForm()
{
    m_indicator->setModel(nullptr);
    m_fixed->setModel(nullptr);
    m_grid->setModel(nullptr);
    m_grouping.setSourceModel(nullptr);
    m_query.reset();
    m_dm->closeConnection();
}

void TSalesReportForm::setRange(const QDateTime &from, const QDateTime &to)
{
    m_date1->setDate(from.date());
    m_time1->setTime(from.time());
    m_date2->setDate(to.date());
    m_time2->setTime(to.time());
}

// Optional filters are filled only when the form has their edit. A data type index of -1 (no item)
// is clamped to 0.
SalesQueryFilter TSalesReportForm::filter() const
{
    SalesQueryFilter f;
    f.from = QDateTime(m_date1->date(), m_time1->time());
    f.to = QDateTime(m_date2->date(), m_time2->time());
    if (m_scale)
        f.scale = m_scale->text();
    if (m_name)
        f.pluName = m_name->text();
    if (m_lfStart)
        f.lfStart = m_lfStart->text();
    if (m_lfEnd)
        f.lfEnd = m_lfEnd->text();
    f.lfcodeLen = m_lfcodeLen;
    if (m_dataType)
        f.check = WeightCheck(std::max(0, m_dataType->currentIndex()));
    return f;
}

// On failure the error hook gets the query's message. Either way the result is returned so callers
// and tests can check it.
bool TSalesReportForm::Find()
{
    QString error;
    const bool ok = m_query->run(filter(), &error);
    if (!ok)
        m_hooks.error(error);
    return ok;
}

// Indices of the visible columns, in model column order.
QList<int> TSalesReportForm::visibleColumns() const
{
    QList<int> out;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].visible)
            out << i;
    return out;
}

// An empty path means the user cancelled, and nothing is written. The DALVEY Status column is
// added after the visible columns when it is hidden. The table is read from the grouping model's
// raw values, together with the footer texts.
bool TSalesReportForm::Export()
{
    int index = 0;
    const QString chosen = m_hooks.askExportFile(exportFilter(), &index);
    if (chosen.isEmpty())
        return false;
    const ExportFormat format = exportFormatOfFilter(index);
    QList<int> cols = visibleColumns();
    QStringList fields;
    // DALVEY exports its Status column too.
    const int status = m_query->columnOf(QStringLiteral("Status"));
    if (m_form == SalesReportForm::Dalvey && status >= 0 && !cols.contains(status))
        cols << status;
    for (int c : cols)
        fields << m_columns[c].field;
    const ExportTable table = exportTableFromModel(m_grouping, cols, fields, SalesQueryModel::RawRole, footerTexts());
    QString error;
    if (!writeExport(table, format, exportPath(chosen, format), &error)) {
        m_hooks.error(error);
        return false;
    }
    return true;
}

// The dialog edits m_columns in place through the pointer passed to Fill. Close leaves them
// untouched, and the views are updated only after Accepted.
void TSalesReportForm::FieldSettings()
{
    TFrmGridFieldSet dialog(gridFieldConfigPath(m_programDir), this);
    if (m_language)
        tmk::TranslateForm(&dialog, *m_language);
    dialog.applyFormFont(m_programDir);
    dialog.Fill(sectionName(), &m_columns);
    if (m_hooks.runFieldDialog(dialog) == QDialog::Accepted)
        applyVisibility();
}

// Each column appears in the grid or the fixed band according to its band, and its footer cell
// follows it. Group captions go in the first visible column, or column 0 when none is visible. For
// example, with column 0 hidden and column 2 the first shown, the tree and its indentation sit in
// column 2 of whichever view shows it.
void TSalesReportForm::applyVisibility()
{
    for (int i = 0; i < m_columns.size(); ++i) {
        const bool left = m_columns[i].leftBand;
        m_grid->setColumnHidden(i, !m_columns[i].visible || left);
        m_footer->setColumnHidden(i, !m_columns[i].visible || left);
        m_fixed->setColumnHidden(i, !m_columns[i].visible || !left);
        m_fixedFooter->setColumnHidden(i, !m_columns[i].visible || !left);
    }
    const QList<int> shown = visibleColumns();
    const int caption = shown.isEmpty() ? 0 : shown.first();
    m_grouping.setCaptionColumn(caption);
    // The view that holds the group captions shows the groups' nesting.
    const bool grouped = !m_grouping.groupColumns().isEmpty();
    for (QTreeView *view : {m_grid, m_fixed}) {
        const bool holds = !view->isColumnHidden(caption);
        view->setTreePosition(caption);
        view->setRootIsDecorated(grouped && holds);
        view->setIndentation(holds ? 12 : 0);
        view->expandAll();
    }
    m_indicator->expandAll();
    layoutBands();
}

// The guard covers calls that arrive while the constructor has not yet built these widgets.
void TSalesReportForm::layoutBands()
{
    if (!m_fixed || !m_bandHeader || !m_fixedFooter)
        return;
    int fixedWidth = 0;
    QList<int> bandWidths(m_bands.size(), 0);
    // Adds up the visible widths per band and copies each width to its footer. For example,
    // left-band columns of 80 and 120 with a one-pixel frame make the fixed band 202 wide.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].visible)
            continue;
        if (m_columns[i].leftBand) {
            fixedWidth += m_fixed->columnWidth(i);
            m_fixedFooter->setColumnWidth(i, m_fixed->columnWidth(i));
        } else {
            bandWidths[m_bands.indexOf(m_columns[i].band)] += m_grid->columnWidth(i);
            m_footer->setColumnWidth(i, m_grid->columnWidth(i));
        }
    }
    const int frame = 2 * m_fixed->frameWidth();
    m_fixed->setFixedWidth(fixedWidth + frame);
    m_fixed->setVisible(fixedWidth > 0);
    m_fixedFooter->setFixedWidth(fixedWidth + frame);
    m_fixedFooter->setVisible(fixedWidth > 0);
    m_fixedBandHeader->resizeSection(0, fixedWidth + frame);
    m_fixedBandHeader->setFixedWidth(fixedWidth + frame);
    m_fixedBandHeader->setVisible(fixedWidth > 0);
    m_indicator->setFixedWidth(m_indicator->columnWidth(0) + 2 * m_indicator->frameWidth());
    for (int b = 0; b < m_bands.size(); ++b) {
        m_bandHeader->setSectionHidden(b, bandWidths[b] == 0);
        // The first scrolling band also takes the grid's frame width, so its caption starts at the
        // grid's outer edge. A band whose visible columns add up to 0 is hidden.
        m_bandHeader->resizeSection(b, bandWidths[b] + (b == 0 ? m_grid->frameWidth() : 0));
    }
}

QStringList TSalesReportForm::footerTexts() const { return m_grouping.footerTexts(); }

// One right-aligned item per column, set into the single footer row in place of the last one. A
// missing text becomes an empty cell.
void TSalesReportForm::refreshFooter()
{
    const QStringList texts = footerTexts();
    for (int c = 0; c < m_columns.size(); ++c) {
        auto *item = new QStandardItem(texts.value(c));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_footerModel->setItem(0, c, item);
    }
}

// --- condition panel -----------------------------------------------------------------------------

TConditionPanel::TConditionPanel(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConPanel1"));
    setWindowTitle(QStringLiteral("Sale report"));
    auto *v = new QVBoxLayout(this);
    // Each row is a label with one or two widgets; a null second widget is skipped.
    const auto row = [&](QLabel *l, QWidget *a, QWidget *b) {
        auto *h = new QHBoxLayout;
        h->addWidget(l);
        h->addWidget(a);
        if (b)
            h->addWidget(b);
        v->addLayout(h);
    };
    m_fromLbl = label(this, "FromLBL", "From:");
    m_toLbl = label(this, "ToLBL", "To:");
    m_lfLbl = label(this, "LFCodeLBL", "LFCode:");
    makeTimeRangeEdits(this, m_date1, m_time1, m_date2, m_time2);
    setRange(QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    m_scale = named<QLineEdit>(this, "ScaleNoEd");
    m_lf1 = named<QLineEdit>(this, "LFCode1Ed");
    m_lf2 = named<QLineEdit>(this, "LFCode2Ed");
    row(m_fromLbl, m_date1, m_time1);
    row(m_toLbl, m_date2, m_time2);
    row(label(this, "ScaleNoLBL", "Scale IP:"), m_scale, nullptr);
    row(m_lfLbl, m_lf1, m_lf2);
    auto *h = new QHBoxLayout;
    m_ok = button(this, "BtnSelectCon", "OK");
    auto *cancel = button(this, "BtnCancelCon", "Cancel");
    h->addStretch();
    h->addWidget(m_ok);
    h->addWidget(cancel);
    v->addLayout(h);
    // Cancel only hides the panel, so the entered values are still there the next time it is
    // shown. OK has no handler here; the caller connects it through okButton().
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
}

void TConditionPanel::setRange(const QDateTime &from, const QDateTime &to)
{
    m_date1->setDate(from.date());
    m_time1->setTime(from.time());
    m_date2->setDate(to.date());
    m_time2->setTime(to.time());
}

// Returns the dates and times as separate fields, with the scale and LF code texts as typed.
SaleReportFilter TConditionPanel::filter() const
{
    SaleReportFilter f;
    f.fromDate = m_date1->date();
    f.fromTime = m_time1->time();
    f.toDate = m_date2->date();
    f.toTime = m_time2->time();
    f.scale = m_scale->text();
    f.lfStart = m_lf1->text();
    f.lfEnd = m_lf2->text();
    return f;
}

// Returns the labels' current texts, so after translation the report uses the translated wording.
SaleReportCaptions TConditionPanel::captions() const
{
    SaleReportCaptions c;
    c.from = m_fromLbl->text();
    c.to = m_toLbl->text();
    c.lfCode = m_lfLbl->text();
    return c;
}

} // namespace tmk5824
