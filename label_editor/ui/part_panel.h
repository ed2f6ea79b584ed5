#pragma once
// The part property panel at the right of the label area: shows the current part (its place
// in millimetres, columns, rows, font, alignment or symbology, barcode height, direction and
// style), applies what the user changes to the label, and holds the label's print-direction
// box and the QR settings button. The rules are those of part_properties.h; every message
// text is a language key looked up by the window.
#include "label_editor/label_document.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tagsmith {

class PartPanel : public QWidget {
    Q_OBJECT
public:
    PartPanel(LabelDocument &doc, const LabelEnv &env, QWidget *parent = nullptr);

    // Set by the window.
    std::function<QString(const char *key)> langStr;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &text)> showWarning;
    std::function<void()> labelChanged;   // repaint the label area (the panel set modified)
    std::function<void()> currentChanged; // the part list chose another part
    std::function<void(int index)> directionChosen; // the text tool's direction, either tab
    // After a choice in a box or a click in the font list the keys go to the label area
    // again (a box that kept the focus would take a typed "2" as the direction 270).
    std::function<void()> returnFocus;
    QChar decimalSeparator = u'.';

    // The part names shown in the list and messages (31, by part number).
    void setPartNames(const QStringList &names) { m_names = names; }
    // The QR settings dialog: the button works once a handler is given.
    void setQrSettingsHandler(std::function<void()> handler);
    // On the Background tab the part controls are off and the direction box chooses the
    // text tool's direction.
    void setBackgroundMode(bool on);
    // The style box is offered only when fonts are made by the editor (IsMakeFont).
    void setStyleBoxShown(bool shown);

    void FillPartsList();
    void RefreshPartPanel();
    // Header byte 502 into the print-direction box.
    void showPrintDirection();

    // The controls, by their names.
    QComboBox *PartsComboBox = nullptr;
    QLineEdit *LeftProp = nullptr;
    QLineEdit *TopProp = nullptr;
    QComboBox *BarCodeProp = nullptr;
    QComboBox *BarCodeDirection = nullptr;
    QComboBox *BarCodeFormat = nullptr;
    QLineEdit *WidthProp = nullptr;
    QComboBox *RowsProp = nullptr;
    QComboBox *CboxFontStyle = nullptr;
    QListWidget *FontProp = nullptr;
    QComboBox *CboxPrintDirect = nullptr;
    QPushButton *btn1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PartsComboBoxChange(int index);
    void positionExit(bool isX);
    void WidthPropExit();
    void RowsPropChange();
    void FontPropClick(int index);
    void BarCodeFormatChange(int index);
    void BarCodePropChange();
    void BarCodeDirectionChange(int index);
    void CboxFontStyleChange(int index);
    void CboxPrintDirectChange(int index);
    void changed();
    void chosen();
    void restoreFontRow();
    QString text(const char *key) const;

    LabelDocument &m_doc;
    const LabelEnv &m_env;
    QStringList m_names;
    bool m_refreshing = false;
    bool m_backgroundMode = false;
    int m_fontRow = -1;
    std::function<void()> m_qrHandler;
    QWidget *m_styleRow = nullptr;
};

} // namespace tagsmith
