/*
 * Builds the "Set parameter" dialog from three radio groups and an address box. Prepare fills them
 * from the settings file, and on OK accept turns the chosen mode, port, baud index and address
 * text into public fields, a LinkTarget and settings writes. Execute runs Prepare before the modal
 * loop, so the controls show the stored values when the dialog opens. In each group a button's id
 * is its index in the item list, and that index is what the settings file stores. The variant
 * decides whether the box holds a host or a scale address, and what happens when the typed address
 * cannot be used.
 */
#include "comm_dlg.h"

#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/scale_packing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

const QString kComm = QStringLiteral("Comm");
const QString kDefaultHost = QStringLiteral("192.168.0.100");

// Creates a titled box of radio buttons whose ids are their list indices and returns the new
// button group, owned by the box, through the reference parameter. The grid fills down each column
// before moving across: rows is the item count divided by the column count, rounded up. So 5 items
// in 1 column give 5 rows, and 2 items in 2 columns give 1 row.
QGroupBox *radioGroup(const QString &name, const QString &caption, const QStringList &items, int columns,
                      QButtonGroup *&group, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    auto *grid = new QGridLayout(box);
    group = new QButtonGroup(box);
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], box);
        b->setObjectName(name + QString::number(i));
        group->addButton(b, i);
        // Item i goes to row i % rows and column i / rows; with 2 items and 1 row, item 1 lands at
        // row 0, column 1.
        grid->addWidget(b, i % rows, i / rows);
    }
    return box;
}

// An id read from the settings that no button has, such as 7 for the port group, leaves the
// group's check state unchanged.
void check(QButtonGroup *g, int id)
{
    if (QAbstractButton *b = g->button(id))
        b->setChecked(true);
}

} // namespace

// Only lays out the controls: the mode group on top, port and baud side by side under it, then the
// address box and OK/Cancel. No setting is read here, so nothing is checked until Prepare runs.
TCommDlg::TCommDlg(IniFile &cfg, Variant variant, QWidget *parent) : QDialog(parent), m_cfg(cfg), m_variant(variant)
{
    setObjectName(QStringLiteral("CommDlg"));
    setWindowTitle(QStringLiteral("Set parameter"));
    auto *layout = new QVBoxLayout(this);
    auto *modeBox = radioGroup(QStringLiteral("ModeRG"), QStringLiteral("&Mode"),
                               {QStringLiteral("RS-232"), QStringLiteral("TCP/IP")}, 2, m_mode, this);
    m_portBox = radioGroup(QStringLiteral("PortRG"), QStringLiteral("&Port"),
                           {QStringLiteral("None"), QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                            QStringLiteral("COM4")},
                           1, m_port, this);
    m_baudBox = radioGroup(QStringLiteral("BaudRateRG"), QStringLiteral("&Baud rate"),
                           {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                            QStringLiteral("57600"), QStringLiteral("115200")},
                           1, m_baud, this);
    auto *snBox = new QGroupBox(QStringLiteral("Scale S/N"), this);
    snBox->setObjectName(QStringLiteral("GroupBox1"));
    m_edit = new QLineEdit(snBox);
    m_edit->setObjectName(QStringLiteral("SNEdit"));
    (new QVBoxLayout(snBox))->addWidget(m_edit);

    auto *row = new QHBoxLayout;
    row->addWidget(m_portBox);
    row->addWidget(m_baudBox);
    layout->addWidget(modeBox);
    layout->addLayout(row);
    layout->addWidget(snBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TCommDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TCommDlg::reject);
    // idToggled fires for the button turned off as well as for the one turned on. modeChanged only
    // reads the current checked id, so running it twice gives the same result.
    connect(m_mode, &QButtonGroup::idToggled, this, [this] { modeChanged(); });
}

void TCommDlg::modeChanged()
{
    // Id 1 is TCP/IP. Id 0 and no selection (-1) both count as serial, so the port and baud groups
    // stay enabled unless the network button is checked.
    const bool serial = m_mode->checkedId() != 1;
    m_portBox->setEnabled(serial);
    m_baudBox->setEnabled(serial);
}

