/*
 * Edits the sheet's rebate schedule in place through the m_schedule reference. The schedule has
 * two pages, and each page has one tab bar above one set of controls that is reused for every
 * mode. When a tab changes, the shown mode is stored and the new one is loaded. On the date page,
 * a bad amount cancels the switch and moves back to the old tab. m_loading suppresses this
 * store-and-load while tabs are set from code. done() stores both shown modes before the dialog
 * closes. run() compares snapshots taken before exec() and marks the sheet changed only when
 * something differs.
 */
#include "plu_manager/ui/rebate_form.h"

#include "plu_manager/ui/main_form.h"

#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace itemdesk {

namespace {

// Reads `key` of `section` from the startup language file, and returns `fallback` when the file
// has no such text.
QString langOr(TMainForm &form, const QString &section, const QString &key, const QString &fallback)
{
    return form.startup().language->text(section, key, fallback);
}

} // namespace

TRebateDlg::TRebateDlg(TMainForm &form) : QDialog(&form), m_form(form), m_schedule(form.sheet().rebates)
{
    setObjectName(QStringLiteral("RebateDlg"));
    setWindowTitle(QStringLiteral("Rebate Schedule"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_pages);

    // Period page.
    // The tabs of both pages are named by the language text "sMode" and the mode's number.
    const QString mode = form.LangStr(QStringLiteral("sMode"));
    auto *period = new QWidget;
    period->setObjectName(QStringLiteral("ts1"));
    auto *pl = new QVBoxLayout(period);
    m_periodTabs = new QTabBar(period);
    m_periodTabs->setObjectName(QStringLiteral("TabControl1"));
    // Period modes are 0-based inside the code, but the tab label counts from 1; mode 0 is
    // labelled "Mode1" when sMode reads "Mode".
    for (int m = 0; m < PeriodRebateTable::Modes; ++m)
        m_periodTabs->addTab(mode + QString::number(m + 1));
    pl->addWidget(m_periodTabs);
    auto *pg = new QGridLayout;
    const char *sections[] = {"I", "II", "III", "IV", "V"};
    const auto label = [](const QString &name, const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    for (int s = 0; s < 5; ++s) {
        PeriodRow &r = m_periodRows[s];
        r.hour = new QSpinBox(period);
        r.hour->setRange(0, 23);
        r.minute = new QSpinBox(period);
        // Minutes go in steps of ten. Finishing an edit rounds the value down, so a typed 37
        // becomes 30.
        r.minute->setRange(0, 50);
        r.minute->setSingleStep(10);
        connect(r.minute, &QSpinBox::editingFinished, r.minute, [m = r.minute] { m->setValue(m->value() / 10 * 10); });
        r.rebate = new QSpinBox(period);
        // Shown as a rebate percentage; loadPeriod and storePeriod convert it to and from the
        // stored byte 100 - rebate.
        r.rebate->setRange(0, 99);
        pg->addWidget(label(QStringLiteral("lblSection%1").arg(s + 1),
                            QStringLiteral("Section %1:").arg(QLatin1String(sections[s])), period),
                      s, 0);
        pg->addWidget(r.hour, s, 1);
        pg->addWidget(new QLabel(QStringLiteral(":"), period), s, 2);
        pg->addWidget(r.minute, s, 3);
        pg->addWidget(label(QStringLiteral("lblRate%1").arg(s + 1), QStringLiteral("Rebate:"), period), s, 4);
        pg->addWidget(r.rebate, s, 5);
        pg->addWidget(new QLabel(QStringLiteral("%"), period), s, 6);
    }
    pl->addLayout(pg);
    pl->addStretch();
    m_pages->addTab(period, QStringLiteral("Times"));
    // Stores the mode still on screen before loading the chosen one, so edits are kept when the
    // user moves between modes.
    connect(m_periodTabs, &QTabBar::currentChanged, this, [this](int m) {
        if (m_loading)
            return;
        storePeriod(m_periodShown);
        loadPeriod(m);
    });

    // Date page.
    auto *date = new QWidget;
    date->setObjectName(QStringLiteral("ts2"));
    auto *dl = new QVBoxLayout(date);
    m_dateTabs = new QTabBar(date);
    m_dateTabs->setObjectName(QStringLiteral("TabControl2"));
    m_dateTabs->setUsesScrollButtons(true);
    // Date modes are 1-based, so tab index i shows mode i + 1.
    for (int m = 1; m <= TRebateManager::Modes; ++m)
        m_dateTabs->addTab(mode + QString::number(m));
    dl->addWidget(m_dateTabs);
    m_use = new QCheckBox(QStringLiteral("Use"), date);
    m_use->setObjectName(QStringLiteral("chk1"));
    connect(m_use, &QCheckBox::toggled, this, &TRebateDlg::applyUse);
    dl->addWidget(m_use);
    auto *dg = new QGridLayout;
    // Index 0 is the rebate type and index 1 is the amount type. loadDate maps Flag 1 to index 1,
    // and storeDate writes the index back as Flag.
    const QStringList types{langOr(form, QStringLiteral("RebateDlg"), QStringLiteral("TypeX.Items0"), QStringLiteral("Rebate")),
                            langOr(form, QStringLiteral("RebateDlg"), QStringLiteral("TypeX.Items1"), QStringLiteral("Amount"))};
    // The labels of the three entries: start, end, type, rebate and amount.
    const char *const labelNames[3][5] = {{"LabelEffect19", "lbl1", "lbl6", "LabelEffect18", "AmountLab1"},
                                          {"LabelEffect22", "LabelEffect24", "LabelEffect23", "LabelEffect21", "LabelEffect16"},
                                          {"LabelEffect28", "LabelEffect30", "LabelEffect29", "LabelEffect27", "LabelEffect25"}};
    for (int n = 0; n < 3; ++n) {
        DateRow &r = m_dateRows[n];
        const char *const *names = labelNames[n];
        const auto dateBox = [date] {
            auto *d = new QDateEdit(date);
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            d->setMinimumDate(QDate(1899, 12, 30));
            d->setCalendarPopup(true);
            return d;
        };
        const auto timeBox = [date] {
            auto *t = new QTimeEdit(date);
            t->setDisplayFormat(QStringLiteral("HH:mm"));
            return t;
        };
        r.sdate = dateBox();
        r.stime = timeBox();
        r.edate = dateBox();
        r.etime = timeBox();
        r.type = new QComboBox(date);
        r.type->addItems(types);
        connect(r.type, &QComboBox::currentIndexChanged, this, [this, n] { applyType(n); });
        r.rebate = new QSpinBox(date);
        r.rebate->setRange(0, 255);
        // Free text checked only in storeDate, which turns down anything that does not read as a
        // number of zero or more.
        r.amount = new QLineEdit(QStringLiteral("0.00"), date);
        // Each entry takes two grid rows. Entry 1, for example, uses row 2 for start and end, and
        // row 3 for type, rebate and amount.
        const int row = n * 2;
        dg->addWidget(label(QLatin1String(names[0]), QStringLiteral("SDate"), date), row, 0);
        dg->addWidget(r.sdate, row, 1);
        dg->addWidget(r.stime, row, 2);
        dg->addWidget(label(QLatin1String(names[1]), QStringLiteral("EDate"), date), row, 3);
        dg->addWidget(r.edate, row, 4);
        dg->addWidget(r.etime, row, 5);
        dg->addWidget(label(QLatin1String(names[2]), QStringLiteral("Type:"), date), row + 1, 0);
        dg->addWidget(r.type, row + 1, 1);
        dg->addWidget(label(QLatin1String(names[3]), QStringLiteral("Rebate:"), date), row + 1, 2);
        auto *rebate = new QHBoxLayout;
        rebate->addWidget(r.rebate, 1);
        rebate->addWidget(new QLabel(QStringLiteral("%"), date));
        dg->addLayout(rebate, row + 1, 3);
        dg->addWidget(label(QLatin1String(names[4]), QStringLiteral("Amount:"), date), row + 1, 4);
        dg->addWidget(r.amount, row + 1, 5);
    }
    dl->addLayout(dg);
    dl->addStretch();
    m_pages->addTab(date, QStringLiteral("Date"));
    connect(m_dateTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_loading)
            return;
        if (!storeDate(m_dateShown)) {   // the amount is told; stay on the mode to mend it
            m_loading = true;
            // Moves the tab back to the mode that failed. m_loading stops this change from running
            // the store-and-load handler again.
            m_dateTabs->setCurrentIndex(m_dateShown - 1);
            m_loading = false;
            return;
        }
        loadDate(index + 1);
    });

    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("BitBtn1"));
    close->setDefault(true);
    // accept goes through the overridden done, so closing stores the shown modes first.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *bl = new QHBoxLayout;
    bl->addStretch();
    bl->addWidget(close);
    layout->addLayout(bl);

    // Runs after all the widgets exist, because the translation reaches them by the object names
    // set above.
    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

