#include "ui_routines.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/config.h"
#include "core/language.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

namespace tmk {

namespace {
// Top-most windows of the program are made normal for the time of a message box.
class TopMostLowered {
public:
    TopMostLowered()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                m_windows.append(w);
                w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
                w->show();
            }
        }
    }
    ~TopMostLowered()
    {
        for (const QPointer<QWidget> &w : m_windows) {
            if (w) {
                w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
                w->show();
            }
        }
    }

private:
    QList<QPointer<QWidget>> m_windows;
};

struct ButtonMap { int flag; QMessageBox::StandardButton button; int result; };
const ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

QString textOf(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return t->toPlainText();
    if (auto *s = qobject_cast<const QAbstractSpinBox *>(w))
        return s->text();
    return w->property("text").toString();
}
} // namespace

namespace {
MessageDlgTitles &currentTitles()
{
    static MessageDlgTitles titles = MessageDlgTitlesOf(QStringLiteral("_en"));
    return titles;
}
} // namespace

MessageDlgTitles MessageDlgTitlesOf(const QString &languageSuffix)
{
    if (isChineseSuffix(languageSuffix))
        return {QStringLiteral("警告"), QStringLiteral("错误"), QStringLiteral("信息"), QStringLiteral("确认")};
    return {QStringLiteral("Warning"), QStringLiteral("Error"), QStringLiteral("Information"), QStringLiteral("Confirm")};
}

void SetMessageDlgTitles(const MessageDlgTitles &titles) { currentTitles() = titles; }

QString MessageDlgTitle(MsgDlgType type)
{
    const MessageDlgTitles &t = currentTitles();
    switch (type) {
    case MsgDlgType::Warning: return t.warning;
    case MsgDlgType::Error: return t.error;
    case MsgDlgType::Information: return t.information;
    case MsgDlgType::Confirmation: return t.confirmation;
    case MsgDlgType::Custom: break;
    }
    return {};
}

int ShowMessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext, QWidget *parent)
{
    Q_UNUSED(helpContext)
    static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                              QMessageBox::Question, QMessageBox::NoIcon};
    QMessageBox box(icons[int(type)], MessageDlgTitle(type), text, QMessageBox::NoButton, parent);
    bool first = true;
    for (const ButtonMap &b : kButtons) {
        if (!(buttons & b.flag))
            continue;
        QPushButton *button = box.addButton(b.button);
        if (first)
            box.setDefaultButton(button);
        first = false;
    }
    if (first)
        box.addButton(QMessageBox::Ok);
    KeepMessageOnScreen(&box);
    KeepTitleShown(&box);
    TopMostLowered lowered;
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    for (const ButtonMap &b : kButtons)
        if (b.button == pressed)
            return b.result;
    return mrCancel;
}

QFont FormFont(int size, const QString &programFolder)
{
    const IniFile cfg(TConfig::fileIn(programFolder));
    const QString section = QStringLiteral("Font Option");
    QFont font(cfg.readString(section, QStringLiteral("FontName"), QStringLiteral("Arial")));
    font.setPointSize(size > 0 ? size : qMax(1, cfg.readInteger(section, QStringLiteral("FontSize"), 9)));
    return font;
}

void ApplyFormFont(QWidget *form, int size, const QString &programFolder)
{
    if (!form)
        return;
    const QFont font = FormFont(size, programFolder);

    QList<QWidget *> widgets = form->findChildren<QWidget *>();
    widgets.prepend(form);
    // Widgets that keep their own font get it pinned before their parents change.
    for (QWidget *w : widgets) {
        if (w->property("tag").toInt() == -1) {
            QFont own = w->font();
            own.setResolveMask(QFont::AllPropertiesResolved);
            w->setFont(own);
        }
    }
    // (Setting a font a widget already shows would still lay it and its children out again.)
    for (QWidget *w : widgets)
        if (w->property("tag").toInt() != -1 && !(w->font() == font))
            w->setFont(font);
}

bool CheckRequiredFields(QWidget *form, const QString &cannotBeEmpty)
{
    if (!form)
        return true;
    for (QLabel *label : form->findChildren<QLabel *>()) {
        const QString caption = rtl::trim(label->text());
        QWidget *field = label->buddy();
        if (!field || !label->isVisibleTo(form) || !(caption.startsWith(u'*') || caption.endsWith(u'*')))
            continue;
        if (!field->isVisible() || !rtl::trim(textOf(field)).isEmpty())
            continue;
        QString name = caption;
        name.remove(u'*');
        ShowMessageDlg(rtl::format(QStringLiteral("<%s>%s"), {rtl::trim(name), cannotBeEmpty}), MsgDlgType::Error,
                       mbOK, 0, form);
        field->setFocus();
        return false;
    }
    return true;
}

