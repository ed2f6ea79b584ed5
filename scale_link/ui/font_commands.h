#pragma once
// The main window's commands around the fresh-food character list: "Print LFZK..." (to a
// printer or a PDF file through the print dialog), "View LFZK code..." (the codes of typed
// characters in NONAME.TXT), Ctrl+Alt+L (the code table LFZK.TXT in the work folder), and the
// extra-character editor TOFontFrm (OtherFnt.txt) that the Download data dialog opens.
#include <QDialog>
#include <QFont>
#include <QList>
#include <functional>

class QListWidget;
class QLineEdit;
class QPagedPaintDevice;

namespace tmk5824 {

class TCorvexForm;

// Registers PrintLFZK1, ViewLFZKcode1 and WriteLfzkCodeTable.
void installFontCommands(TCorvexForm &form);

// Lays the codes out on the pages of the device with the font: 15 mm margins, columns of six
// times one and a half average characters, entries row by row, left to right, page by page;
// each the character and its code. Returns the number of pages.
int PrintLfzkCodes(QPagedPaintDevice &device, const QFont &font, const QList<quint16> &codes, bool fullCode);

// The extra-character editor: one character a line of OtherFnt.txt in the program folder.
class TOFontFrm : public QDialog {
    Q_OBJECT
public:
    explicit TOFontFrm(QString programDir, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QLineEdit *edit() const { return m_edit; }
    // "添加": the trimmed text when it is one character and not listed yet.
    void addCharacter();
    // "删除": the selected line.
    void removeSelected();
    // "保存": OtherFnt.txt (replaced) when the list holds a line; false when it cannot be written,
    // which `message` says with the file and the system's reason.
    bool save();
    // A failure the user must see (a warning box unless a caller sets its own).
    std::function<void(const QString &)> message;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    QString m_programDir;
    QListWidget *m_list;
    QLineEdit *m_edit;
};

} // namespace tmk5824
