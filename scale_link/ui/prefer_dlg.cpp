/*
 * Builds the preferences dialog as seven tabs of widgets and moves a PreferSettings between them
 * and the stored configuration. setValues fills the widgets and values() reads them back on top of
 * m_current, so settings without a widget pass through unchanged; LoadSettings and SaveSettings
 * join this to the config, the user store and ParamCfg.dat. Execute runs load, modal edit and save
 * in that order, and accept refuses a too-short repeat interval before the dialog closes.
 * preferencesDialog keeps one dialog per main form as its named child, and openPreferences copies
 * the accepted settings into the form and reapplies the work directory, the schedule and the
 * full-charset switch. Scale-font samples are drawn only while the dialog is visible.
 */
#include "prefer_dlg.h"
#include "corvex_form.h"
#include "small_dialogs.h"
#include "schedule_commands.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/glyph_packer.h"
#include "core/startup.h"
#include "core/ui/translate_form.h"
#include "core/user_store.h"
#include "core/weight_units.h"
#include "scale_link/font_libraries.h"
#include "scale_link/trace_codes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QLayout>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// Named spin box with a fixed range; QSpinBox clamps any value set outside it.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    return s;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Every label carries a name, so the language file's [PreferDlg] section reaches it.
QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// The sample of a scale font: the text drawn by the glyph renderer at width x height dots.
QPixmap scaleFontSample(const QString &text, const QString &face, int weightIndex, int width, int height)
{
    // GlyphFont takes the height before the width; the pixel width comes from the renderer's
    // measure of the text.
    tmk::GlyphRenderer r(tmk::GlyphFont{tmk::GlyphStandInFace(face), height, width, ScaleFontWeight(weightIndex)});
    // Clamped to 1..2000 dots, so an empty text still gives a one-dot-wide image and a long one
    // stays bounded.
    const int w = std::clamp(r.textSize(text).width(), 1, 2000);
    const tmk::GlyphRaster raster = r.draw(text, w, height);
    // One-bit image: index 0 is white for clear dots, index 1 black for set ones.
    QImage img(raster.width, raster.height, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x)
            img.setPixel(x, y, raster.dot(x, y) ? 1 : 0);
    return QPixmap::fromImage(img);
}

} // namespace