void RecreateComboBoxes(QWidget *form)
{
    if (!form)
        return;
    for (QComboBox *box : form->findChildren<QComboBox *>()) {
        // A style change makes the box drop what it worked out and take its style again.
        QEvent change(QEvent::StyleChange);
        QApplication::sendEvent(box, &change);
        box->updateGeometry();
        box->update();
    }
}

bool SelectExistingFile(QWidget *parent, const QString &filter, const QString &initialDir, const QString &title,
                        QString &fileName)
{
    QFileDialog dialog(parent, title.isEmpty() ? QStringLiteral("Open") : title, initialDir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    // A name typed into the box is taken only when it names a file that is there.
    if (!chosen.isFile() || !chosen.dir().exists())
        return false;
    fileName = chosen.absoluteFilePath();
    return true;
}

bool IsControlShowing(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (!w->isVisible())
            return false;
    return control != nullptr;
}

int AngleFont::escapement() const
{
    return qRound(angle * 10);
}

AngleFont CreateAngleFont(const QString &face, int weight, int width, int height, double angle)
{
    AngleFont f;
    f.font = QFont(face);
    f.font.setFixedPitch(true);
    f.font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
    f.font.setStyleStrategy(QFont::NoAntialias);
    if (height > 0)
        f.font.setPixelSize(height);
    f.font.setWeight(weight > 0 ? QFont::Weight(qBound(1, weight, 1000)) : QFont::Normal);
    if (width > 0) {
        // Stretch the face until its average character is `width` pixels wide.
        const int natural = QFontMetrics(f.font).averageCharWidth();
        if (natural > 0)
            f.font.setStretch(qBound(1, qRound(100.0 * width / natural), 4000));
    }
    f.angle = angle;
    return f;
}

void drawAngleText(QPainter &painter, const QPointF &at, const QString &text, const AngleFont &font)
{
    painter.save();
    painter.setFont(font.font);
    painter.translate(at);
    painter.rotate(-font.angle); // screen y runs down: a counter-clockwise angle turns back
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

void ReportProblems(QWidget *parent, const QString &title, const QStringList &problems)
{
    if (problems.isEmpty())
        return;
    for (const QString &p : problems)
        qWarning("%s", qPrintable(p));
    auto *box = new QMessageBox(QMessageBox::Warning, title, problems.join(u'\n'), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void FitFileDialogColumns(QFileDialog *dialog)
{
    auto *view = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
    if (!view || dialog->property("columnsFitted").toBool())
        return;
    dialog->setProperty("columnsFitted", true);
    const QPointer<QFileDialog> guard(dialog);
    const auto fit = [guard, view] {
        if (!guard)
            return;
        QHeaderView *h = view->header();
        h->setStretchLastSection(false);
        int total = 0;
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            if (c > 0) {
                const int need = std::max(h->sectionSizeHint(c), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c));
                if (h->sectionSize(c) < need)
                    h->resizeSection(c, need);
            }
            total += h->sectionSize(c);
        }
        // The dialog grows by what the list lacks, within the screen.
        const int lack = total - view->viewport()->width();
        if (lack > 0 && guard->isVisible()) {
            int width = guard->width() + lack;
            if (const QScreen *screen = guard->screen())
                width = std::min(width, screen->availableGeometry().width());
            guard->resize(width, guard->height());
        }
        // Room left over goes to the names.
        const int spare = view->viewport()->width() - total;
        if (spare > 0)
            h->resizeSection(0, h->sectionSize(0) + spare);
    };
    fit();
    if (auto *model = dialog->findChild<QFileSystemModel *>()) {
        // The rows come in after the folder is read; the view lays them out at its next turn.
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                         [view, fit] { QTimer::singleShot(0, view, fit); });
    }
}

namespace {
class FileDialogColumnsFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                FitFileDialogColumns(dialog);
        return false;
    }
};
} // namespace

