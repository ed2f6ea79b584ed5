#pragma once
// A one-line input box with a tips text, optional refusal of empty input and an optional
// numeric mode.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

namespace tmk {

class TShowInputFrm : public QDialog {
    Q_OBJECT
public:
    // `text`: the program's text lookup (identifier -> text); `okId` and `cancelId` name the
    // button captions ("sButtonOK"/"sButtonCancel" in TMK5824, "sOK"/"sCancel" in Itemdesk).
    // A text the lookup does not know (it gives back the identifier) takes the box's built-in
    // English text.
    TShowInputFrm(std::function<QString(const QString &)> text, const QString &okId, const QString &cancelId,
                  QWidget *parent = nullptr);

    void SetDefaultText(const QString &t);
    void SetTips(const QString &t);
    // Numeric mode: the box takes only backspace, "-", "." and the digits.
    void SetNumericOnly(bool on);
    void SetAllowEmpty(bool on) { m_allowEmpty = on; }
    // The trimmed text after OK.
    QString result() const { return m_result; }
    QLineEdit *edit() const { return m_edit; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    // Shows a refusal; a test may replace it.
    virtual void refuse(const QString &message);

private:
    std::function<QString(const QString &)> m_text;
    QLabel *m_tips;
    QLineEdit *m_edit;
    bool m_numeric = false;
    bool m_allowEmpty = false;
    QString m_result;
};

// TMK5824's input box: caption, tips, a default text and whether empty input is allowed;
// numeric mode off; the user-interface font of SYSTEM.CFG in `programFolder`. True with the
// trimmed text in `result` on OK; `result` is empty otherwise.
// With `typedOn` (the window where a typed key opened the box) the box takes every key the
// desktop still hands that window before the box has the keyboard, so that a name typed quickly
// keeps all its keys; that window takes no other input until the box closes.
bool ShowInputBox(std::function<QString(const QString &)> text, const QString &programFolder, const QString &caption,
                  const QString &tips, const QString &defaultText, bool allowEmpty, QString &result,
                  QWidget *parent = nullptr, QWidget *typedOn = nullptr);
// Itemdesk's input box: caption and prompt, an empty box, numeric mode on, empty refused.
bool ShowInputBoxPlu(std::function<QString(const QString &)> text, const QString &caption, const QString &prompt,
                     QString &result, QWidget *parent = nullptr);

} // namespace tmk
