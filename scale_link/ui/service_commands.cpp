/*
 * Implements the main window's service commands and its Service menu. A ServiceCommands object
 * parented to the window keeps the values reused between uses. Small dialogs collect each
 * command's input; askScale then asks for the target scale's address. oneScale takes the transfer
 * lock and shows the progress form around a ServiceRuns call. Commands that work through the whole
 * grid only check isBusy before handing the lock to their runs, while cycle test holds the lock
 * itself until its window closes. installServiceCommands registers each command name and the
 * online timer handler, and adds a menu whose items go through userCommand.
 */
#include "service_commands.h"
#include "core/ui/translate_form.h"

#include "core/base/rtl.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/serial_port_map.h"
#include "core/startup.h"
#include "core/ui/own_controls.h"
#include "core/ui/progress_form.h"
#include "core/ui/ui_routines.h"
#include "scale_link/online_probe.h"
#include "scale_link/service_runs.h"
#include "scale_link/reverse_test.h"
#include "scale_link/scale_tests.h"
#include "scale_link/self_test_runs.h"
#include "scale_link/temperature_tables.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/online_test_dlg.h"
#include "scale_link/ui/small_dialogs.h"
#include "scale_link/ui/status_form.h"

#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSpinBox>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QStatusBar>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// "Base addr(hex):", "Package count::" and the memory: the range of the memory functions.
class TDataDlg : public QDialog {
public:
    explicit TDataDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("DataDlg"));
        auto *form = new QFormLayout;
        m_base = new QLineEdit(QStringLiteral("0"), this);
        m_base->setObjectName(QStringLiteral("BaseEdit"));
        // The base accepts only hex digits, and empty text too; the count is left free here, and
        // parseMemoryRange decides both.
        m_base->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), m_base));
        m_count = new QLineEdit(QStringLiteral("8"), this);
        m_count->setObjectName(QStringLiteral("CountEdit"));
        form->addRow(QStringLiteral("Base addr(hex):"), m_base);
        form->addRow(QStringLiteral("Package count::"), m_count);
        auto *kinds = new QHBoxLayout;
        m_kinds = new QButtonGroup(this);
        int id = 0;
        // Button ids 0, 1, 2 are cast to MemoryKind in Execute, so this order must match that
        // enum.
        for (const char *name : {"ROM", "RAM", "EEPROM"}) {
            auto *b = new QRadioButton(QString::fromLatin1(name), this);
            m_kinds->addButton(b, id++);
            kinds->addWidget(b);
        }
        // ROM is checked from the start, and radio buttons in a group stay exclusive, so checkedId
        // is always one of the three ids.
        m_kinds->button(0)->setChecked(true);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *top = new QVBoxLayout(this);
        top->addLayout(form);
        top->addLayout(kinds);
        top->addWidget(buttons);
    }

    // The range on OK with numbers that can be read; a number that cannot be read beeps.
    std::optional<MemoryRange> Execute(const QString &caption)
    {
        setWindowTitle(caption);
        if (exec() != QDialog::Accepted)
            return std::nullopt;
        const auto r = parseMemoryRange(m_base->text(), m_count->text(), MemoryKind(m_kinds->checkedId()));
        // An OK with numbers that cannot be read gives no range; callers stop exactly as on
        // Cancel.
        if (!r)
            QApplication::beep();
        return r;
    }

private:
    QLineEdit *m_base;
    QLineEdit *m_count;
    QButtonGroup *m_kinds;
};

// "Sample points...": the three calibration temperatures and the block of the counters.
class TCounterDlg : public QDialog {
public:
    explicit TCounterDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("CounterDlg"));
        setWindowTitle(QStringLiteral("Sample points..."));
        auto *form = new QFormLayout;
        // An optional minus and up to three digits, so a maximum length of 4 allows "-999".
        const QRegularExpression typed(QStringLiteral("-?[0-9]{0,3}"));
        for (int i = 0; i < 3; ++i) {
            m_edits[i] = new QLineEdit(this);
            m_edits[i]->setObjectName(QStringLiteral("TempEdit%1").arg(i));
            m_edits[i]->setMaxLength(4);
            m_edits[i]->setValidator(new QRegularExpressionValidator(typed, m_edits[i]));
            form->addRow(QStringLiteral("Temperature%1:").arg(i), m_edits[i]);
        }
        auto *bases = new QHBoxLayout;
        m_fe = new QRadioButton(QStringLiteral("$FE"), this);
        m_fe->setChecked(true);
        bases->addWidget(m_fe);
        bases->addWidget(new QRadioButton(QStringLiteral("$BF"), this));
        form->addRow(QStringLiteral("Base Addr"), bases);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // OK goes through tryAccept, so the dialog stays open on bad input.
        connect(buttons, &QDialogButtonBox::accepted, this, &TCounterDlg::tryAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *top = new QVBoxLayout(this);
        top->addLayout(form);
        top->addWidget(buttons);
    }

    bool Execute(CounterPoints &points, quint16 &base)
    {
        // The fields start from the points passed in; ServiceCommands passes the ones it kept from
        // the last use.
        m_edits[0]->setText(QString::number(points.t0));
        m_edits[1]->setText(QString::number(points.t1));
        m_edits[2]->setText(QString::number(points.t2));
        if (exec() != QDialog::Accepted)
            return false;
        points = m_points;
        // $FE is the default choice.
        base = m_fe->isChecked() ? kCounterBaseFE : kCounterBaseBF;
        return true;
    }