void TRebateDlg::loadPeriod(int mode)
{
    m_periodShown = mode;
    for (int s = 0; s < 5; ++s) {
        // Each section is three bytes: hour, minute and 100 minus the rebate. A stored third byte
        // of 90 shows a rebate of 10%.
        const quint8 *b = m_schedule.period.section(mode, s);
        m_periodRows[s].hour->setValue(b[0]);
        m_periodRows[s].minute->setValue(b[1]);
        m_periodRows[s].rebate->setValue(100 - b[2]);
    }
}

void TRebateDlg::storePeriod(int mode)
{
    for (int s = 0; s < 5; ++s) {
        quint8 *b = m_schedule.period.section(mode, s);
        b[0] = quint8(m_periodRows[s].hour->value());
        // Rounded again here because a typed value can reach this point before editingFinished
        // does; 45 is stored as 40.
        b[1] = quint8(m_periodRows[s].minute->value() / 10 * 10);
        b[2] = quint8(100 - m_periodRows[s].rebate->value());
    }
    // storeModes reloads the mode after this call, so the screen shows what normalizeMode made of
    // it.
    m_schedule.period.normalizeMode(mode);
}

void TRebateDlg::loadDate(int mode)
{
    m_dateShown = mode;
    TRebateManager &dates = m_schedule.dates;
    // From here on, GetSelected(n) and SelectedCount refer only to the entries of this mode.
    dates.SelectMode(mode);
    bool use = false;
    for (int n = 0; n < 3; ++n) {
        DateRow &r = m_dateRows[n];
        // The controls of entries this mode lacks are left showing the values from the mode shown
        // before.
        if (n >= dates.SelectedCount())
            continue;
        const TRebateDisItem &e = dates.GetSelected(n);
        r.sdate->setDate(e.SDate.date());
        r.stime->setTime(e.STime.time());
        r.edate->setDate(e.EDate.date());
        r.etime->setTime(e.ETime.time());
        // Flag 1 selects the amount type; any other value shows as the rebate type.
        r.type->setCurrentIndex(e.Flag == 1 ? 1 : 0);
        r.rebate->setValue(e.Discount);
        r.amount->setText(QString::number(e.DisAmt, 'f', 2));
        applyType(n);
        // The Use box takes the flag of the last entry loaded, or false when the mode has no
        // entries.
        use = e.isUse;
    }
    m_use->setChecked(use);
    // Called directly because setChecked emits toggled only when the state changes, and the
    // enables must match the new type boxes either way.
    applyUse();
}