void TCommDlg::Prepare(const QString &text)
{
    // Mode is kept in a local because below it also decides how the stored serial number is
    // formatted. The defaults are mode 0 (RS-232), port id 2 (COM2) and baud id 0 (9600).
    const int mode = m_cfg.readInteger(kComm, QStringLiteral("Mode"), 0);
    check(m_mode, mode);
    check(m_port, m_cfg.readInteger(kComm, QStringLiteral("Port"), 2));
    check(m_baud, m_cfg.readInteger(kComm, QStringLiteral("BaudRate"), 0));
    // check() may change nothing, for an already checked or unknown id, so no toggle signal is
    // certain; this call brings the enabled state in line with whatever is checked.
    modeChanged();
    // Whitespace-only caller text counts as blank and falls through to the stored value for the
    // variant.
    if (!rtl::trim(text).isEmpty())
        m_edit->setText(text);
    else if (m_variant == Variant::LabelEditor)
        m_edit->setText(m_cfg.readString(QStringLiteral("Ip"), QStringLiteral("Host"), kDefaultHost));
    else
        m_edit->setText(FormatScaleSN(quint32(m_cfg.readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 1234)),
                                      mode == 1));
}

// Returns true only when accept() reached QDialog::accept. A refused PLU-manager address returns
// early and keeps the modal loop running.
bool TCommDlg::Execute(const QString &text)
{
    Prepare(text);
    return exec() == QDialog::Accepted;
}

void TCommDlg::accept()
{
    // No checked mode button (-1) is treated as mode 0, serial.
    const int mode = std::max(0, m_mode->checkedId());
    const bool network = mode == 1;
    const QString text = m_edit->text();
    quint32 address = 0;
    if (m_variant != Variant::LabelEditor) {
        // The address text names a scale of the chosen kind, or it is refused (PLU manager) or
        // read as the default scale (scale-link program).
        const LinkTarget typed = LinkTarget::fromAddressText(text);
        // An address that parses but is of the other kind also fails this test. For example, a
        // network address typed while RS-232 is chosen is refused by the PLU manager and replaced
        // by kDefaultScaleAddress for the scale link.
        if (typed.usable() && typed.isNetwork() == network) {
            address = typed.serialNumber;
        } else if (m_variant == Variant::PluManager) {
            // Returning before QDialog::accept keeps the dialog open and leaves the public fields
            // and the settings as they were.
            QApplication::beep();
            m_edit->setFocus();
            return;
        } else {
            address = kDefaultScaleAddress;
        }
    }

    // The public fields are written only after validation, so a refused OK keeps the values of the
    // last accepted run.
    Mode = mode;
    Port = std::max(0, m_port->checkedId());
    BaudRate = std::max(0, m_baud->checkedId());
    SerialText = text;
    if (m_variant == Variant::LabelEditor) {
        Host = text;
        // The label editor connects with the number of [Profile] Serial No, which it does not edit.
        SerialNo = quint32(m_cfg.readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 1234));
    } else {
        SerialNo = address;
        // In network mode Host is produced by FormatScaleSN from the resolved number, not copied
        // from the box; in serial mode it is empty.
        Host = network ? FormatScaleSN(address, true) : QString();
    }
    // Both kinds of target then get the trimmed text, COM port id and baud index, so callers can
    // read these from either kind.
    m_target = network ? LinkTarget::network(Host, UdpPort, SerialNo) : LinkTarget::serial(Port, BaudRate, SerialNo);
    m_target.text = rtl::trim(text);
    m_target.comPort = Port;
    m_target.baudIndex = BaudRate;
    // The writes are grouped between beginUpdate and endUpdate. If endUpdate fails, the file's
    // last error is shown, but the dialog still closes as accepted with the fields already set.
    m_cfg.beginUpdate();
    m_cfg.writeInteger(kComm, QStringLiteral("Mode"), Mode);
    m_cfg.writeInteger(kComm, QStringLiteral("Port"), Port);
    m_cfg.writeInteger(kComm, QStringLiteral("BaudRate"), BaudRate);
    // The label editor stores the box text untrimmed as [Ip] Host. The other variants store the
    // resolved number, cast to a signed 32-bit integer.
    if (m_variant == Variant::LabelEditor)
        m_cfg.writeString(QStringLiteral("Ip"), QStringLiteral("Host"), text);
    else
        m_cfg.writeInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), qint32(address));
    if (!m_cfg.endUpdate())
        QMessageBox::critical(this, windowTitle(), m_cfg.lastError());
    QDialog::accept();
}

} // namespace tmk