private:
    void tryAccept()
    {
        bool ok[3] = {};
        // An empty field fails toInt, so it counts as invalid like text that is not a number.
        m_points = {m_edits[0]->text().toInt(&ok[0]), m_edits[1]->text().toInt(&ok[1]), m_edits[2]->text().toInt(&ok[2])};
        if (!ok[0] || !ok[1] || !ok[2] || !validCounterPoints(m_points)) {
            QApplication::beep();
            tmk::ShowMessageDlg(QStringLiteral("Invalid data!"), tmk::MsgDlgType::Error, tmk::mbOK, 0, this);
            // Focus goes back to the first field, whichever field was wrong.
            m_edits[0]->setFocus();
            return;
        }
        accept();
    }

    QLineEdit *m_edits[3];
    QRadioButton *m_fe;
    CounterPoints m_points;
};

// "Temperature adjustment": a correction value per temperature -10..50; the typed points fill
// the whole table.
class TTemperDlg : public QDialog {
public:
    explicit TTemperDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("TemperDlg"));
        setWindowTitle(QStringLiteral("Temperature adjustment"));
        m_grid = new QTableWidget(kAdjustCount, 2, this);
        m_grid->setObjectName(QStringLiteral("TemperGrid"));
        m_grid->setHorizontalHeaderLabels({QStringLiteral("Temperature"), QStringLiteral("C.V.")});
        for (int row = 0; row < kAdjustCount; ++row) {
            // Row r shows temperature r + kAdjustLow.
            auto *t = new QTableWidgetItem(QString::number(row + kAdjustLow));
            // The temperature column is enabled but not editable; only the C.V. column takes
            // input.
            t->setFlags(Qt::ItemIsEnabled);
            t->setBackground(Qt::yellow);
            m_grid->setItem(row, 0, t);
        }
        m_status = new QStatusBar(this);
        connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int, int column) {
            // The range hint appears only while a C.V. cell is current.
            m_status->showMessage(column == 1 ? QStringLiteral("Ranging between -63 and 63.") : QString());
        });
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        QPushButton *clear = buttons->addButton(QStringLiteral("Cl&ear"), QDialogButtonBox::ResetRole);
        // Clear replaces every C.V. cell with an empty item.
        connect(clear, &QPushButton::clicked, this, [this] { clearValues(); });
        connect(buttons, &QDialogButtonBox::accepted, this, &TTemperDlg::tryAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *top = new QVBoxLayout(this);
        top->addWidget(m_grid);
        top->addWidget(buttons);
        top->addWidget(m_status);
        // Both titles whole and a good part of the 61 temperatures at once, not six rows.
        m_grid->resizeColumnsToContents();
        // Room for the header plus 16 rows.
        m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height()
                                 + 16 * m_grid->verticalHeader()->defaultSectionSize());
        // The width adds the row header, the temperature column, at least 80 pixels for C.V., both
        // frames, a vertical scroll bar and 4 pixels to spare.
        m_grid->setMinimumWidth(m_grid->verticalHeader()->sizeHint().width() + m_grid->columnWidth(0)
                                + std::max(m_grid->columnWidth(1), 80) + 2 * m_grid->frameWidth()
                                + m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    }

    std::optional<AdjustResult> Execute()
    {
        // Each opening starts with an empty table; values typed before are not kept.
        clearValues();
        if (exec() != QDialog::Accepted)
            return std::nullopt;
        return m_result;
    }