void KeepFileDialogColumnsWhole()
{
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("FileDialogColumns");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new FileDialogColumnsFilter(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

void KeepTitleShown(QWidget *window)
{
    // The title bar's font is the desktop's; a bold one of the window's size stands in for it.
    // Room for an icon and three frame buttons (about 150 pixels) comes on top of the text.
    constexpr int kFrameButtons = 150;
    QFont title = window->font();
    title.setBold(true);
    int need = QFontMetrics(title).horizontalAdvance(window->windowTitle()) + kFrameButtons;
    // A title longer than the screen is wide is cut all the same.
    if (const QScreen *screen = window->screen())
        need = std::min(need, screen->availableGeometry().width());
    // A message box sizes itself from its layout and overrides a minimum width: a spacer as wide
    // as the title widens it.
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                          grid->columnCount());
        return;
    }
    if (window->minimumWidth() < need)
        window->setMinimumWidth(need);
}

void KeepMessageOnScreen(QMessageBox *box, int frameRoom)
{
    const QScreen *screen = box->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // A box lays its text out at most half the screen or 500 pixels wide (less its icon), and
    // needs room below it for its buttons.
    constexpr int kIconRoom = 80, kButtonRoom = 120, kDetailsRoom = 180;
    const int width = std::max(100, std::min(free.width() / 2, 500) - kIconRoom);
    const QFontMetrics metrics(box->font());
    const auto heightOf = [&](const QString &t) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, t).height();
    };
    const QString text = box->text();
    if (heightOf(text) <= free.height() - frameRoom - kButtonRoom)
        return;
    // The start of the text that fits stays in the box; the whole text is in its details, which
    // scroll.
    const int room = std::max(metrics.lineSpacing(), free.height() - frameRoom - kButtonRoom - kDetailsRoom);
    const QString more = QStringLiteral(" …");
    qsizetype lo = 0, hi = text.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (heightOf(text.left(mid) + more) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    box->setText(text.left(lo) + more);
    box->setDetailedText(text);
}

void PlaceWithinScreen(QWidget *window, int frameRoom)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QSize size(std::min(window->width(), std::max(1, free.width() - frameRoom / 2)),
                     std::min(window->height(), std::max(1, free.height() - frameRoom)));
    window->resize(size);
    QRect place(QPoint(0, 0), QSize(size.width(), size.height() + frameRoom));
    place.moveCenter(free.center());
    window->move(std::max(free.left(), place.left()), std::max(free.top(), place.top()));
}

QWidget *ShowFileText(const QString &path, QWidget *parent, QString *error)
{
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Read within a bound and without waiting: a pipe, a device or a file of gigabytes in the
    // place of a log is refused with the file named and why.
    QByteArray bytes;
    if (QString why; !files::readAll(full, bytes, &why, kinds::viewedText())) {
        if (error)
            *error = why;   // a refusal names the file; the system's reason does not
        return nullptr;
    }
    // The suite's logs are UTF-8 or the legacy code page of the settings.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fromAnsi(bytes);

    auto *window = new QDialog(parent);
    window->setObjectName(QStringLiteral("FileTextViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(full);
    auto *layout = new QVBoxLayout(window);
    auto *where = new QLabel(full, window);
    where->setObjectName(QStringLiteral("FileName"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *view = new QPlainTextEdit(window);
    view->setObjectName(QStringLiteral("FileText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(where);
    layout->addWidget(view);
    layout->addWidget(buttons);
    window->resize(760, 560);
    window->show();
    return window;
}

bool OpenWithDesktop(const QString &path)
{
    // The openers the platform's desktop services look for, in their order; with none of them
    // there, those services only print a warning and fail.
    bool hasOpener = false;
    for (const char *name : {"xdg-open", "kde-open5", "kfmclient", "gnome-open", "google-chrome", "firefox", "mozilla",
                             "opera"})
        hasOpener = hasOpener || !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
    return hasOpener && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool OpenInViewer(const QString &path, QWidget *parent, const std::function<bool(const QString &)> &open)
{
    const bool opened = open ? open(path) : OpenWithDesktop(path);
    if (opened)
        return true;
    QString error;
    if (ShowFileText(path, parent, &error))
        return true;
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QMessageBox::warning(parent, QString(),
                         error.isEmpty()          ? QStringLiteral("%1 could not be opened.").arg(full)
                         : error.contains(full) ? error
                                                  : QStringLiteral("%1 could not be opened: %2").arg(full, error));
    return false;
}

} // namespace tmk