bool TRebateDlg::storeDate(int mode)
{
    TRebateManager &dates = m_schedule.dates;
    dates.SelectMode(mode);
    // Entries are checked and written one at a time, so when entry 1 has a bad amount, entry 0 has
    // already been written.
    for (int n = 0; n < std::min(3, dates.SelectedCount()); ++n) {
        const DateRow &r = m_dateRows[n];
        TRebateDisItem &e = dates.GetSelected(n);
        bool ok = false;
        // Reads with a dot as the decimal point: "12.5" gives 12.5, while "abc" and "-1" are
        // turned down.
        const double amount = r.amount->text().trimmed().toDouble(&ok);
        if (!ok || amount < 0) {
            m_form.message(QStringLiteral("\"%1\" is not a valid amount.").arg(r.amount->text()), tmk::MsgDlgType::Error);
            return false;
        }
        // The one Use box sets isUse on every entry of the mode.
        e.isUse = m_use->isChecked();
        // Date and time live in separate QDateTime fields, so only the date part of SDate and
        // EDate changes, and only the time part of STime and ETime.
        e.SDate = QDateTime(r.sdate->date(), e.SDate.time());
        e.STime = QDateTime(e.STime.date(), r.stime->time());
        e.EDate = QDateTime(r.edate->date(), e.EDate.time());
        e.ETime = QDateTime(e.ETime.date(), r.etime->time());
        e.Flag = r.type->currentIndex();
        e.Discount = r.rebate->value();
        e.DisAmt = amount;
    }
    return true;
}