private:
    void clearValues()
    {
        for (int row = 0; row < kAdjustCount; ++row)
            m_grid->setItem(row, 1, new QTableWidgetItem);
    }
    void tryAccept()
    {
        QStringList texts;
        for (int row = 0; row < kAdjustCount; ++row)
            texts << (m_grid->item(row, 1) ? m_grid->item(row, 1)->text() : QString());
        const AdjustEntry e = ReadAdjustValues(texts);
        if (e.badRow >= 0) {
            // The first bad row's C.V. cell is made current, so the user sees which value to
            // correct.
            m_grid->setCurrentCell(e.badRow, 1);
            tmk::ShowMessageDlg(QStringLiteral("Invalid data!"), tmk::MsgDlgType::Error, tmk::mbOK, 0, this);
            return;
        }
        // Too few points, or a table that FillAdjustTable cannot fill, both end in the same "No
        // enough data!" message and keep the dialog open.
        m_result = e.tooFew ? std::nullopt : FillAdjustTable(e.points);
        if (!m_result) {
            tmk::ShowMessageDlg(QStringLiteral("No enough data!"), tmk::MsgDlgType::Error, tmk::mbOK, 0, this);
            return;
        }
        accept();
    }

    QTableWidget *m_grid;
    QStatusBar *m_status;
    std::optional<AdjustResult> m_result;
};

// "Detect port": looks for the scale with the typed serial number on COM1..COM4 with a
// transport of its own.
class TDetectPortDlg : public QDialog {
public:
    // The dialog builds its own transport from the program folder, so detection leaves the
    // window's transport alone.
    TDetectPortDlg(TCorvexForm &form) : QDialog(&form), m_form(form), m_comm(form.programDir())
    {
        setObjectName(QStringLiteral("DetectPortDlg"));
        setWindowTitle(QStringLiteral("Detect port"));
        auto *grid = new QFormLayout;
        m_serial = new QLineEdit(this);
        m_serial->setObjectName(QStringLiteral("SerialEdit"));
        // Named parts: the language file's [DetectPortDlg] section translates them.
        auto *serialLabel = new QLabel(QStringLiteral("Label scale S/N:"), this);
        serialLabel->setObjectName(QStringLiteral("lblSerialNo"));
        grid->addRow(serialLabel, m_serial);
        for (int i = 0; i < 4; ++i) {
            m_results[i] = new QLineEdit(this);
            m_results[i]->setReadOnly(true);
            m_results[i]->setObjectName(QStringLiteral("ComEdit%1").arg(i + 1));
            grid->addRow(QStringLiteral("COM%1 :").arg(i + 1), m_results[i]);
        }
        auto *buttons = new QDialogButtonBox(this);
        m_detect = buttons->addButton(QStringLiteral("&Detect"), QDialogButtonBox::ActionRole);
        m_detect->setObjectName(QStringLiteral("DetectBtn"));
        QPushButton *close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("CloseBtn"));
        // Done after the object names are set and before the buttons are connected, so the named
        // labels and buttons get their translated texts.
        tmk::TranslateForm(this, form.startup().language());
        connect(m_detect, &QPushButton::clicked, this, [this] { detect(); });
        connect(close, &QPushButton::clicked, this, [this] {
            // The flag lets DetectPort stop through its closed callback, and Abort ends a transfer
            // in progress.
            m_closed = true;
            m_comm.Abort();
            reject();
        });
        auto *top = new QVBoxLayout(this);
        top->addLayout(grid);
        top->addWidget(buttons);
    }

    void Execute()
    {
        tmk::IniFile &cfg = m_form.startup().systemCfg();
        // The serial number is read from SYSTEM.CFG [Profile] Serial No, with 77343338 as the
        // default when the key is absent, and passed through DetectSerialNo before it is shown.
        m_serial->setText(QString::number(DetectSerialNo(cfg.readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 77343338))));
        for (QLineEdit *e : m_results)
            e->clear();
        m_detect->setEnabled(true);
        // Reset on each opening, because a Close in an earlier opening set it.
        m_closed = false;
        exec();
    }

