#pragma once
// "Set parameter": how the program reaches a scale (serial bus or network, COM port, baud rate
// and the scale's address), kept in SYSTEM.CFG [Comm] Mode, Port, BaudRate and [Profile]
// Serial No. The label editor's variant edits the scale's network address [Ip] Host instead of
// the serial number. On OK the dialog gives the scale as one LinkTarget (target()), its address
// text read once by LinkTarget::fromAddressText.
#include "core/link_target.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;

namespace tmk {

class IniFile;

class TCommDlg : public QDialog {
    Q_OBJECT
public:
    enum class Variant {
        ScaleLink,  // an address that does not parse becomes 1234
        PluManager, // an address that does not parse keeps the dialog open
        LabelEditor // the box holds [Ip] Host, written as typed
    };
    static constexpr int UdpPort = 5001;

    TCommDlg(IniFile &cfg, Variant variant, QWidget *parent = nullptr);

    // Loads the settings, shows the dialog modally; true with the settings stored on OK.
    bool Execute(const QString &text);
    // Execute's first step: the settings into the controls; the box shows `text` when it is not
    // blank, else the stored address.
    void Prepare(const QString &text);

    // The results of the last confirmed Execute: the scale to open (mode by the Mode choice,
    // COM port, baud index, UDP port 5001, the number the scale answers to; the label editor's
    // target is its host text as typed with [Profile] Serial No) ...
    const LinkTarget &target() const { return m_target; }
    // ... and the same as the settings hold them.
    int Mode = 0;          // 0 serial bus, 1 network
    int Port = 2;          // 0 none, 1..4 COM1..COM4
    int BaudRate = 0;      // index 0..4: 9600 .. 115200
    quint32 SerialNo = 1234;
    QString SerialText;    // the box's text as typed
    QString Host;          // label editor: the network address

    QButtonGroup *modeGroup() const { return m_mode; }
    QButtonGroup *portGroup() const { return m_port; }
    QButtonGroup *baudGroup() const { return m_baud; }
    QLineEdit *addressEdit() const { return m_edit; }

public slots:
    void accept() override;

private:
    void modeChanged();

    IniFile &m_cfg;
    Variant m_variant;
    QButtonGroup *m_mode, *m_port, *m_baud;
    QGroupBox *m_portBox, *m_baudBox;
    QLineEdit *m_edit;
    LinkTarget m_target;
};

} // namespace tmk
