#pragma once
// The two small parameter dialogs of the flash tool: a font job's command and start parameter,
// and a data read's command, start address and length. They only hold the typed texts.
#include <QDialog>

class QLineEdit;

namespace romflash {

class TfrmFontPara : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFontPara(QWidget *parent = nullptr);
    QLineEdit *editCmd;
    QLineEdit *editPara;
};

class TfrmRWPara : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRWPara(QWidget *parent = nullptr);
    QLineEdit *editCmd;
    QLineEdit *editPara;
    QLineEdit *editLen;
};

} // namespace romflash