private:
    QString LangStr(const char *key, const char *fallback) const
    {
        const QString id = QLatin1String(key);
        const QString t = m_form.startup().language().LangStr(id);
        // When the language file gives the key back, it has no translation, and the built-in
        // fallback text is used.
        return t == id ? QString::fromUtf8(fallback) : t;
    }

    void detect()
    {
        const quint32 serial = DetectSerialFromText(m_serial->text());
        // Disabled while detection runs, so a second detection cannot start on top of it.
        m_detect->setEnabled(false);
        for (QLineEdit *e : m_results)
            e->clear();
        // The port map and the retry delay are read again for each detection, so changes made in
        // the meantime take effect.
        m_comm.setPortMap(tmk::SerialPortMap::fromSettings(m_form.startup().systemCfg()));
        m_comm.setRetryInterval(m_form.startup().values().retryDelay);
        PortDetection d;
        d.comm = &m_comm;
        d.serial = serial;
        d.closed = [this] { return m_closed; };
        d.show = [this](int port, PortState s) {
            // Ports 1..4 go to the result fields 0..3.
            QLineEdit *e = m_results[port - 1];
            switch (s) {
            case PortState::Testing: e->setText(m_form.LangStr(QStringLiteral("sTest")) + QStringLiteral("...")); break;
            case PortState::Found: e->setText(m_form.LangStr(QStringLiteral("sScaleFound"))); break;
            case PortState::NotFound: e->setText(m_form.LangStr(QStringLiteral("sNoScaleFound"))); break;
            }
        };
        const int port = DetectPort(d);
        // The port is saved only when a scale was found, the dialog was not closed meanwhile, and
        // the user answers Yes. It goes both into the window settings and into SYSTEM.CFG [Comm]
        // Port.
        if (port > 0 && !m_closed
            && tmk::ShowMessageDlg(LangStr("sScaleFoundSaveYn", "found scale,Do you want to Save?"),
                                   tmk::MsgDlgType::Confirmation, tmk::mbYes | tmk::mbNo, 0, this)
                   == tmk::mrYes) {
            m_form.settings().commPort = port;
            m_form.startup().systemCfg().writeInteger(QStringLiteral("Comm"), QStringLiteral("Port"), port);
        }
        m_detect->setEnabled(true);
    }

    TCorvexForm &m_form;
    tmk::TScaleBusComm m_comm;
    QLineEdit *m_serial;
    QLineEdit *m_results[4];
    QPushButton *m_detect;
    bool m_closed = false;
};

// "巡检参数": the patrol's check delay, its interval and the flash chips it checks.
class TSelfTestSettingDlg : public QDialog {
public:
    explicit TSelfTestSettingDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("SelfTestSettingDlg"));
        setWindowTitle(QStringLiteral("巡检参数"));
        auto *form = new QFormLayout;
        m_check = new QSpinBox(this);
        // The spin boxes clamp loaded values to 2..60 and 1..60 minutes.
        m_check->setRange(2, 60);
        m_patrol = new QSpinBox(this);
        m_patrol->setRange(1, 60);
        form->addRow(QStringLiteral("检查间隔:"), m_check);
        form->addRow(QStringLiteral("巡检间隔:"), m_patrol);
        m_rom1 = new QCheckBox(QStringLiteral("巡检 Flash Rom 1"), this);
        m_rom2 = new QCheckBox(QStringLiteral("巡检 Flash Rom 2"), this);
        form->addRow(m_rom1);
        form->addRow(m_rom2);
        auto *buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("确定[&O]"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("取消[&C]"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *top = new QVBoxLayout(this);
        top->addLayout(form);
        top->addWidget(buttons);
    }

    bool Execute(SelfTestSettings &s)
    {
        m_check->setValue(s.checkDelayMinutes);
        m_patrol->setValue(s.patrolMinutes);
        m_rom1->setChecked(s.flashRom1);
        m_rom2->setChecked(s.flashRom2);
        if (exec() != QDialog::Accepted)
            return false;
        // The fields are filled in the order checkDelayMinutes, patrolMinutes, flashRom1,
        // flashRom2, matching the reads above; the settings change only on OK.
        s = {m_check->value(), m_patrol->value(), m_rom1->isChecked(), m_rom2->isChecked()};
        return true;
    }

private:
    QSpinBox *m_check, *m_patrol;
    QCheckBox *m_rom1, *m_rom2;
};

class ServiceCommands : public QObject {
public:
    explicit ServiceCommands(TCorvexForm &form)
        : QObject(&form), m_form(form),
          m_probe(form.scaleGrid(), [&form](const QString &text) { form.statusLine()->setText(text); }, this)
    {
    }

    void uploadSecurityLog()
    {
        // Only checks the lock; ServiceRuns gets the transfer control in its environment and goes
        // through the grid itself.
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        ServiceRuns runs(env());
        runs.UploadSecurityLog(m_form.scaleGrid());
    }

