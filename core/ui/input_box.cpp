/*
 * Builds a one-line input dialog and two entry points that set it up and run it. The constructor
 * wraps the caller's text lookup so that unknown texts fall back to built-in English. accept()
 * trims the edit's text, refuses empty or non-numeric input as configured, and stores the result
 * only on success. run() fills the box, then either runs it with exec() or, when a visible window
 * had a key typed on it, shows it non-modally inside a local event loop. In that second case a
 * TypeAhead filter forwards the window's keys to the box's edit and swallows the window's other
 * input.
 */
#include "input_box.h"

#include "core/base/rtl.h"
#include "ui_routines.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

namespace {
// The box's own texts, for a language file that lacks them (a lookup that gives back the
// identifier): a button or a refusal never shows a bare identifier.
QString builtInText(const QString &id)
{
    // Built once, on the first call, and shared by every box.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("sButtonOK"), QStringLiteral("OK")},
        {QStringLiteral("sOK"), QStringLiteral("OK")},
        {QStringLiteral("sButtonCancel"), QStringLiteral("Cancel")},
        {QStringLiteral("sCancel"), QStringLiteral("Cancel")},
        {QStringLiteral("sCannotEmpyReEnter"), QStringLiteral("Can not be empty, please re-enter")},
        {QStringLiteral("InvalidNumReEnter"), QStringLiteral("The number you entered is not valid. Please re-enter")},
    };
    // An id missing from the table comes back unchanged, so the caller still gets some text.
    return texts.value(id, id);
}
} // namespace

TShowInputFrm::TShowInputFrm(std::function<QString(const QString &)> text, const QString &okId,
                             const QString &cancelId, QWidget *parent)
    : QDialog(parent)
{
    // A lookup result that is blank or equal to the identifier counts as unknown: a lookup giving
    // "sButtonOK" back for "sButtonOK" yields "OK". With no lookup at all, every id goes straight
    // to the built-in table.
    m_text = [lookup = std::move(text)](const QString &id) {
        const QString t = lookup ? lookup(id) : id;
        return t.trimmed().isEmpty() || t == id ? builtInText(id) : t;
    };
    setObjectName(QStringLiteral("ShowInputFrm"));
    // Placeholder only: run() replaces it with the caller's caption before the box is shown.
    setWindowTitle(QStringLiteral("信息输入框"));
    m_tips = new QLabel(this);
    m_tips->setObjectName(QStringLiteral("lblInputTips"));
    m_tips->setWordWrap(true);
    // Room for two text lines is kept even when the tips are short or empty.
    m_tips->setMinimumHeight(2 * fontMetrics().height());
    QPalette p = m_tips->palette();
    p.setColor(QPalette::WindowText, Qt::darkBlue);
    m_tips->setPalette(p);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("InputEdit"));
    // This filter is what enforces numeric mode; see eventFilter.
    m_edit->installEventFilter(this);
    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(m_text(okId), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // As the default button, OK is pressed by Enter in the edit, and that goes through the
    // validating accept().
    ok->setDefault(true);
    auto *cancel = buttons->addButton(m_text(cancelId), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TShowInputFrm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TShowInputFrm::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tips);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

void TShowInputFrm::SetDefaultText(const QString &t) { m_edit->setText(t); }
void TShowInputFrm::SetTips(const QString &t) { m_tips->setText(t); }
void TShowInputFrm::SetNumericOnly(bool on) { m_numeric = on; }

bool TShowInputFrm::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_edit && m_numeric && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        const QString t = k->text();
        // Control keys and keys without text (arrows, Delete, function keys) pass, so editing and
        // closing still work. A text below space is a control character, so a paste shortcut also
        // passes, and pasted text is checked only by accept().
        const bool editing = k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter
                             || k->key() == Qt::Key_Escape || t.isEmpty() || t[0] < u' ';
        // Characters are checked one at a time, not their order: "1-.2" can be typed and is then
        // refused by accept()'s number check.
        const bool allowed = t.size() == 1 && (t[0] == u'-' || t[0] == u'.' || (t[0] >= u'0' && t[0] <= u'9'));
        if (!editing && !allowed)
            return true;
    }
    return QDialog::eventFilter(o, e);
}

void TShowInputFrm::refuse(const QString &message)
{
    // The focus goes back to the edit, and the box stays open because accept() returns without
    // calling QDialog::accept().
    m_edit->setFocus();
    QMessageBox::information(this, windowTitle(), message);
}