TPreferDlg::TPreferDlg(Context context, QWidget *parent) : QDialog(parent), m_ctx(std::move(context))
{
    setObjectName(QStringLiteral("PreferDlg"));
    setWindowTitle(QStringLiteral("Preferences"));
    // Each hook left empty by the caller gets a default here, so the rest of the dialog calls them
    // without checks; the default langStr returns the id itself, which text() treats as
    // untranslated.
    if (!m_ctx.langStr)
        m_ctx.langStr = [](const QString &id) { return id; };
    if (!m_ctx.message)
        m_ctx.message = [this](const QString &t) { QMessageBox::warning(this, windowTitle(), t); };
    if (!m_ctx.startProgram)
        m_ctx.startProgram = [](const QString &p, const QStringList &a, const QString &dir) {
            return QProcess::startDetached(p, a, dir);
        };
    if (!m_ctx.askProgramFile)
        m_ctx.askProgramFile = [this](const QString &start) {
            QFileDialog d(this, QString(), start, QStringLiteral("Executed files (*)"));
            d.setFileMode(QFileDialog::ExistingFile);
            return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
        };
    if (!m_ctx.askFolder)
        m_ctx.askFolder = [this](const QString &start) {
            // The default folder picker is the work-directory dialog started at the current text;
            // a cancel gives an empty string, which both browse buttons ignore.
            TSelWorkDirDlg d(m_ctx.programDir, this);
            d.Directory = start;
            return d.Execute() ? d.Directory : QString();
        };
    // Without a store path m_users stays null and LoadSettings and SaveSettings skip the users.
    if (!m_ctx.userStorePath.isEmpty())
        m_users = std::make_unique<tmk::TUserManager>(m_ctx.userStorePath);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // Tabs are added in PreferPage order, since showPage uses the enum value as the tab index.
    m_pages->addTab(buildGeneral(), QStringLiteral("&General"));
    m_pages->addTab(m_weightPage = buildWeightUnits(), QStringLiteral("&Weight unit"));
    m_pages->addTab(buildScaleFonts(), QStringLiteral("S&cale fonts"));
    m_pages->addTab(buildSchedule(), QStringLiteral("&Schedule"));
    m_pages->addTab(m_tcpPage = buildTcpip(), QStringLiteral("&TCP/IP"));
    m_pages->addTab(buildFtp(), QStringLiteral("&FTP"));
    m_pages->addTab(m_extPage = buildExternal(), QStringLiteral("&External program"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TPreferDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPreferDlg::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(buttons);

    // Country switches of the creation.
    const bool chinese = m_ctx.languageCode == QLatin1String("CHINESE") || m_ctx.area == QLatin1String("CHINA");
    m_fullCode->setVisible(chinese);
    m_fullCodeLabel->setVisible(chinese);
    m_dbcsGroup->setVisible(chinese);
    // Venezuela hides the weight-unit, TCP/IP and external-program tabs; showPage then falls back
    // to the first tab for them.
    if (m_ctx.languageCode == QLatin1String("VENEZUELA"))
        for (QWidget *p : {m_weightPage, m_tcpPage, m_extPage})
            m_pages->setTabVisible(m_pages->indexOf(p), false);
    // The scale-font settings are read at creation: the font makers use them from then on.
    if (m_ctx.cfg) {
        PreferSettings s;
        s.load(*m_ctx.cfg, m_ctx.programDir);
        selectFace(m_sbcsFace, s.sbcsName);
        selectFace(m_dbcsFace, s.dbcsName);
        m_sbcsWeight->setCurrentIndex(s.sbcsWeight);
        m_dbcsWeight->setCurrentIndex(s.dbcsWeight);
    }
    resize(600, 470);
}

TPreferDlg::~TPreferDlg() = default;

QString TPreferDlg::text(const char *id, const char *fallback) const
{
    const QString key = QLatin1String(id);
    const QString t = m_ctx.langStr(key);
    // Example: with the default langStr, "sAlwaysSo" comes back unchanged, so the caption becomes
    // "Always so".
    return t.isEmpty() || t == key ? QString::fromUtf8(fallback) : t;
}

QWidget *TPreferDlg::buildGeneral()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("GeneralSheet"));
    m_workDir = edit(page, "WorkDirEdit");
    m_workDir->setReadOnly(true);
    auto *browse = new QToolButton(page);
    browse->setText(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("WorkDirBtn"));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString dir = m_ctx.askFolder(m_workDir->text());
        if (!dir.isEmpty())
            m_workDir->setText(dir);
    });
    m_decimal = spin(page, "DecimalSpin", 0, 3);
    // The spin's text field is read-only, so the value moves only by arrows or keys, within 0..3.
    if (auto *le = m_decimal->findChild<QLineEdit *>())
        le->setReadOnly(true);
    m_decimal->setToolTip(QStringLiteral("0: 0\n1: 0.0\n2: 0.00"));
    m_fullCode = check(page, "FullCodeChk", QString());
    m_fullCodeLabel = new QLabel(QStringLiteral("Use full charset for LFZK"), page);
    m_fullCodeLabel->setObjectName(QStringLiteral("FullCodeLabel"));
    m_fullCodeLabel->setBuddy(m_fullCode);
    auto radios = [&](const char *name, const QString &title, QRadioButton **r, const QString &t0, const QString &t1) {
        auto *g = new QGroupBox(title, page);
        g->setObjectName(QLatin1String(name));
        auto *l = new QHBoxLayout(g);
        auto *group = new QButtonGroup(g);
        r[0] = new QRadioButton(t0, g);
        r[1] = new QRadioButton(t1, g);
        for (int i = 0; i < 2; ++i) {
            group->addButton(r[i], i);
            l->addWidget(r[i]);
        }
        l->addStretch(1);
        return g;
    };
    // The two groups order their answers oppositely: hotkey button 0 is "Always so", rebate button
    // 0 is "Need not"; values() stores the checked index, so hotkeyWay 1 means "Need not" while
    // rebateWay 1 means "Always so".
    const QString always = text("sAlwaysSo", "Always so"), never = text("sNeedNot", "Need not");
    QGroupBox *hotkey = radios("HotkeyWayGroup", QStringLiteral("Auto download hotkey ?"), m_hotkey, always, never);
    QGroupBox *rebate = radios("RebateWayGroup", QStringLiteral("Auto download rebate schedule ?"), m_rebate, never, always);
    m_filterPlu = check(page, "FilterPLUChk", QStringLiteral("Filter PLU data by IP"));
    // Hidden, yet setValues and values() still carry its state as filterPluChk.
    m_filterPlu->setVisible(false);

    auto *form = new QGridLayout(page);
    form->addWidget(label(page, "Lable5", QStringLiteral("Work directory:")), 0, 0);
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(m_workDir, 1);
    dirRow->addWidget(browse);
    form->addLayout(dirRow, 0, 1);
    form->addWidget(label(page, "lblDecimal", QStringLiteral("System decimal position:")), 1, 0);
    auto *decRow = new QHBoxLayout;
    decRow->addWidget(m_decimal);
    decRow->addStretch(1);
    form->addLayout(decRow, 1, 1);
    auto *fullRow = new QHBoxLayout;
    fullRow->addWidget(m_fullCode);
    fullRow->addWidget(m_fullCodeLabel);
    fullRow->addStretch(1);
    form->addLayout(fullRow, 2, 0, 1, 2);
    form->addWidget(hotkey, 3, 0, 1, 2);
    form->addWidget(rebate, 4, 0, 1, 2);
    form->addWidget(m_filterPlu, 5, 0, 1, 2);
    // The folder an outside system drops its trace files into.
    m_traceDir = edit(page, "TraceDirEdit");
    m_traceDir->setReadOnly(true);
    auto *traceBrowse = new QToolButton(page);
    traceBrowse->setText(QStringLiteral("..."));
    traceBrowse->setObjectName(QStringLiteral("TraceDirBtn"));
    connect(traceBrowse, &QToolButton::clicked, this, [this] {
        const QString dir = m_ctx.askFolder(m_traceDir->text());
        if (!dir.isEmpty())
            m_traceDir->setText(dir);
    });
    auto *traceLabel = label(page, "lblFilepath", QStringLiteral("Trace code directory:"));
    auto *traceRow = new QHBoxLayout;
    traceRow->addWidget(m_traceDir, 1);
    traceRow->addWidget(traceBrowse);
    form->addWidget(traceLabel, 6, 0);
    form->addLayout(traceRow, 6, 1);
    // The trace row shows only with showTraceCode; SaveSettings writes the folder under the same
    // flag.
    for (QWidget *w : {static_cast<QWidget *>(traceLabel), static_cast<QWidget *>(m_traceDir),
                       static_cast<QWidget *>(traceBrowse)})
        w->setVisible(m_ctx.showTraceCode);
    form->setRowStretch(7, 1);
    form->setColumnStretch(1, 1);
    return page;
}