    void uploadProgram()
    {
        QString scale;
        if (!askScale(scale))
            return;
        const QString file = m_form.hooks().askFile(QStringLiteral("Binary files (*.bin);;All files (*)"),
                                                    QStringLiteral("bin"), true);
        if (file.isEmpty())
            return;
        // The default count is 248. The trimmed text must be a whole number from 1 to 0x10000
        // (65536); for example, " 300 " gives 300, while "0" or "abc" beeps and sends nothing.
        QString countText = QStringLiteral("248");
        if (!m_form.hooks().askText(QStringLiteral("Input Box"), QStringLiteral("How many Packages?"), countText))
            return;
        bool ok = false;
        const int count = countText.trimmed().toInt(&ok);
        if (!ok || count < 1 || count > 0x10000) {
            QApplication::beep();
            return;
        }
        // Only this command shows a message after success.
        oneScale([&](ServiceRuns &runs) { return runs.UploadProgram(scale, file, count); },
                 QStringLiteral("Communicate OK!"));
    }

    void uploadRange()
    {
        QString scale;
        if (!askScale(scale))
            return;
        TDataDlg dlg(&m_form);
        const auto range = dlg.Execute(QStringLiteral("Upload data range"));
        if (!range)
            return;
        // A successful upload opens the temporary log in the viewer.
        if (oneScale([&](ServiceRuns &runs) { return runs.UploadDataRange(scale, *range); }, QString()))
            m_form.openInViewer(ServiceRuns::tempLogPath(m_form.programDir()));
    }

    void clearRange()
    {
        QString scale;
        if (!askScale(scale))
            return;
        TDataDlg dlg(&m_form);
        const auto range = dlg.Execute(QStringLiteral("Clear data range"));
        if (!range)
            return;
        const QString problem = clearRangeProblem(*range);
        // A range that clearRangeProblem rejects gets only a warning; nothing is sent to the
        // scale.
        if (!problem.isEmpty()) {
            m_form.hooks().message(QMessageBox::Warning, problem);
            return;
        }
        oneScale([&](ServiceRuns &runs) { return runs.ClearDataRange(scale, *range); }, QString());
    }

    void counterTemperatureTable()
    {
        TCounterDlg dlg(&m_form);
        // Only a starting value; the dialog sets the base the user chose.
        quint16 base = kCounterBaseFE;
        CounterPoints points = m_points;
        if (!dlg.Execute(points, base))
            return;
        // The points are kept as soon as the dialog is confirmed, even if the scale dialog is then
        // cancelled.
        m_points = points;
        QString scale;
        if (!askScale(scale))
            return;
        if (oneScale([&](ServiceRuns &runs) { return MakeCounterTempTable(runs.env(), scale, points, base); }, QString()))
            m_form.openInViewer(ServiceRuns::tempLogPath(m_form.programDir()));
    }

    void temperatureAdjust()
    {
        TTemperDlg dlg(&m_form);
        // The table is asked for before the scale, so the user can cancel before any scale is
        // chosen.
        const std::optional<AdjustResult> adjust = dlg.Execute();
        if (!adjust)
            return;
        QString scale;
        if (!askScale(scale))
            return;
        if (oneScale([&](ServiceRuns &runs) { return AdjustTemperature(runs.env(), scale, *adjust); }, QString()))
            m_form.openInViewer(ServiceRuns::tempLogPath(m_form.programDir()));
    }

