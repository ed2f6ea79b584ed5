/*
 * Gives the main window its skin, hints and user-interface font. The skin tile is kept as a
 * dynamic property on the form and handed out in two ways: to SkinHeader replacements of the
 * grid's two headers, and to one SplitterSkin event filter that paints the toolbars and splitter
 * handles. installAppearance runs once. It builds the tile only when the primary screen is deeper
 * than 8 bits and registers the skin and font commands, whose handlers later call applySkinTile
 * and ApplyUIFont again. ApplyUIFont pins the fonts of widgets tagged -1 before it changes the
 * application font, so the global change passes them by.
 */
#include "appearance.h"
#include "corvex_form.h"
#include "scale_grid_view.h"

#include "scale_link/main_look.h"

#include "core/base/ini_file.h"
#include "core/startup.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QToolBar>

namespace tmk5824 {

namespace {

// Name of the form's dynamic property that applySkinTile writes and currentSkinTile reads back.
const char kTileProperty[] = "skinTile";

// Paints the widgets it filters on the tile: the toolbars plainly, the splitter handle with a
// one-pixel sunken frame.
class SplitterSkin : public QObject {
public:
    // A null tile makes the filter let every paint through, so the widgets draw themselves as
    // usual.
    SplitterSkin(QObject *parent) : QObject(parent) {}
    QPixmap tile;
    // Widgets that also get the sunken frame: the splitter handles; the toolbars are filtered but
    // not in this set.
    QSet<QObject *> framed;

protected:
    // Returning true after painting replaces the widget's own paint; any other event, or a null
    // tile, returns false so the widget handles it itself. Shadow on the top and left edges and
    // light on the bottom and right edges gives the sunken look.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || tile.isNull())
            return false;
        auto *w = static_cast<QWidget *>(o);
        QPainter p(w);
        const QRect r = w->rect();
        TileBitmap(p, tile, r);
        if (!framed.contains(o))
            return true;
        p.setPen(w->palette().color(QPalette::Shadow));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(w->palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        return true;
    }
};

// Swaps one header of the view for a SkinHeader carrying the old header's settings; a header that
// is already a SkinHeader is returned as it is, so repeated applySkinTile calls never replace it
// twice.
SkinHeader *installHeader(QTableView *view, Qt::Orientation o)
{
    QHeaderView *old = o == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
    if (auto *h = qobject_cast<SkinHeader *>(old))
        return h;
    auto *h = new SkinHeader(o, view);
    h->setObjectName(old->objectName());
    h->setSectionsMovable(old->sectionsMovable());
    h->setSectionsClickable(old->sectionsClickable());
    h->setHighlightSections(old->highlightSections());
    h->setDefaultSectionSize(old->defaultSectionSize());
    h->setMinimumSectionSize(old->minimumSectionSize());
    h->setDefaultAlignment(old->defaultAlignment());
    h->setStretchLastSection(old->stretchLastSection());
    // Resize modes are read from the old header before the swap, while it is still the view's
    // header.
    QList<QHeaderView::ResizeMode> modes;
    for (int i = 0; i < old->count(); ++i)
        modes << old->sectionResizeMode(i);
    if (o == Qt::Horizontal)
        view->setHorizontalHeader(h);
    else
        view->setVerticalHeader(h);
    // The new header has sections only once the view has handed it the model inside the set call,
    // so the modes are applied afterwards and only up to its own count.
    for (int i = 0; i < modes.size() && i < h->count(); ++i)
        h->setSectionResizeMode(i, modes[i]);
    return h;
}

// The program's style with its own hint pause.
class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Only the tooltip wake-up delay is changed; every other hint comes from the wrapped
        // style.
        if (hint == SH_ToolTip_WakeUpDelay)
            return kHintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool skinFlag()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // No primary screen, or one of 8 bits or fewer, means no skin.
    return s && s->depth() > 8;
}

} // namespace

void SkinHeader::setTile(const QPixmap &tile)
{
    m_tile = tile;
    viewport()->update();
}

// With a tile the section background and bevel are not drawn: the tile, dark separator lines on
// the right and bottom edges, then only the label.
void SkinHeader::paintSection(QPainter *p, const QRect &rect, int logicalIndex) const
{
    if (m_tile.isNull()) {
        QHeaderView::paintSection(p, rect, logicalIndex);
        return;
    }
    // Tiles counted from the header's own origin (scrolled with it), not from each section.
    const QPoint origin = orientation() == Qt::Horizontal ? QPoint(-offset(), 0) : QPoint(0, -offset());
    // Example: a horizontal header scrolled by 30 px gets origin (-30, 0), so the tile pattern
    // moves with the sections instead of restarting in each one.
    TileBitmapClipped(*p, m_tile, rect, origin);
    p->save();
    p->setPen(palette().color(QPalette::Dark));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->restore();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    opt.textAlignment = defaultAlignment();
    // Alignment and colour given by the model override the header's default alignment and the
    // style's button-text colour.
    if (model()) {
        const QVariant align = model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
        if (align.isValid())
            opt.textAlignment = align.value<Qt::Alignment>();
        const QVariant colour = model()->headerData(logicalIndex, orientation(), Qt::ForegroundRole);
        if (colour.canConvert<QBrush>())
            opt.palette.setBrush(QPalette::ButtonText, colour.value<QBrush>());
    }
    style()->drawControl(QStyle::CE_HeaderLabel, &opt, p, this);
}

void applyHintSettings()
{
    // The proxy wraps a fresh instance of the current style, created by its name; a later call
    // finds the HintStyle already installed and only sets the palette again.
    if (!dynamic_cast<HintStyle *>(QApplication::style()))
        QApplication::setStyle(new HintStyle(QStyleFactory::create(QApplication::style()->name())));
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, kHintColor);
    QToolTip::setPalette(hints);
}