QWidget *TPreferDlg::buildWeightUnits()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("WeightUnitSheet"));
    m_units = new QTableWidget(25, 2, page);
    m_units->setObjectName(QStringLiteral("WeightUnitGrid"));
    m_units->horizontalHeader()->hide();
    m_units->verticalHeader()->hide();
    m_units->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_units->setColumnWidth(0, 160);
    const bool certified = m_ctx.certiStatus == QLatin1String("1");
    const QString pcs = text("sPCSType", "PCS type");
    // Row 24 is always currency. Certified, only rows 4 and 10 get unit names and the rest stay
    // blank; otherwise rows 0..8 are unit names and 9..23 numbered PCS types, row 9 giving "PCS
    // type 1" and row 23 "PCS type 15". Column 1 holds the user's text for userWeightUnits[r].
    for (int r = 0; r < 25; ++r) {
        QString label;
        if (r == 24)
            label = text("sCurrency", "Currency");
        else if (certified)
            label = r == 4 || r == 10 ? tmk::weightUnitName(r) : QString();
        else
            label = r <= 8 ? tmk::weightUnitName(r) : pcs + u' ' + QString::number(r - 8);
        auto *item = new QTableWidgetItem(label);
        // The caption column is enabled but neither selectable nor editable, painted in the window
        // colour.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().window());
        m_units->setItem(r, 0, item);
        m_units->setItem(r, 1, new QTableWidgetItem);
    }
    auto *l = new QVBoxLayout(page);
    l->addWidget(m_units);
    return page;
}

QWidget *TPreferDlg::buildScaleFonts()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ScaleFontSheet"));
    QStringList faces;
    for (const QString &f : QFontDatabase::families())
        if (!f.startsWith(u'@'))
            faces << f;
    faces.sort(Qt::CaseInsensitive);
    QStringList weights;
    for (const char *w : scaleFontWeightNames())
        weights << QLatin1String(w);

    auto group = [&](const char *name, const QString &title, QComboBox *&face, QComboBox *&weight, QLineEdit *&sample,
                     const QString &sampleText, std::initializer_list<int> labels, std::initializer_list<const char *> captions) {
        // "SBCSGroup" gives "SBCS", so the labels become lblSBCSName, lblSBCSWeight and
        // lblSBCSSample.
        const QString prefix = QLatin1String(name).left(4);   // SBCS or DBCS
        auto *g = new QGroupBox(title, page);
        g->setObjectName(QLatin1String(name));
        face = new QComboBox(g);
        face->addItems(faces);
        face->setMinimumContentsLength(20);
        face->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        weight = new QComboBox(g);
        weight->addItems(weights);
        sample = new QLineEdit(sampleText, g);
        auto *grid = new QGridLayout(g);
        const auto named = [&](const char *what, const char *caption) {
            auto *l = new QLabel(QLatin1String(caption), g);
            l->setObjectName(QStringLiteral("lbl") + prefix + QLatin1String(what));
            return l;
        };
        grid->addWidget(named("Name", "Font name:"), 0, 0);
        grid->addWidget(face, 0, 1, 1, 2);
        grid->addWidget(named("Weight", "Weight:"), 1, 0);
        grid->addWidget(weight, 1, 1);
        grid->addWidget(named("Sample", "Sample:"), 2, 0);
        grid->addWidget(sample, 2, 1, 1, 2);
        int row = 3;
        auto cap = captions.begin();
        // labels index m_samples and pair with captions in order: the single-byte group fills 0..2
        // and the double-byte group 3, named SampleLabel1 to SampleLabel4.
        for (int i : labels) {
            auto *size = new QLabel(QLatin1String(*cap++), g);
            size->setObjectName(QStringLiteral("lblSize%1").arg(i + 1));
            grid->addWidget(size, row, 0);
            m_samples[i] = new QLabel(g);
            m_samples[i]->setObjectName(QStringLiteral("SampleLabel%1").arg(i + 1));
            m_samples[i]->setMinimumHeight(34);
            grid->addWidget(m_samples[i], row++, 1, 1, 2);
        }
        grid->setColumnStretch(2, 1);
        // Connected after the combos are filled, so filling them draws nothing; any later change
        // of face, weight or sample text redraws all four samples.
        connect(face, &QComboBox::currentIndexChanged, this, &TPreferDlg::refreshSamples);
        connect(weight, &QComboBox::currentIndexChanged, this, &TPreferDlg::refreshSamples);
        connect(sample, &QLineEdit::textChanged, this, &TPreferDlg::refreshSamples);
        return g;
    };
    QGroupBox *sbcs = group("SBCSGroup", QStringLiteral("Single byte scale font (eg. English)"), m_sbcsFace, m_sbcsWeight,
                            m_sbcsText, QStringLiteral("AaBbGg0123#"), {0, 1, 2}, {"8x16:", "8x24:", "16x32:"});
    QGroupBox *dbcs = group("DBCSGroup", QStringLiteral("Double byte scale font (eg. Chinese)"), m_dbcsFace, m_dbcsWeight,
                            m_dbcsText, QStringLiteral("中文样本ABC"), {3}, {"24x24 sample:"});
    m_sbcsFace->setObjectName(QStringLiteral("SBCSNameCombo"));
    m_sbcsWeight->setObjectName(QStringLiteral("SBCSWeightCombo"));
    m_dbcsFace->setObjectName(QStringLiteral("DBCSNameCombo"));
    m_dbcsWeight->setObjectName(QStringLiteral("DBCSWeightCombo"));
    m_dbcsGroup = dbcs;
    auto *l = new QVBoxLayout(page);
    l->addWidget(sbcs);
    l->addWidget(dbcs);
    l->addStretch(1);
    return page;
}