    void selfTest()
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        TSelfTestSettingDlg dlg(&m_form);
        // On OK the dialog writes into m_selfTest, so the next opening shows these settings.
        if (!dlg.Execute(m_selfTest))
            return;
        SelfTestRuns runs(env(), m_selfTest);
        // The error file opens in the viewer only when RunSelfTest returns true.
        if (runs.RunSelfTest(m_form.scaleGrid()))
            m_form.openInViewer(SelfTestRuns::errPath(m_form.programDir()));
    }

    void networkTest()
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        ServiceRuns::Env e = env();
        // The report path is derived from the current link file and the process's current folder.
        const QString path = TestReportPath(m_form.currentLinkFile(), QDir::currentPath());
        QString error;
        const std::optional<QString> written = NetworkTest(e, m_form.scaleGrid(), path, &error);
        // No result means the test did not run; a warning is shown only when an error text came
        // with it.
        if (!written) {
            if (!error.isEmpty())
                m_form.hooks().message(QMessageBox::Warning, error);
            return;
        }
        // An empty path means the test ran but its report could not be written; error then holds
        // the reason.
        if (written->isEmpty())
            m_form.hooks().message(QMessageBox::Warning, QStringLiteral("The test report cannot be written: %1").arg(error));
        else
            m_form.openInViewer(*written);
    }

    // "Reverse test": the program's own serial port echoes a test device until Cancel.
    void reverseTest()
    {
        QDialog dlg(&m_form);
        dlg.setObjectName(QStringLiteral("ReverseTestDlg"));
        dlg.setWindowTitle(QStringLiteral("Reverse test"));
        // The label starts with the echo's initial status; the echo's callback updates it later.
        auto *label = new QLabel(ReverseEcho::initialStatus(), &dlg);
        label->setObjectName(QStringLiteral("StatusLabel"));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dlg);
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BitBtn1"));
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        auto *top = new QVBoxLayout(&dlg);
        top->addWidget(label);
        top->addWidget(buttons);
        const tmk::LanguageFile &lang = m_form.startup().language();
        tmk::TranslateForm(&dlg, lang);
        ReverseEcho::Texts texts;
        const auto text = [&lang](const QString &id, const QString &fallback) {
            const QString t = lang.LangStr(id);
            return t == id ? fallback : t;
        };
        // The built-in texts stay when the language file has no translation for them.
        texts.receiving = text(QStringLiteral("RevAndSenddata"), texts.receiving);
        texts.waiting = text(QStringLiteral("Waiting"), texts.waiting);
        ReverseEcho echo(texts, [label](const QString &t) { label->setText(t); }, [] { QApplication::beep(); });
        const QString port = QStringLiteral("COM%1").arg(m_form.settings().commPort);
        // The window's COM number is mapped through the port map of SYSTEM.CFG to the device path
        // that is opened.
        const QString device = tmk::SerialPortMap::fromSettings(m_form.startup().systemCfg()).devicePath(port);
        QString error;
        if (!echo.open(device, &error)) {
            // "COM1 (/dev/ttyS0) could not be opened: <the system's reason>", in the program's language.
            QString pattern = lang.LangStr(QStringLiteral("sFileNotOpened"));
            if (pattern == QLatin1String("sFileNotOpened"))
                pattern = QStringLiteral("%s could not be opened: %s");
            m_form.hooks().message(QMessageBox::Warning,
                                   tmk::rtl::format(pattern, {QStringLiteral("%1 (%2)").arg(port, device), error}));
            return;
        }
        // The echo keeps its port open while the modal dialog is shown, and closes it after
        // Cancel.
        dlg.exec();
        echo.close();
    }

    // "Line status": the timed tasks of the scales of the link file, in a window of its own.
    void showLineStatus()
    {
        // The list is found by its object name, so the window is built on the first call and
        // reused afterwards.
        auto *w = m_form.findChild<QTreeWidget *>(QStringLiteral("ALinestatusList"));
        QWidget *frame = w ? w->window() : nullptr;
        if (!w) {
            frame = new QWidget(&m_form, Qt::Window);
            frame->setObjectName(QStringLiteral("ALinestatusfrm"));
            frame->setWindowTitle(QStringLiteral("Line status"));
            w = new QTreeWidget(frame);
            w->setObjectName(QStringLiteral("ALinestatusList"));
            w->setRootIsDecorated(false);
            w->setSelectionBehavior(QAbstractItemView::SelectRows);
            w->setEditTriggers(QAbstractItemView::NoEditTriggers);
            w->setHeaderLabels({QStringLiteral("Ip Address"), QStringLiteral("PLU"), QStringLiteral("Last time status"),
                                QStringLiteral("PLU update"), QStringLiteral("Last time status"), QStringLiteral("hotkey"),
                                QStringLiteral("Last time status")});
            w->setProperty("columnNames", QStringList{QStringLiteral("colAddress"), QStringLiteral("colPlu"),
                                                      QStringLiteral("colPluState"), QStringLiteral("colUpdate"),
                                                      QStringLiteral("colUpdateState"), QStringLiteral("colHotkey"),
                                                      QStringLiteral("colHotkeyState")});
            // Seven columns, each 110 pixels wide to start with.
            for (int c = 0; c < 7; ++c)
                w->setColumnWidth(c, 110);
            auto *layout = new QVBoxLayout(frame);
            layout->addWidget(w);
            // The task states' texts, hidden labels that the language file translates.
            const LineStatusTexts english;
            for (const auto &[name, text] : {std::pair{"lblComplete", english.complete}, std::pair{"lblFail", english.fail},
                                             std::pair{"lblConnectionFail", english.connectionFail}}) {
                auto *label = new QLabel(text, frame);
                label->setObjectName(QLatin1String(name));
                label->hide();
                layout->addWidget(label);
            }
            // Translates the headers and the hidden labels; the states below are read back from
            // those labels.
            tmk::TranslateForm(frame, m_form.startup().language());
            // Wide enough for its seven columns (within the screen), not the size of an empty window.
            const QMargins m = layout->contentsMargins();
            // Header length plus the list's frames, a scroll bar and the layout margins, with a
            // height of at least 320 pixels.
            frame->resize(w->header()->length() + 2 * w->frameWidth() + w->verticalScrollBar()->sizeHint().width()
                              + m.left() + m.right(),
                          std::max(frame->sizeHint().height(), 320));
            tmk::PlaceWithinScreen(frame);
        }
        // The labels always exist, because they are made together with the list in the same frame.
        const auto state = [frame](const char *name) { return frame->findChild<QLabel *>(QLatin1String(name))->text(); };
        const LineStatusTexts texts{state("lblComplete"), state("lblFail"), state("lblConnectionFail")};
        // Rebuilt on each call, so the window shows the tasks as they are now.
        w->clear();
        tmk::TMachineList &list = m_form.machineList();
        // Today comes from the machine list's clock, not directly from the system clock.
        const QDate today = list.now().date();
        for (int i = 0; i < list.Count(); ++i) {
            const tmk::TCorvexMachine *m = list.GetMachine(i);
            const QStringList row =
                LineStatusRow(QString::fromLatin1(m->texts[tmk::TCorvexMachine::Address]), m->tasks, today, texts);
            // Machines whose row comes back empty are left out of the list.
            if (!row.isEmpty())
                w->addTopLevelItem(new QTreeWidgetItem(row));
        }
        frame->show();
    }

    // "Cycle test": the first 32 scales of the grid in the on-line test window until it is
    // closed. The window has its own transport; the transfer lock is held meanwhile, so no
    // download or scheduled run talks to the same scales at the same time.
    void cycleTest()
    {
        // tryBegin takes the lock itself, unlike the isBusy checks elsewhere, and end releases it
        // after the window closes.
        if (!m_form.transfers().tryBegin()) {
            m_form.showSystemBusy();
            return;
        }
        // The dialog is made on first use and kept, together with its transport; its messages go
        // to the window's message hook.
        if (!m_testDlg) {
            m_testDlg = new TTestDlg(m_form.programDir(), m_form.startup().language(), &m_form);
            m_testDlg->message = [this](const QString &m) { m_form.hooks().message(QMessageBox::Information, m); };
        }
        // The test table is filled from the grid again on each opening.
        m_testDlg->table() = OnlineTestTableFromGrid(m_form.scaleGrid());
        TTestDlg::Settings s;
        s.portMap = tmk::SerialPortMap::fromSettings(m_form.startup().systemCfg());
        s.commName = QStringLiteral("COM%1").arg(m_form.settings().commPort);
        s.baudIndex = m_form.settings().baudRate;
        s.retryInterval = m_form.startup().values().retryDelay;
        // The settings are taken from the window and SYSTEM.CFG on each opening, so changed ports
        // and baud rates take effect.
        m_testDlg->Execute(s);
        m_form.transfers().end();
    }

    TTestDlg *testDlg() const { return m_testDlg; }

    void detectPort()
    {
        TDetectPortDlg dlg(m_form);
        dlg.Execute();
    }

    OnlineProbe &probe() { return m_probe; }

