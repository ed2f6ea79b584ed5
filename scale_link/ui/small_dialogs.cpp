/*
 * Implements a probe for writable folders and two small dialogs. TConnectDlg fills its edit from
 * [Comm] Mode and [Profile] Serial No in Prepare; on OK it parses the text into a LinkTarget and
 * writes both keys in one update. TSelWorkDirDlg shows a folder tree, a file list for the chosen
 * filter and a label with the current folder. A change in the tree goes through setCurrentFolder,
 * which refills the list, and OK accepts only a folder where a file can be created. Both Execute
 * methods call Prepare and then exec.
 */
#include "small_dialogs.h"

#include "core/base/ini_file.h"
#include "core/link_target.h"
#include "core/scale_packing.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTreeView>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// The buttons get fixed object names so they can be looked up. They are wired to the dialog's
// accept and reject, which the dialogs override, so OK goes through their checks.
QDialogButtonBox *okCancel(QDialog *d)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return buttons;
}

} // namespace

// True when a file can be created in the folder (the permission bits alone do not tell, e.g.
// on a read-only mount).
bool canCreateFilesIn(const QString &dir)
{
    // A missing path or a non-folder fails before any file is created.
    if (!QFileInfo(dir).isDir())
        return false;
    // QTemporaryFile replaces the XXXXXX with a unique name, and open() really creates the file.
    // The file is removed when `probe` is destroyed.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("wdprobe_XXXXXX")));
    return probe.open();
}

// --- TConnectDlg ------------------------------------------------------------------------------

TConnectDlg::TConnectDlg(tmk::IniFile &systemCfg, QWidget *parent) : QDialog(parent), m_cfg(systemCfg)
{
    setObjectName(QStringLiteral("ConnectDlg"));
    setWindowTitle(QStringLiteral("Connect to..."));
    auto *label = new QLabel(QStringLiteral("Serial No.:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->setMaxLength(15);
    m_edit->setMinimumWidth(160);
    label->setBuddy(m_edit);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(okCancel(this));
}

void TConnectDlg::Prepare()
{
    // When a key is missing, Mode falls back to 0 and the serial number to kDefaultScaleAddress.
    Mode = m_cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), 0);
    // The number is stored as a signed int, and this cast matches the qint32 cast in accept(), so
    // large values survive the round trip. For example, 3000000000 is written as -1294967296 and
    // read back as 3000000000.
    SerialNo = quint32(m_cfg.readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"),
                                         int(tmk::kDefaultScaleAddress)));
    // Mode 1 selects the dotted form of the address.
    m_edit->setText(tmk::FormatScaleSN(SerialNo, Mode == 1));
    // The text is selected so that typing replaces it.
    m_edit->selectAll();
    m_edit->setFocus();
}

bool TConnectDlg::Execute()
{
    Prepare();
    return exec() == QDialog::Accepted;
}

void TConnectDlg::accept()
{
    const tmk::LinkTarget target = tmk::LinkTarget::fromAddressText(m_edit->text());
    // On unusable text the dialog stays open, and Mode, SerialNo and SYSTEM.CFG are left
    // unchanged.
    if (!target.usable()) {
        QApplication::beep();
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    Mode = target.isNetwork() ? 1 : 0;
    SerialNo = target.serialNumber;
    // The two keys are written in one update. If it fails, the error is shown, but Mode and
    // SerialNo already hold the new address and the dialog still closes with OK.
    m_cfg.beginUpdate();
    m_cfg.writeInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), qint32(SerialNo));
    m_cfg.writeInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), Mode);
    if (!m_cfg.endUpdate())
        QMessageBox::critical(this, windowTitle(), m_cfg.lastError());
    QDialog::accept();
}

// --- TSelWorkDirDlg ---------------------------------------------------------------------------

TSelWorkDirDlg::TSelWorkDirDlg(const QString &programDir, QWidget *parent) : QDialog(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("SelWorkDirDlg"));
    setWindowTitle(QStringLiteral("Select work directory"));
    resize(520, 380);
    // The default refusal is a warning box; callers may replace it.
    showMessage = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };

    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("DirLabel"));
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_model = new QFileSystemModel(this);
    // The tree lists only folders and drives, without "." and ".."; the files come from QDir in
    // fillFiles.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QDir::rootPath());
    m_dirs = new QTreeView(this);
    m_dirs->setObjectName(QStringLiteral("DirectoryListBox1"));
    m_dirs->setModel(m_model);
    // Every column but the name is hidden.
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_dirs->hideColumn(c);
    m_dirs->header()->hide();
    m_files = new QListWidget(this);
    m_files->setObjectName(QStringLiteral("FileListBox1"));
    m_files->setSelectionMode(QAbstractItemView::NoSelection);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("FilterComboBox1"));
    m_filter->addItem(QStringLiteral("All files (*.*)"), QStringLiteral("*"));
    m_filter->addItem(QStringLiteral("Text files (*.txt;*.txp;*.txu)"), QStringLiteral("*.txt *.txp *.txu"));
    m_filter->addItem(QStringLiteral("Link files (*.cvx)"), QStringLiteral("*.cvx"));

    // When the tree's current item changes, the current folder and the file list follow it.
    connect(m_dirs->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &i) { setCurrentFolder(m_model->filePath(i)); });
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] { fillFiles(); });

    auto *grid = new QGridLayout;
    grid->addWidget(m_pathLabel, 0, 0, 1, 2);
    grid->addWidget(m_dirs, 1, 0);
    grid->addWidget(m_files, 1, 1);
    grid->addWidget(m_filter, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addWidget(okCancel(this));
}

void TSelWorkDirDlg::setCurrentFolder(const QString &path)
{
    m_current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    m_pathLabel->setText(QDir::toNativeSeparators(m_current));
    const QModelIndex i = m_model->index(m_current);
    // The index is set only when it differs, so the currentChanged handler calling back here does
    // not loop. A path the model has no index for still updates the label and the file list.
    if (i.isValid() && m_dirs->currentIndex() != i) {
        m_dirs->setCurrentIndex(i);
        m_dirs->scrollTo(i);
    }
    fillFiles();
}

void TSelWorkDirDlg::fillFiles()
{
    m_files->clear();
    if (m_current.isEmpty())
        return;
    // The item data holds patterns separated by spaces, so "*.txt *.txp *.txu" becomes three name
    // filters.
    const QStringList patterns = m_filter->currentData().toString().split(u' ', Qt::SkipEmptyParts);
    QDir dir(m_current);
    dir.setNameFilters(patterns);
    // Only files are listed, sorted by name without regard to case.
    m_files->addItems(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void TSelWorkDirDlg::Prepare()
{
    // Directory is used only when it is set and names an existing folder; otherwise the program
    // folder is used.
    setCurrentFolder(!Directory.isEmpty() && QFileInfo(Directory).isDir() ? Directory : m_programDir);
}

bool TSelWorkDirDlg::Execute()
{
    Prepare();
    return exec() == QDialog::Accepted;
}

void TSelWorkDirDlg::accept()
{
    // When the folder is refused, Directory keeps its old value and the dialog stays open.
    if (!canCreateFilesIn(m_current)) {
        showMessage(QStringLiteral("The folder %1 cannot be written to. Choose a folder where this user may "
                                   "create files.")
                        .arg(QDir::toNativeSeparators(m_current)));
        return;
    }
    Directory = m_current;
    QDialog::accept();
}

} // namespace tmk5824