void TPreferDlg::refreshSamples()
{
    // Returns while the pages are still being built and any of these widgets is not made yet.
    if (!m_samples[3] || !m_sbcsFace || !m_dbcsWeight)
        return;
    // Drawing a sample renders its font: a hidden dialog (built with the main window) draws
    // them when it shows.
    m_samplesStale = !isVisible();
    if (m_samplesStale)
        return;
    const struct {
        int w, h;
    } sizes[3] = {{8, 16}, {8, 24}, {16, 32}};
    for (int i = 0; i < 3; ++i)
        m_samples[i]->setPixmap(scaleFontSample(m_sbcsText->text(), m_sbcsFace->currentText(),
                                                m_sbcsWeight->currentIndex(), sizes[i].w, sizes[i].h));
    m_samples[3]->setPixmap(scaleFontSample(m_dbcsText->text(), m_dbcsFace->currentText(), m_dbcsWeight->currentIndex(), 12, 24));
}

QWidget *TPreferDlg::buildSchedule()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ScheduleSheet"));
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("ScheduleBox"));
    auto *v = new QVBoxLayout(inner);
    // The names of the repeat spins of Update PLU and Update price are the language file's.
    const struct {
        const char *title;
        int minMin, minMax;
        bool seconds, autoBox;
        const char *minutesName, *secondsName;
    } jobs[4] = {
        {"&Download PLU", 1, 480, false, false, "CycDownloadPLUIntervalSpinEdit", nullptr},
        {"&Update PLU", 0, 480, true, true, "CycUpdatePLUIntervalSpinEdit", "spedtCycUpdatePLUSecs"},
        {"Update &price", 0, 480, true, false, "CycUpdatePriceIntervalSpinEdit", "SpedtCycUpdatePriceSecs"},
        {"Update PLU && upload &account", 15, 480, false, false, "CycUploadAccountIntervalSpinEdit", nullptr},
    };
    // Counts only jobs with seconds, giving lblTimeMsFormat1 and 2, while the hour labels use the
    // job index 1..4.
    int msFormat = 0;
    for (int j = 0; j < 4; ++j) {
        Job &job = m_jobs[j];
        auto *g = new QGroupBox(QString::fromLatin1(jobs[j].title), inner);
        g->setObjectName(QStringLiteral("ScheduleGroup%1").arg(j + 1));
        auto *grid = new QGridLayout(g);
        job.repeat = check(g, "RepeatChk", QStringLiteral("Repeat"));
        // Minute ranges: Download PLU 1..480, Update PLU and Update price 0..480, upload account
        // 15..480.
        job.minutes = spin(g, jobs[j].minutesName, jobs[j].minMin, jobs[j].minMax);
        grid->addWidget(job.repeat, 0, 0);
        grid->addWidget(job.minutes, 0, 1);
        if (!jobs[j].seconds)
            grid->addWidget(label(g, "lblMinutes", QStringLiteral("minutes")), 0, 2, 1, 3);
        if (jobs[j].seconds) {
            // minutes : seconds
            job.minutes->setToolTip(QStringLiteral("minutes"));
            job.seconds = spin(g, jobs[j].secondsName, 0, 60);
            job.seconds->setToolTip(QStringLiteral("seconds (at least 30 while the minutes are 0)"));
            grid->addWidget(new QLabel(QStringLiteral(":"), g), 0, 2);
            grid->addWidget(job.seconds, 0, 3);
            grid->addWidget(label(g, qPrintable(QStringLiteral("lblTimeMsFormat%1").arg(++msFormat)),
                                  QStringLiteral("(mm:ss)")),
                            0, 4);
            // The lambda keeps only the seconds spin, so no dialog state is read when minutes
            // change.
            connect(job.minutes, &QSpinBox::valueChanged, this, [s = job.seconds](int m) {
                s->setMinimum(minRepeatSeconds(m)); // raises a smaller value
            });
        }
        job.daily = check(g, "DailyChk", QStringLiteral("Daily start at"));
        job.hour = spin(g, "HourSpin", 0, 23);
        job.minute = spin(g, "MinuteSpin", 0, 59);
        grid->addWidget(job.daily, 1, 0);
        grid->addWidget(job.hour, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral(":"), g), 1, 2);
        grid->addWidget(job.minute, 1, 3);
        grid->addWidget(label(g, qPrintable(QStringLiteral("lblTimeHmFormat%1").arg(j + 1)), QStringLiteral("(hh:mm)")),
                        1, 4);
        // Only Update PLU has the Auto box; values() and setValues touch autoUpdate of m_jobs[1]
        // alone.
        if (jobs[j].autoBox) {
            job.autoUpdate = check(g, "dailyautoupdateplu", QStringLiteral("Auto"));
            grid->addWidget(job.autoUpdate, 1, 5);
        }
        grid->setColumnStretch(6, 1);
        v->addWidget(g);
    }
    v->addStretch(1);
    m_scheduleScroll = new QScrollArea(page);
    m_scheduleScroll->setObjectName(QStringLiteral("ScheduleScrollBox"));
    m_scheduleScroll->setWidget(inner);
    m_scheduleScroll->setWidgetResizable(true);
    // One scroll-arrow step moves 25 pixels.
    m_scheduleScroll->verticalScrollBar()->setSingleStep(25);
    auto *l = new QVBoxLayout(page);
    l->addWidget(m_scheduleScroll);
    return page;
}