private:
    ServiceRuns::Env env()
    {
        // Communication settings are applied each time an environment is built, so every run uses
        // the current ones.
        m_form.applyCommSettings();
        ServiceRuns::Env e;
        e.programDir = m_form.programDir();
        e.language = &m_form.startup().language();
        e.comm = &m_form.transport();
        e.control = &m_form.transfers();
        e.status = &m_form.statusForm();
        e.log = &m_form.dayLog();
        tmk::TProgressForm *p = &m_form.progressForm();
        e.progressText = [p](const QString &t) { p->SetStatus(false, t); };
        // The total is set before the current value on each update.
        e.progress = [p](int current, int total) {
            p->SetTotal(total);
            p->SetCurrent(current);
        };
        return e;
    }

    // The scale's address from the connect dialog, which shows the last one used ([Profile]
    // Serial No, [Comm] Mode) and stores the new one, so Detect port follows it. Text that is
    // no scale address keeps the dialog open; it is never sent to some other scale.
    bool askScale(QString &scale)
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return false;
        }
        // Made for each use: it shows what SYSTEM.CFG holds, as a kept one would.
        TConnectDlg connect(m_form.startup().systemCfg(), &m_form);
        if (!connect.Execute())
            return false;
        // Connect mode 1 is passed as a flag to FormatScaleSN.
        scale = tmk::FormatScaleSN(connect.SerialNo, connect.Mode == 1);
        // Text that is not a scale address returns false, so the caller stops and nothing is sent.
        return ServiceRuns::isScaleText(scale);
    }

    // Runs a one-scale function under the transfer lock with the progress form; a failure stays
    // in the progress form until the user confirms it. True on success.
    template <typename F>
    bool oneScale(F &&f, const QString &successMessage)
    {
        if (!m_form.transfers().tryBegin()) {
            m_form.showSystemBusy();
            return false;
        }
        // The environment is built only once the lock is held.
        ServiceRuns runs(env());
        tmk::TProgressForm &p = m_form.progressForm();
        p.show();
        // The function returns an error text; empty means success.
        const QString error = f(runs);
        // The lock is released before any result is shown, so a message waiting for the user does
        // not block other runs.
        m_form.transfers().end();
        if (!error.isEmpty()) {
            // The error stays in the progress form, which stays on screen.
            p.SetStatus(true, error);
            return false;
        }
        p.hide();
        if (!successMessage.isEmpty())
            m_form.hooks().message(QMessageBox::Information, successMessage);
        return true;
    }

    TCorvexForm &m_form;
    OnlineProbe m_probe;
    TTestDlg *m_testDlg = nullptr;   // made at first use, kept with its transport
    CounterPoints m_points;   // kept between uses
    SelfTestSettings m_selfTest;
};

} // namespace