void TShowInputFrm::accept()
{
    // The empty check runs on the trimmed text, so all-blank input counts as empty; "  12 " is
    // stored as "12".
    const QString t = rtl::trim(m_edit->text());
    if (t.isEmpty() && !m_allowEmpty) {
        refuse(m_text(QStringLiteral("sCannotEmpyReEnter")));
        return;
    }
    // In numeric mode this check also runs on an empty text when empty input is allowed.
    if (m_numeric && !rtl::tryStrToFloat(t)) {
        refuse(m_text(QStringLiteral("InvalidNumReEnter")));
        return;
    }
    // m_result is set only here, so result() holds the last accepted text.
    m_result = t;
    QDialog::accept();
}

namespace {

// While a box runs for keys typed on `window`: the window's keys go to the box's edit, its other
// input is held back (the box stands in for a modal one, which would make the window drop them).
class TypeAhead : public QObject {
public:
    // Installed on the whole application, so the filter sees events for every object; leaving
    // run()'s scope removes it through the destructor.
    TypeAhead(QWidget *window, TShowInputFrm *box) : m_window(window), m_box(box) { qApp->installEventFilter(this); }
    ~TypeAhead() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(o);
        // Only widgets of the typed-on window are touched. The box is a window of its own, so its
        // widgets get their events normally.
        if (!w || w->window() != m_window)
            return false;
        switch (e->type()) {
        // Accepting the override stops a shortcut from firing, and Qt delivers the key as a plain
        // KeyPress for the next case to forward.
        case QEvent::ShortcutOverride:
            e->accept();   // no command of the window runs; the key comes as a key press
            return true;
        case QEvent::KeyPress: {
            const auto *k = static_cast<QKeyEvent *>(e);
            // A copy goes to the edit synchronously. The box's numeric filter on the edit still
            // applies to it, and this filter passes it because the edit belongs to the box's
            // window.
            QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
            QApplication::sendEvent(m_box->edit(), &copy);
            return true;
        }
        // The window's other input is dropped while the box runs, in place of the blocking a modal
        // dialog would give.
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
            return true;
        // A close request on the window is refused, so the window cannot close while the box is
        // running.
        case QEvent::Close:
            e->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    QWidget *m_window;
    TShowInputFrm *m_box;
};

bool run(TShowInputFrm &f, const QString &caption, const QString &tips, const QString &def, bool allowEmpty,
         bool numeric, QString &result, QWidget *typedOn = nullptr)
{
    result.clear();
    f.setWindowTitle(caption);
    f.SetTips(tips);
    f.SetDefaultText(def);
    f.SetNumericOnly(numeric);
    f.SetAllowEmpty(allowEmpty);
    // The title ("Input file name") shows whole in the title bar.
    KeepTitleShown(&f);
    // Only a shown window gets the type-ahead path; otherwise the box is an ordinary modal dialog.
    if (typedOn && typedOn->window()->isVisible()) {
        // A modal box would block the window at once, and the window drops the keys the desktop
        // still gives it until the box has the keyboard: the box takes them instead.
        TypeAhead typeAhead(typedOn->window(), &f);
        QEventLoop loop;
        // Starts as Rejected, and finished() stores the real code before quitting the loop, so
        // anything but OK returns false.
        int answer = QDialog::Rejected;
        QObject::connect(&f, &QDialog::finished, &loop, [&loop, &answer](int r) {
            answer = r;
            loop.quit();
        });
        // Non-modal, so the window keeps receiving the keys for TypeAhead to forward until the
        // loop ends.
        f.setWindowModality(Qt::NonModal);
        f.show();
        f.raise();
        f.activateWindow();
        f.edit()->setFocus();
        loop.exec();
        if (answer != QDialog::Accepted)
            return false;
    } else if (f.exec() != QDialog::Accepted) {
        return false;
    }
    // Reached only after acceptance; every false return leaves result empty from the clear at the
    // top.
    result = f.result();
    return true;
}

} // namespace

bool ShowInputBox(std::function<QString(const QString &)> text, const QString &programFolder, const QString &caption,
                  const QString &tips, const QString &defaultText, bool allowEmpty, QString &result, QWidget *parent,
                  QWidget *typedOn)
{
    // TMK5824 button ids, the form font taken from programFolder, numeric mode off.
    TShowInputFrm f(std::move(text), QStringLiteral("sButtonOK"), QStringLiteral("sButtonCancel"), parent);
    ApplyFormFont(&f, 0, programFolder);
    return run(f, caption, tips, defaultText, allowEmpty, false, result, typedOn);
}

bool ShowInputBoxPlu(std::function<QString(const QString &)> text, const QString &caption, const QString &prompt,
                     QString &result, QWidget *parent)
{
    // No default text, empty input refused, numeric mode on, no typed-on window and no form font
    // applied.
    TShowInputFrm f(std::move(text), QStringLiteral("sOK"), QStringLiteral("sCancel"), parent);
    return run(f, caption, prompt, QString(), false, true, result);
}

} // namespace tmk