QWidget *TPreferDlg::buildTcpip()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TCPIPSheet"));
    m_useTcp = check(page, "UseTCPIPChk", QStringLiteral("&Use TCP/IP to exchange data with other program"));
    m_tcpAddress = edit(page, "AddressEdit");
    m_tcpPort = edit(page, "PortEdit");
    auto *form = new QFormLayout;
    form->addRow(label(page, "lblAddress", QStringLiteral("Address:")), m_tcpAddress);
    form->addRow(label(page, "lblPort", QStringLiteral("Port:")), m_tcpPort);
    auto *l = new QVBoxLayout(page);
    l->addWidget(m_useTcp);
    l->addLayout(form);
    l->addStretch(1);
    return page;
}

QWidget *TPreferDlg::buildFtp()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("FTPSheet"));
    m_useFtp = check(page, "UseFtpChk", QStringLiteral("&Use FTP  to get PLU file"));
    m_ftpHost = edit(page, "HostEdit");
    m_ftpPort = edit(page, "FtpPortEdit");
    m_ftpUser = edit(page, "UserEdit");
    m_ftpPass = edit(page, "PassEdit");
    // The password is masked on screen but stored as typed in ftpPassword.
    m_ftpPass->setEchoMode(QLineEdit::Password);
    m_ftpDir = edit(page, "DirEdit");
    auto *mode = new QGroupBox(QStringLiteral("&Transfer mode"), page);
    mode->setObjectName(QStringLiteral("TransferModeGroup"));
    auto *ml = new QHBoxLayout(mode);
    m_ascii = new QRadioButton(text("sAscii", "ASCII"), mode);
    m_binary = new QRadioButton(text("sBinary", "Binary"), mode);
    ml->addWidget(m_ascii);
    ml->addWidget(m_binary);
    ml->addStretch(1);
    auto *form = new QFormLayout;
    form->addRow(label(page, "lblHost", QStringLiteral("Host:")), m_ftpHost);
    form->addRow(label(page, "lblFtpPort", QStringLiteral("Port:")), m_ftpPort);
    form->addRow(label(page, "lblUser", QStringLiteral("User:")), m_ftpUser);
    form->addRow(label(page, "lblPassword", QStringLiteral("Password:")), m_ftpPass);
    form->addRow(label(page, "lblDir", QStringLiteral("Directory:")), m_ftpDir);
    auto *l = new QVBoxLayout(page);
    l->addWidget(m_useFtp);
    l->addLayout(form);
    l->addWidget(mode);
    l->addStretch(1);
    return page;
}

QWidget *TPreferDlg::buildExternal()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ExternalSheet"));
    m_startExt = check(page, "StartChk", QStringLiteral("&Start external program  to generate PLU file"));
    auto *grid = new QGridLayout;
    const char *captions[2] = {"Download PLU:", "Update PLU:"};
    for (int i = 0; i < 2; ++i) {
        // Index i is 0 or 1, while browseApp and executeApp take 1 or 2 and subtract one.
        m_app[i] = edit(page, i == 0 ? "App1Edit" : "App2Edit");
        auto *browse = new QPushButton(QStringLiteral("Browse"), page);
        browse->setObjectName(QStringLiteral("BrowseBtn%1").arg(i + 1));
        auto *run = new QPushButton(QStringLiteral("Execute!"), page);
        run->setObjectName(QStringLiteral("ExecuteBtn%1").arg(i + 1));
        connect(browse, &QPushButton::clicked, this, [this, i] { browseApp(i + 1); });
        connect(run, &QPushButton::clicked, this, [this, i] { executeApp(i + 1); });
        grid->addWidget(label(page, i == 0 ? "lblApp1" : "lblApp2", QLatin1String(captions[i])), i * 2, 0, 1, 3);
        grid->addWidget(m_app[i], i * 2 + 1, 0);
        grid->addWidget(browse, i * 2 + 1, 1);
        grid->addWidget(run, i * 2 + 1, 2);
    }
    grid->setColumnStretch(0, 1);
    auto *l = new QVBoxLayout(page);
    l->addWidget(m_startExt);
    l->addLayout(grid);
    l->addStretch(1);
    return page;
}