void installServiceCommands(TCorvexForm &form)
{
    // One object serves all the commands; the window owns it as its parent.
    auto *c = new ServiceCommands(form);
    form.setCommand(QStringLiteral("UploadSecurityLog"), [c] { c->uploadSecurityLog(); });
    form.setCommand(QStringLiteral("UploadScaleProgram"), [c] { c->uploadProgram(); });
    form.setCommand(QStringLiteral("UploadMemoryRange"), [c] { c->uploadRange(); });
    form.setCommand(QStringLiteral("ClearMemoryRange"), [c] { c->clearRange(); });
    form.setCommand(QStringLiteral("CounterTemperatureTable"), [c] { c->counterTemperatureTable(); });
    form.setCommand(QStringLiteral("TemperatureAdjust"), [c] { c->temperatureAdjust(); });
    form.setCommand(QStringLiteral("SelfTest"), [c] { c->selfTest(); });
    form.setCommand(QStringLiteral("Test1"), [c] { c->networkTest(); });
    form.setCommand(QStringLiteral("Reversetest1"), [c] { c->reverseTest(); });
    form.setCommand(QStringLiteral("LineStatus"), [c] { c->showLineStatus(); });
    form.setCommand(QStringLiteral("Detectport1"), [c] { c->detectPort(); });
    form.setCommand(QStringLiteral("Cycletest1"), [c] { c->cycleTest(); });
    // Each tick of the online timer polls the scales' online state through the probe.
    form.setTimerHandler(QStringLiteral("OnlineTimer"), [c] { c->probe().PollOnlineState(); });

    // The same functions from a menu, for desktops that keep Ctrl+Alt+F keys for themselves.
    auto *menu = new QMenu(QStringLiteral("Ser&vice"), &form);
    menu->setObjectName(QStringLiteral("ServiceMenu"));
    // Each pair holds a command name and a caption; the text after the tab is only part of the
    // caption, and no shortcut is set on the action.
    const std::pair<const char *, const char *> items[] = {
        {"UploadScaleProgram", "Upload the scale &program...\tCtrl+Alt+F5"},
        {"UploadMemoryRange", "&Upload a memory range...\tCtrl+Alt+F6"},
        {"ClearMemoryRange", "&Clear a memory range...\tCtrl+Alt+F3"},
        {"CounterTemperatureTable", "Counter-&temperature table...\tCtrl+Alt+F11"},
        {"TemperatureAdjust", "Temperature &adjustment...\tCtrl+Alt+F12"},
        {"SelfTest", "&Self test...\tCtrl+Alt+F9"},
        {"CommTiming", "Communication &timing...\tCtrl+Alt+F4"},
        {"WriteLfzkCodeTable", "&LFZK code table\tCtrl+Alt+L"},
    };
    for (const auto &[name, caption] : items) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        const QString command = QLatin1String(name);
        a->setObjectName(command + QStringLiteral("Item"));
        a->setProperty("command", command);
        // The command name is captured by value, and each item goes through the window's
        // userCommand.
        QObject::connect(a, &QAction::triggered, &form, [&form, command] { form.userCommand(command); });
    }
    QAction *help = form.action(QStringLiteral("HelpMenu"));
    // Placed before the Help menu's action; with no such action, insertMenu adds the menu at the
    // end.
    form.menuBar()->insertMenu(help, menu);
}

} // namespace tmk5824