void TRebateDlg::applyUse()
{
    for (int n = 0; n < 3; ++n) {
        const DateRow &r = m_dateRows[n];
        for (QWidget *w : {static_cast<QWidget *>(r.sdate), static_cast<QWidget *>(r.stime), static_cast<QWidget *>(r.edate),
                           static_cast<QWidget *>(r.etime), static_cast<QWidget *>(r.type)})
            w->setEnabled(m_use->isChecked());
        applyType(n);
    }
}

void TRebateDlg::applyType(int n)
{
    const DateRow &r = m_dateRows[n];
    const bool amount = r.type->currentIndex() == 1;
    // The rebate box is enabled only when Use is on and the type is rebate; the amount box only
    // when Use is on and the type is amount.
    r.rebate->setEnabled(m_use->isChecked() && !amount);
    r.amount->setEnabled(m_use->isChecked() && amount);
}

bool TRebateDlg::storeModes()
{
    // Storing a period mode cannot fail, so only the date mode can keep the dialog open.
    storePeriod(m_periodShown);
    loadPeriod(m_periodShown);   // shows what the order rule made of it
    return storeDate(m_dateShown);
}

void TRebateDlg::done(int r)
{
    // QDialog routes Close, Esc and the window's close button through done, so each of them stores
    // the shown modes first.
    if (!storeModes())
        return;   // the amount was told; the dialog stays open to mend it
    QDialog::done(r);
}

void TRebateDlg::run()
{
    // Copies taken before exec; comparing them afterwards tells whether any tab change or the
    // close actually changed the schedule.
    const PeriodRebateTable periodBefore = m_schedule.period;
    const QList<TRebateDisItem> datesBefore = m_schedule.dates.items;
    // The controls are filled from the schedule each time, so nothing left over from an earlier
    // exec is shown.
    loadPeriod(m_periodShown);
    loadDate(m_dateShown);
    exec();
    if (!(m_schedule.period == periodBefore) || m_schedule.dates.items != datesBefore) {
        m_form.sheet().setModified();
        m_form.sheetChanged(1, 1);
    }
}

void TRebateDlg::Execute()
{
    // The period tab index is the mode itself, while the date tab index is one less than its mode.
    m_periodShown = m_periodTabs->currentIndex();
    m_dateShown = m_dateTabs->currentIndex() + 1;
    run();
}

void TRebateDlg::ShowMode(int kind, int number)
{
    // Tabs changed here must not store the controls, which still hold an older mode; Execute then
    // loads the newly chosen tabs. A number out of range leaves the tabs as they were.
    m_loading = true;
    if (kind == 1 && number >= 0 && number < PeriodRebateTable::Modes) {
        m_pages->setCurrentIndex(0);
        m_periodTabs->setCurrentIndex(number);
    } else if (kind == 2 && number >= 1 && number <= TRebateManager::Modes) {
        m_pages->setCurrentIndex(1);
        m_dateTabs->setCurrentIndex(number - 1);
    }
    m_loading = false;
    Execute();
}

} // namespace itemdesk