void TPreferDlg::browseApp(int which)
{
    QLineEdit *e = m_app[which - 1];
    // The command is split like a shell line; the folder of its first token starts the file
    // dialog, else the program folder does.
    const QStringList parts = QProcess::splitCommand(e->text());
    const QString start = parts.isEmpty() ? m_ctx.programDir : QFileInfo(parts.first()).absolutePath();
    const QString f = m_ctx.askProgramFile(start);
    if (!f.isEmpty())
        e->setText(f.contains(u' ') ? u'"' + f + u'"' : f);
}

bool TPreferDlg::executeApp(int which)
{
    QStringList args = QProcess::splitCommand(m_app[which - 1]->text());
    // An empty command returns false without a message.
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    // Example: "tool.exe -x" runs tool.exe with the argument -x from programDir; an absolute
    // program runs from its own folder.
    const QString dir = QFileInfo(program).isAbsolute() ? QFileInfo(program).absolutePath() : m_ctx.programDir;
    if (m_ctx.startProgram(program, args, dir))
        return true;
    m_ctx.message(QStringLiteral("%1 could not be started.").arg(QDir::toNativeSeparators(program)));
    return false;
}

void TPreferDlg::selectFace(QComboBox *box, const QString &name)
{
    // MatchFixedString matches the whole name case-insensitively; an empty or unknown name selects
    // the first face, and an empty combo is left with no selection.
    const int i = name.isEmpty() ? -1 : box->findText(name, Qt::MatchFixedString);
    box->setCurrentIndex(i >= 0 ? i : (box->count() > 0 ? 0 : -1));
}

PreferSettings TPreferDlg::values() const
{
    // Starting from m_current keeps settings that have no widget at their loaded values.
    PreferSettings s = m_current;
    s.workDir = m_workDir->text();
    s.decimalPosition = m_decimal->value();
    s.isFullCode = m_fullCode->isChecked();
    s.hotkeyWay = m_hotkey[1]->isChecked() ? 1 : 0;
    s.rebateWay = m_rebate[1]->isChecked() ? 1 : 0;
    s.filterPluChk = m_filterPlu->isChecked();
    for (int r = 0; r < 25; ++r)
        s.userWeightUnits[r] = m_units->item(r, 1)->text();
    ScheduleSettings &c = s.schedule;
    c.useCycDownloadPLU = m_jobs[0].repeat->isChecked();
    c.cycDownloadPLUInterval = m_jobs[0].minutes->value();
    c.useDailyDownloadPLU = m_jobs[0].daily->isChecked();
    c.downloadHour = m_jobs[0].hour->value();
    c.downloadMinute = m_jobs[0].minute->value();
    c.useCycUpdatePLU = m_jobs[1].repeat->isChecked();
    c.cycUpdatePLUInterval = m_jobs[1].minutes->value();
    c.cycUpdatePLUSecs = m_jobs[1].seconds->value();
    c.useDailyUpdatePLU = m_jobs[1].daily->isChecked();
    c.useDailyAutoUpdatePLU = m_jobs[1].autoUpdate->isChecked();
    c.updateHour = m_jobs[1].hour->value();
    c.updateMinute = m_jobs[1].minute->value();
    c.useCycUpdatePrice = m_jobs[2].repeat->isChecked();
    c.cycUpdatePriceInterval = m_jobs[2].minutes->value();
    c.cycUpdatePriceSecs = m_jobs[2].seconds->value();
    c.useDailyUpdatePrice = m_jobs[2].daily->isChecked();
    c.updatePriceHour = m_jobs[2].hour->value();
    c.updatePriceMinute = m_jobs[2].minute->value();
    c.useCycUploadAccount = m_jobs[3].repeat->isChecked();
    c.cycUploadAccountInterval = m_jobs[3].minutes->value();
    c.useDailyUploadAccount = m_jobs[3].daily->isChecked();
    c.uploadAccountHour = m_jobs[3].hour->value();
    c.uploadAccountMinute = m_jobs[3].minute->value();
    s.useTcpip = m_useTcp->isChecked();
    s.tcpAddress = m_tcpAddress->text();
    s.tcpPort = m_tcpPort->text();
    s.useFtp = m_useFtp->isChecked();
    s.ftpHost = m_ftpHost->text();
    s.ftpPort = m_ftpPort->text();
    s.ftpUser = m_ftpUser->text();
    s.ftpPassword = m_ftpPass->text();
    s.ftpDir = m_ftpDir->text();
    s.ftpBinary = m_binary->isChecked();
    s.startExternal = m_startExt->isChecked();
    s.app1 = m_app[0]->text();
    s.app2 = m_app[1]->text();
    s.sbcsName = m_sbcsFace->currentText();
    // currentIndex is -1 with no selection; that is stored as 0.
    s.sbcsWeight = std::max(0, m_sbcsWeight->currentIndex());
    s.dbcsName = m_dbcsFace->currentText();
    s.dbcsWeight = std::max(0, m_dbcsWeight->currentIndex());
    return s;
}