void applyHintHidePause(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return;
    // Qt's negative duration means "choose by text length"; only such widgets get kHintHidePause.
    // A widget with its own duration keeps it, and after the first hint this widget's value is
    // set, so the call changes nothing more.
    if (auto *w = qobject_cast<QWidget *>(watched); w && w->toolTipDuration() < 0)
        w->setToolTipDuration(kHintHidePause);
}

void applySkinTile(TCorvexForm &form, const QPixmap &tile)
{
    form.setProperty(kTileProperty, tile);
    ScaleGridView *view = form.gridView();
    installHeader(view, Qt::Horizontal)->setTile(tile);
    installHeader(view, Qt::Vertical)->setTile(tile);
    if (auto *splitter = form.findChild<QSplitter *>(QStringLiteral("Splitter1"))) {
        // Owned by the window: a splitter takes every child for a pane.
        auto *skin = form.findChild<SplitterSkin *>(QString(), Qt::FindDirectChildrenOnly);
        if (!skin) {
            skin = new SplitterSkin(&form);
            // Starts at 1 because Qt never shows the splitter's handle 0. Handles and toolbars are
            // hooked only when the filter is first made; toolbars added later stay plain.
            for (int i = 1; i < splitter->count(); ++i) {
                splitter->handle(i)->installEventFilter(skin);
                skin->framed.insert(splitter->handle(i));
            }
            for (QToolBar *bar : form.findChildren<QToolBar *>())
                bar->installEventFilter(skin);
        }
        skin->tile = tile;
    }
    form.update();
    // Every child is updated so the filtered toolbars and handles repaint with the new tile.
    for (QWidget *w : form.findChildren<QWidget *>())
        w->update();
}

QPixmap currentSkinTile(const TCorvexForm &form)
{
    return form.property(kTileProperty).value<QPixmap>();
}

void ApplyUIFont(TCorvexForm &form, const QString &name, int size, int charset)
{
    // The character set is resolved with the startup code page through uiFont.
    const QFont f = uiFont(name, size, charset, form.startup().values().codePage);
    QList<QWidget *> windows = QApplication::topLevelWidgets();
    // The form is added in case it is not yet among the top-level widgets.
    if (!windows.contains(&form))
        windows << &form;
    // Tagged widgets keep the font they show now, whatever their parents get.
    QList<QWidget *> all;
    for (QWidget *top : windows) {
        all << top;
        all += top->findChildren<QWidget *>();
    }
    for (QWidget *w : all) {
        if (w->property("Tag").toInt() == -1) {
            QFont keep = w->font();
            // Marking every font property as resolved makes the font count as set on the widget
            // itself, so the later QApplication::setFont leaves it alone; this has to happen
            // before that call.
            keep.setResolveMask(QFont::AllPropertiesResolved);
            w->setFont(keep);
        }
    }
    QApplication::setFont(f);
    // Untagged widgets get the font directly as well, so a font set earlier on a widget does not
    // survive the change.
    for (QWidget *w : all)
        if (w->property("Tag").toInt() != -1)
            w->setFont(f);
    form.update();
}

void installAppearance(TCorvexForm &form)
{
    applyHintSettings();
    const bool skin = skinFlag();
    if (QAction *a = form.action(QStringLiteral("ChangeskinItem")))
        a->setEnabled(skin);
    if (skin) {
        QString problem;
        const QImage picture = loadSkinPicture(form.programDir(), &problem);
        applySkinTile(form, QPixmap::fromImage(BuildSkinTile(picture)));
        if (!problem.isEmpty())
            form.reportProblem(problem);
    } else {
        applySkinTile(form, QPixmap());
    }

    form.setCommand(QStringLiteral("ChangeskinItem"), [&form] {
        // The screen depth is checked again at run time, because the action can still be triggered
        // while disabled.
        if (!skinFlag())
            return;
        const QString f = form.hooks().askFile(
            QStringLiteral("All (*.jpg *.jpeg);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"), QStringLiteral("jpg"),
            false);
        if (f.isEmpty())
            return;
        QString error;
        const QImage picture = installSkin(f, form.programDir(), &error);
        // installSkin signals failure with a null image and an error text; the current tile then
        // stays.
        if (picture.isNull()) {
            form.hooks().message(QMessageBox::Warning, error);
            return;
        }
        applySkinTile(form, QPixmap::fromImage(BuildSkinTile(picture)));
    });

    form.setCommand(QStringLiteral("FontItem"), [&form] {
        CorvexSettings &s = form.settings();
        QFont font = uiFont(s.fontName, s.fontSize, s.fontCharset, form.startup().values().codePage);
        if (!form.hooks().askFont(font))
            return;
        // pointSize() is -1 for a pixel-sized font; pixels are turned into points at 3/4, e.g. 16
        // px gives 12 pt, and never below 1.
        const int size = font.pointSize() > 0 ? font.pointSize() : std::max(1, font.pixelSize() * 3 / 4);
        tmk::IniFile &cfg = form.startup().systemCfg();
        cfg.beginUpdate();
        cfg.writeString(QStringLiteral("Font Option"), QStringLiteral("FontName"), font.family());
        cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), size);
        // The character set is written back unchanged from the settings; the dialog changes only
        // the family and size.
        cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), s.fontCharset);
        // A failed write is reported, but the new font is still applied for this session.
        if (!cfg.endUpdate())
            form.hooks().message(QMessageBox::Critical, cfg.lastError());
        s.fontName = font.family();
        s.fontSize = size;
        ApplyUIFont(form, s.fontName, s.fontSize, s.fontCharset);
        form.LayoutScaleGrid();
    });
}

} // namespace tmk5824
