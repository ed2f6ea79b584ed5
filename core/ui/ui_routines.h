#pragma once
// Small widget helpers shared by the programs' forms: message boxes that stay above the
// program's top-most windows, the common user-interface font ([Font Option] of SYSTEM.CFG),
// modal forms made for the occasion, the check of required fields of an edit form, combo
// boxes made anew, the choice of an existing file, turned fonts, and the report of start-up
// problems.
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QMessageBox;
class QPainter;
class QPointF;
class QWidget;

namespace tmk {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };
enum MsgDlgButton { mbYes = 0x01, mbNo = 0x02, mbOK = 0x04, mbCancel = 0x08, mbAbort = 0x10, mbRetry = 0x20,
                    mbIgnore = 0x40 };
using MsgDlgButtons = int;
// Results as the callers compare them (Yes = 6).
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// A modal message box of the given type and buttons (the first button is the default). The
// program's top-most windows are made normal while it shows and restored afterwards.
// Returns the ModalResult of the button pressed (mrCancel when the box was closed otherwise).
int ShowMessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0,
                   QWidget *parent = nullptr);

// The titles ShowMessageDlg gives its boxes, by type, for the whole program. They are English
// until the program sets them for its language (its main window does so when it is made).
struct MessageDlgTitles {
    QString warning, error, information, confirmation;
};
// The built-in titles in English, or in Chinese for a Chinese language suffix ("_cn" in any
// case, or empty).
MessageDlgTitles MessageDlgTitlesOf(const QString &languageSuffix);
void SetMessageDlgTitles(const MessageDlgTitles &titles);
// The title a box of the type gets now (a custom box has none).
QString MessageDlgTitle(MsgDlgType type);

// Gives the font of SYSTEM.CFG [Font Option] FontName (default "Arial") and FontSize (default 9,
// used only when `size` is 0 or less) to the form and every widget in it, except widgets whose
// property "tag" is -1, which keep their own font. FontCharset has no counterpart here.
// A widget that already shows that font (a form built with FormFont, say) is left as it is.
void ApplyFormFont(QWidget *form, int size, const QString &programFolder);
// The font ApplyFormFont gives, for a window to be built with from the start.
QFont FormFont(int size, const QString &programFolder);

// Creates a form of the class without owner, shows it modally and frees it; returns exec()'s result.
template <typename Form>
int ShowFormModal()
{
    Form form;
    return form.exec();
}

// Walks the labels of an edit form: a visible label whose trimmed text begins or ends with "*"
// marks its buddy as required. A required buddy that is showing and whose text is empty after
// trimming gets the focus, an error box "<caption>cannotBeEmpty" (caption without "*") is shown,
// and the result is false; otherwise true.
bool CheckRequiredFields(QWidget *form, const QString &cannotBeEmpty);

// Makes every combo box of the form take in changed styles, fonts and lists, as if it were
// made anew: sizes worked out once (size policy "on first show") are worked out again.
void RecreateComboBoxes(QWidget *form);

// An open-file dialog (filter as Qt writes it, e.g. "PLU files (*.TXP);;All files (*)", initial
// folder, optional title) that accepts only an existing file in an existing folder. True with
// the chosen file in `fileName` when the user picked one; false (and `fileName` untouched) on
// Cancel.
bool SelectExistingFile(QWidget *parent, const QString &filter, const QString &initialDir, const QString &title,
                        QString &fileName);

// True when the widget and every parent up to its window are visible and the window is shown.
bool IsControlShowing(const QWidget *control);

// A font for text drawn at an angle (the label editor's turned texts): fixed pitch, not
// smoothed. Qt fonts do not turn, so the angle travels with the font and drawAngleText turns
// the painter; `escapement()` is the angle in tenths of degrees as label files count it.
struct AngleFont {
    QFont font;
    double angle = 0; // degrees, counter-clockwise
    int escapement() const;
};
// `weight` 1..1000 (0: normal), `width` the average character width in pixels (0: the face's
// own), `height` the character height in pixels.
AngleFont CreateAngleFont(const QString &face, int weight, int width, int height, double angle);
// Draws the text with its base line starting at `at`, turned by the font's angle about that point.
void drawAngleText(QPainter &painter, const QPointF &at, const QString &text, const AngleFont &font);

// Logs the problems and shows them in a window that does not block (nothing when empty).
void ReportProblems(QWidget *parent, const QString &title, const QStringList &problems);

// Widens a window or message box, when needed, so that the window manager's title bar can show
// its whole caption beside the frame's buttons (a caption is set or translated before this is
// called).
void KeepTitleShown(QWidget *window);

// Keeps a message box within the height of its screen: a text too long for it (a refusal naming
// many lines, say) is shown as far as it fits, ended by " …", and whole in the box's details,
// which scroll. Called before the box is shown; ShowMessageDlg calls it for every box.
void KeepMessageOnScreen(QMessageBox *box, int frameRoom = 40);

// Places a top-level window within the available part of its screen (clear of the desktop's
// panels): no larger than that part, allowing `frameRoom` pixels for the window manager's title
// bar and frame, and centred in it. Called before the window is first shown.
void PlaceWithinScreen(QWidget *window, int frameRoom = 40);

// Gives the Size, Type and Date columns of a file dialog's detail list the width of their
// titles and of what they show (once the folder is read, and again for every folder opened),
// widening the dialog, as far as the screen allows, so that the columns fit beside the names.
// A dialog of the desktop's own is left alone.
void FitFileDialogColumns(QFileDialog *dialog);
// Makes every file dialog of the program fit its columns so when it is shown (an application
// event filter; installing it again does nothing).
void KeepFileDialogColumnsWhole();

// Hands a file or folder to the desktop's opener (xdg-open or what the desktop has in its place).
// False at once, without asking the desktop, where no opener is installed (a bare X server, a
// kiosk): the caller then shows the file itself.
bool OpenWithDesktop(const QString &path);

// Opens a file in the desktop's viewer with `open` (OpenWithDesktop when none is given). When
// that fails (a desktop without a viewer), the file's text is shown in a read-only window of its
// own titled with the file's full path; when the file cannot be read either, a warning box says
// so with the full path. True when the desktop's viewer or the window shows the file.
bool OpenInViewer(const QString &path, QWidget *parent,
                  const std::function<bool(const QString &)> &open = {});
// The read-only window of OpenInViewer (object name "FileTextViewer"), shown without blocking
// and freed when closed; nullptr (with *error) when the file cannot be read: the file is read
// within kinds::viewedText() and never waited on (a pipe is refused, *error naming the file).
QWidget *ShowFileText(const QString &path, QWidget *parent, QString *error = nullptr);

} // namespace tmk