void TPreferDlg::setValues(const PreferSettings &s)
{
    m_workDir->setText(s.workDir);
    m_decimal->setValue(s.decimalPosition);
    m_fullCode->setChecked(s.isFullCode);
    m_hotkey[s.hotkeyWay == 1 ? 1 : 0]->setChecked(true);
    m_rebate[s.rebateWay == 1 ? 1 : 0]->setChecked(true);
    m_filterPlu->setChecked(s.filterPluChk);
    for (int r = 0; r < 25; ++r)
        m_units->item(r, 1)->setText(s.userWeightUnits[r]);
    const ScheduleSettings &c = s.schedule;
    auto job = [](Job &j, bool repeat, int minutes, bool daily, int hour, int minute) {
        j.repeat->setChecked(repeat);
        j.minutes->setValue(minutes);
        j.daily->setChecked(daily);
        j.hour->setValue(hour);
        j.minute->setValue(minute);
    };
    job(m_jobs[0], c.useCycDownloadPLU, c.cycDownloadPLUInterval, c.useDailyDownloadPLU, c.downloadHour, c.downloadMinute);
    job(m_jobs[1], c.useCycUpdatePLU, c.cycUpdatePLUInterval, c.useDailyUpdatePLU, c.updateHour, c.updateMinute);
    // Setting minutes emits no change when the value was already the same, so the seconds floor is
    // set here before the stored seconds, which QSpinBox then raises to it if lower.
    m_jobs[1].seconds->setMinimum(minRepeatSeconds(m_jobs[1].minutes->value()));
    m_jobs[1].seconds->setValue(c.cycUpdatePLUSecs);
    m_jobs[1].autoUpdate->setChecked(c.useDailyAutoUpdatePLU);
    job(m_jobs[2], c.useCycUpdatePrice, c.cycUpdatePriceInterval, c.useDailyUpdatePrice, c.updatePriceHour,
        c.updatePriceMinute);
    m_jobs[2].seconds->setMinimum(minRepeatSeconds(m_jobs[2].minutes->value()));
    m_jobs[2].seconds->setValue(c.cycUpdatePriceSecs);
    job(m_jobs[3], c.useCycUploadAccount, c.cycUploadAccountInterval, c.useDailyUploadAccount, c.uploadAccountHour,
        c.uploadAccountMinute);
    m_useTcp->setChecked(s.useTcpip);
    m_tcpAddress->setText(s.tcpAddress);
    m_tcpPort->setText(s.tcpPort);
    m_useFtp->setChecked(s.useFtp);
    m_ftpHost->setText(s.ftpHost);
    m_ftpPort->setText(s.ftpPort);
    m_ftpUser->setText(s.ftpUser);
    m_ftpPass->setText(s.ftpPassword);
    m_ftpDir->setText(s.ftpDir);
    (s.ftpBinary ? m_binary : m_ascii)->setChecked(true);
    m_startExt->setChecked(s.startExternal);
    m_app[0]->setText(s.app1);
    m_app[1]->setText(s.app2);
    selectFace(m_sbcsFace, s.sbcsName);
    selectFace(m_dbcsFace, s.dbcsName);
    // Weight indexes are clamped to 0..9 before they are selected.
    m_sbcsWeight->setCurrentIndex(std::clamp(s.sbcsWeight, 0, 9));
    m_dbcsWeight->setCurrentIndex(std::clamp(s.dbcsWeight, 0, 9));
    // Draws the samples now, or marks them stale while hidden.
    refreshSamples();
}

void TPreferDlg::LoadSettings()
{
    // The user store is re-read on every load.
    if (m_users)
        m_users->Reload();
    if (m_ctx.cfg)
        m_current.load(*m_ctx.cfg, m_ctx.programDir);
    setValues(m_current);
    // The trace folder comes from ParamCfg.dat, not from the main config.
    m_traceDir->setText(TLocalConfig(localConfigPath()).TraceCodeDir());
    m_scheduleScroll->verticalScrollBar()->setValue(0);
}

bool TPreferDlg::SaveSettings()
{
    QString error;
    // Users are saved first; a failure stops before any setting is written.
    if (m_users && !m_users->SaveUsers(&error)) {
        m_ctx.message(error);
        return false;
    }
    const PreferSettings s = values();
    if (m_ctx.cfg && !s.save(*m_ctx.cfg, &error)) {
        m_ctx.message(error);
        return false;
    }
    // m_current takes the new values only after the config save succeeded; openPreferences reads
    // them through current().
    m_current = s;
    // A failure here returns false though the main settings are already saved and in m_current.
    if (m_ctx.showTraceCode && !TLocalConfig(localConfigPath()).SetTraceCodeDir(m_traceDir->text())) {
        m_ctx.message(QStringLiteral("The trace code directory cannot be written to %1.")
                          .arg(QDir::toNativeSeparators(localConfigPath())));
        return false;
    }
    return true;
}

QString TPreferDlg::localConfigPath() const
{
    return m_ctx.programDir + QStringLiteral("/ParamCfg.dat");
}

void TPreferDlg::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Samples skipped while the dialog was hidden are drawn now.
    if (m_samplesStale)
        refreshSamples();
    // Indonesian hides the external-program and TCP/IP tabs, checked at each show.
    if (m_ctx.languageCode == QLatin1String("INDONESIA"))
        for (QWidget *p : {m_extPage, m_tcpPage})
            m_pages->setTabVisible(m_pages->indexOf(p), false);
    // Every page's tab shows at once: the dialog is widened to the tabs of the font in use,
    // which may differ from one machine (or one chosen interface font) to the next.
    const QMargins margins = layout()->contentsMargins();
    // Example: a tab bar wanting 640 with margins 9 and 9 and a frame width of 1 needs 640 + 18 +
    // 2 + 8 = 668, so a 600-wide dialog grows to 668; it never shrinks here.
    const int need = m_pages->tabBar()->sizeHint().width() + margins.left() + margins.right() +
                     2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    if (need > width())
        resize(need, height());
}

void TPreferDlg::accept()
{
    // Gives a language id when a repeat interval of the edited schedule is refused, else nothing.
    if (const auto id = refusedRepeatInterval(values().schedule)) {
        QString pattern = m_ctx.langStr(*id);
        // The message's %d becomes kMinRepeatSeconds, and the dialog stays open for correction.
        m_ctx.message(pattern.replace(QStringLiteral("%d"), QString::number(kMinRepeatSeconds)));
        return;
    }
    QDialog::accept();
}

bool TPreferDlg::Execute()
{
    // A dialog already showing is only brought forward and reports true, with no load or save.
    if (isVisible()) {
        raise();
        activateWindow();
        return true;
    }
    LoadSettings();
    if (exec() != QDialog::Accepted)
        return false;
    // After OK, a failed save returns false once its message was shown.
    return SaveSettings();
}

QString fullCodeChangedText(const QString &baseCaption)
{
    // The notice embeds the base caption at %1.
    return QStringLiteral("修改生鲜字库选项后需重新下载生鲜字库及PLU资料。\n\n操作方法:\n1:关闭所有的Itemdesk 。\n2:关闭%1的其他运行实例。\n"
                          "3:执行\"网络|下载数据\"菜单命令下载生鲜字库及PLU资料。")
        .arg(baseCaption);
}

void TPreferDlg::showPage(PreferPage page)
{
    // The tabs stand in the order of PreferPage; a hidden one is never shown.
    const int index = int(page);
    // Example: with the TCP/IP tab hidden, asking for that page opens the first tab.
    m_pages->setCurrentIndex(index < m_pages->count() && m_pages->isTabVisible(index) ? index : 0);
}

TPreferDlg &preferencesDialog(TCorvexForm &form)
{
    // One dialog per form: found as a direct child named PreferDlg, else made with the form as its
    // parent, which owns it.
    if (auto *made = form.findChild<TPreferDlg *>(QStringLiteral("PreferDlg"), Qt::FindDirectChildrenOnly))
        return *made;
    tmk::Startup &st = form.startup();
    TPreferDlg::Context c;
    c.cfg = &st.systemCfg();
    c.programDir = form.programDir();
    c.userStorePath = tmk::TUserManager::defaultPath(form.programDir());
    // Upper-cased here because the dialog compares them with upper-case names.
    c.languageCode = st.values().code.toUpper();
    c.area = st.values().area.toUpper();
    c.certiStatus = st.values().certiStatus;
    c.showTraceCode = st.config().isShowTraceCode;
    c.langStr = [&form](const QString &id) { return form.LangStr(id); };
    c.message = [&form](const QString &t) { form.hooks().message(QMessageBox::Warning, t); };
    // The directory argument is dropped; the form's hook gets only the program and its arguments.
    c.startProgram = [&form](const QString &p, const QStringList &a, const QString &) {
        return form.hooks().startProgram(p, a);
    };
    auto *dlg = new TPreferDlg(std::move(c), &form);
    // Translation is applied once, right after creation.
    tmk::TranslateForm(dlg, st.language());
    return *dlg;
}

void installPreferencesCommand(TCorvexForm &form)
{
    form.setCommand(QStringLiteral("Preferences1"), [&form] { openPreferences(form, PreferPage::General); });
}

void openPreferences(TCorvexForm &form, PreferPage page)
{
    TPreferDlg *dlg = &preferencesDialog(form);
    dlg->showPage(page);
    // A cancel or a failed save leaves the form's settings untouched.
    if (!dlg->Execute())
        return;
    const PreferSettings &s = dlg->current();
    CorvexSettings &cs = form.settings();
    const QString mapped = tmk::files::mapWindowsPath(s.workDir, cs.programDir);
    // The work directory is mapped from a Windows-style path and used only when it names an
    // existing folder, else the program folder is.
    cs.workDir = !mapped.isEmpty() && QFileInfo(mapped).isDir() ? mapped : cs.programDir;
    cs.hotkeyWay = s.hotkeyWay;
    cs.rebateWay = s.rebateWay;
    cs.filterPluChk = s.filterPluChk;
    cs.userWeightUnits = s.userWeightUnits;
    cs.schedule = s.schedule;
    // The filter flag also goes straight to the machine list.
    form.machineList().FilterByIp = s.filterPluChk;
    form.applyWorkDir();
    scheduleCommands(form).applySettings();
    // The character list is read afresh by every command that maps names with it.
    tmk::StartupValues &v = form.startup().values();
    // Compared before being overwritten, so the notice appears only on an actual change, and only
    // when the language code is CHINESE.
    const bool fullCodeChanged = v.isFullCode != s.isFullCode;
    v.isFullCode = s.isFullCode;
    if (fullCodeChanged && v.code.toUpper() == QLatin1String("CHINESE"))
        form.hooks().titledMessage(QMessageBox::Information, QStringLiteral("TMK5824"),
                                   fullCodeChangedText(form.baseCaption()));
}

} // namespace tmk5824
