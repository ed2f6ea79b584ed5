/*
 * Builds and runs the settings dialog for the scale's function block. Five group boxes (Basic,
 * Advanced, Weight Unit, Security, Set BarCode 99) are built from static row tables inside one
 * scrollable tab, and each control is tied to an ini key through maps keyed by object name or key.
 * LoadSettings fills the controls from a section. SaveSettings writes every control back to the
 * Default section in one beginUpdate/endUpdate batch, and done() calls it on every close. The
 * barcode part edits the six-slot BarcodeFormat held by reference: choosing a list item calls
 * SelectBarcodeElement, the length, shift and check boxes edit the current slot, and
 * ShowBarcodeComposition redraws the line under each slot. While code sets these controls,
 * m_filling keeps their change signals from writing back into the format.
 */
#include "set_fun_form.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "scale_link/corvex_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

using tmk::TSetBarCode;

namespace tmk5824 {

namespace {

// The only section SaveSettings writes, and the section LoadSettings reads for any name other than
// "DefaultValue".
const QString kDefault = QStringLiteral("Default");
const QString kSection = QStringLiteral("SetFunForm");
// Name of the dynamic property on a number check box that holds the number it was loaded with, so
// SaveSettings can write that number back.
const char *const kLoadedNumber = "loadedNumber";

// control is the object name and map key, caption is the fallback text, key is the ini key;
// low/high set the spin's range and def is the value read when the key is missing.
struct SpinRow {
    const char *control, *caption, *key;
    int low, high, def;
    bool stepOnly = false;   // the arrows step it; typed numbers are not taken
};
// Table order is grid order: two spins per grid row, left then right, followed by the two
// label-type lists.
const SpinRow kBasicSpins[] = {
    {"PaperTypeEdit", "Paper type:", "Paper type", 0, 4, 0, true},
    {"LabelTypeEdit", "Label type:", "Label type", 0, 9, 6, true},
    {"BarCodeTypeEdit", "Barcode type:", "Barcode type", 0, 99, 0, true},
    {"TorlanceEdit", "Package torlance:", "Package torlance", 1, 20, 1, true},
    {"DateFormatEdit", "Date format:", "Date format", 0, 2, 1, true},
    {"YearFormatEdit", "Year format:", "Year format", 0, 1, 0, true},
    {"DecimalEdit", "Decimal position:", "Decimal position", 0, 4, 2, true},
    {"PrecisionEdit", "Total price precision:", "Total price precision", 1, 5, 2, true},
    {"RoundingEdit", "Rounding:", "Rounding", 1, 20, 5, true},
    {"Message1Edit", "Message1:", "Message1", 0, 197, 0},
    {"Message2Edit", "Message2:", "Message2", 0, 197, 0},
    {"Barcode18Edit", "Barcode print type:", "18-Barcode", 0, 7, 0},
    {"DisplayDarknessEdit", "Display darkness", "Display darkness", 0, 255, 2},
    {"SpinEdit3", "print zero weight", "Allow print zero weight", 0, 2, 1},
    {"edtLcdBackGround", "背光亮度等级 ", "LcdBackGround", 0, 4, 0},
    {"spedtSleep", "休眠时间(分钟)", "Sleep Times", 0, 200, 0},
    {"spedtCopys", "复印张数", "Number of copies", 0, 100, 0},
    {"edtTicketAlign", "小票品名对齐方式", "Tick Align", 0, 2, 0},
    {"SaleDateAdjustEdit", "Sale date adjust", "Sale date adjust", 0, 255, 0},
    {"AllPluBarcodeType", "所有计重条码类型 ", "All PLU Barcode Type", 0, 105, 0},
    {"edtAllPCSBarCodeType", "所有计件条码类型 ", "All PCS BarCodeType", 0, 105, 0},
};
// A row with an empty caption gets no label and no place in the form layout and stays hidden; only
// HeatTimeEdit has one.
const SpinRow kAdvancedSpins[] = {
    {"HeatTimeEdit", "", "Heat time", -8, -4, -6, true},
    {"AlignEdit", "Align paper:", "Align", -8, 8, 0, true},
    {"PrintSpeedEdit", "Print speed:", "Print speed", 0, 7, 0, true},
    {"PrintDirectionEdit1", "Print direction:", "Print direction", 0, 3, 0, true},
    {"HorzOffsetEdit", "Horizontal Offset:", "Horizontal offset", 0, 16, 0, true},
    {"AccountTypeEdit", "Account type:", "Account type", 0, 2, 0, true},
    {"BackStepEdit", "Back step:", "Back step", 0, 96, 0, true},
};

struct CheckRow {
    const char *control, *caption, *key;
    bool def;
    bool inverted = false;   // checked when the key is off
    // The key is a number the function block carries as it stands (a nibble of byte 105): a
    // checked box keeps the number it was loaded with, so an uploaded 2 goes back as 2.
    bool number = false;
};
// Table order is grid order. The heading for the power-on settings goes in just before
// "chkPwonAutoPrn". ZUnitPriceChk is inverted, and the two "Enable ..." rows are number rows.
const CheckRow kBasicChecks[] = {
    {"PrintBackground", "Print background", "Print Background", true},
    {"PrintUnitPrice", "Print weight unit of unit price", "Print weight unit of unit price", true},
    {"PrintWeight", "Print weight unit of weight", "Print weight unit of weight", true},
    {"PrintTime", "Print time", "Print Time", false},
    {"UseExtHotkey", "Use extended hotkey", "Use extended hotkey", true},
    {"PrintRebateMark", "Print discount mark", "Print rebate mark", false},
    {"UseOriginalPrice", "Use original price in barcode", "Use original price", false},
    {"PrintQuantity", "Print quantity", "Print quantity", false},
    {"UpdateTime", "Update time when connect to PC", "Update time", true},
    {"AntiWind", "Anti-wind", "Anti-wind", true},
    {"AutoNameWidth", "Auto name width", "Auto Name Width", false},
    {"TotalPriceDiscount", "Total price discount", "Total price discount", false},
    {"NewShelfMode", "Use new shelf mode", "Use new shelf mode", false},
    {"LockPrice", "Lock price", "Lock price", false},
    {"RebateTo23Department", "Rebate to 23 department", "Rebate to 23 department", false},
    {"NoGapLabel", "No gap label", "No gap label", false},
    {"UseExtShelfTime", "Use extended shelf time", "Use Ext Shelf Time", false},
    {"Msg1only", "Use Msg1 and  msg2", "Use Message2", false},
    {"ZUnitPriceChk", "Allow print zero price", "Allow zero price Rejigger", true, true},
    {"pintean13barcode", "Prohibit printing EAN-13 code", "Prohibit printing EAN-13 code", false},
    {"NonprintAfterenterprice", "Non print after enter price", "Non print after enter price", false},
    {"chkPwonAutoPrn", "开机默认自动打印", "Power on Auto Print", false},
    {"ChkPaperCoverPrn", "开机默认开启取纸侦测 ", "Power on PaperCoverPrn", true},
    {"ChkDispUnitItem", "开启显示总价栏和单价栏单位", "DispUnitItem", false},
    {"ChkChangePrice", "长按【价格】按键永久变价", "Long Press ChangePrice", false},
    {"ChkEnableBarCode", "启用计重计件条码类型", "Enable BarCodeType", false, false, true},
    {"chkEnableLabelType", "启用计重计件标签类型", "Enable LabelType", false, false, true},
    {"OnlyPLUKey", "Only PluKey can be used", "Only PluKey can be used", false},
};

// lock is the check box's object name and map key; caption is both its fallback text and the ini
// key of its bool; pinKey is the PIN's ini key and its label's fallback text.
struct LockRow {
    const char *lock, *caption, *pinControl, *pinKey;
};
// Index i pairs with m_pins[i] and m_pinLabels[i], and the load and save loops run over exactly
// these six. LockTare is last, so m_pins.last() is its PIN.
const LockRow kLocks[] = {
    {"LockSystem", "Lock system function", "UnLockSystemPWD", "UnLock system password"},
    {"LockAccount", "Lock account function", "UnLockAccountPWD", "UnLock account password"},
    {"LockDiscount", "Lock discount function", "UnLockDiscountPWD", "UnLock discount password"},
    {"LockPLU", "Lock PLU edit function", "UnLockPLUPWD", "UnLock PLU edit password"},
    {"LockChangePrice", "Lock change price function", "UnLockChangePricePWD", "UnLock change price password"},
    {"LockTare", "Lock tare function", "UnlockTarePWD", "UnLock tare password"},
};

// The index is the bit number in "Weight unit flag"; the 13 names match the 13-bit loops in
// weightUnitPage, LoadSettings and SaveSettings.
const char *const kUnitNames[] = {"g", "10g", "100g", "Kg", "Oz", "lb", "50g", "500g", "600g",
                                  "pcs(g)", "pcs(Kg)", "pcs(Oz)", "pcs(lb)"};
// The items of both label-type lists; LoadSettings matches the stored text, trimmed and
// upper-cased, against them.
const char *const kLabelKinds[] = {"D0", "D1", "A0", "A1", "B0", "B1", "C0", "C1", "E0", "E1"};
// Each entry is {object name, ini key that is also the m_texts key, default text}; these edits are
// never shown and only carry their values through load and save.
const char *const kHiddenTexts[][3] = {{"ADEdit", "AD value", "1536"},
                                       {"AADEdit", "Adjust AD value", "0"},
                                       {"ServerIPEdit", "Server IP", ""}};

// Table captions are UTF-8 literals, some of them not Latin-1, so they are converted as UTF-8.
QString u8(const char *s) { return QString::fromUtf8(s); }

// The language file names a few labels of the Basic group apart from their boxes.
QString labelKey(const char *control)
{
    // The two label-type lists pass their ini keys in place of a control name, which is why those
    // keys appear in this table.
    static const std::pair<const char *, const char *> named[] = {
        {"edtLcdBackGround", "Label30"},   {"spedtSleep", "lblSleep"},     {"spedtCopys", "lblCopies"},
        {"edtTicketAlign", "lblTicketAlign"}, {"AllPluBarcodeType", "Label34"}, {"edtAllPCSBarCodeType", "Label37"},
        {"All weight LabelType", "Label38"}, {"All PCS LabelType", "Label36"},
    };
    for (const auto &[box, label] : named)
        if (qstrcmp(box, control) == 0)
            return QLatin1String(label) + QStringLiteral(".Caption");
    // Any other control takes "<control>Label.Caption", e.g. "PaperTypeEdit" gives
    // "PaperTypeEditLabel.Caption", while "spedtSleep" maps to "lblSleep.Caption".
    return QLatin1String(control) + QStringLiteral("Label.Caption");
}

// The label's name: its key without ".Caption", so the form's translation reaches it too.
QString labelName(const char *control)
{
    // Eight characters is the length of ".Caption", so "lblSleep.Caption" becomes "lblSleep".
    return labelKey(control).chopped(8);
}

int intOf(const tmk::IniFile &cfg, const QString &section, const QString &key, int def)
{
    return cfg.readInteger(section, key, def);
}

// Weight, total price and unit price keep a check flag in bit 3 of their digit count and show
// the check box; every other element's digit count is all its own.
bool hasCheckFlag(int id)
{
    return id == 1 || id == 4 || id == 5;
}

// A spin box that the arrows (buttons and keys) step but that takes no typed number.
void makeStepOnly(QSpinBox *spin)
{
    // The spin box's own line edit holds the typed text; making it read-only stops typing while
    // the arrows still step. If no line edit is found, the spin is left as it is.
    if (auto *edit = spin->findChild<QLineEdit *>())
        edit->setReadOnly(true);
}

// The hints the form gives its boxes where the designer gave one (translated under .Hint).
const std::pair<const char *, const char *> kSpinHints[] = {
    {"PaperTypeEdit", "0: label, 1: receipt, 2: no rewinder, 3: label without release paper"},
    {"BarCodeTypeEdit", "Non-PLU barcode type:0~99"},
    {"RoundingEdit", "Rounding rules: 1, 5..10"},
};

} // namespace

// cfg and format are held by reference: cfg is saved in done(), and the barcode slots are edited
// in place in format.
TSetFunForm::TSetFunForm(tmk::IniFile &cfg, const tmk::LanguageFile &language, const tmk::BarcodeElementTable &elements,
                         BarcodeFormat &format, Options options, Hooks hooks, QWidget *parent)
    : QDialog(parent), m_cfg(cfg), m_language(language), m_elements(elements), m_format(format),
      m_options(std::move(options)), m_hooks(std::move(hooks))
{
    // The object name matches the language section that text() reads, so captions looked up by
    // control name resolve under "SetFunForm".
    setObjectName(kSection);
    setWindowTitle(text(QStringLiteral("Caption"), QStringLiteral("设置功能")));
    // With a default message box in place, later calls to m_hooks.message need no null check.
    if (!m_hooks.message)
        m_hooks.message = [this](const QString &m) { QMessageBox::information(this, QString(), m); };

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Each button takes its caption from "<name>.Caption" in the language file, falling back to
    // the given text, and is kept in m_buttons by name in the order added.
    auto addButton = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(text(QLatin1String(name) + QStringLiteral(".Caption"), u8(caption)), this);
        b->setObjectName(QLatin1String(name));
        m_buttons.insert(QLatin1String(name), b);
        bar->addWidget(b);
        return b;
    };
    // Closing goes through accept, so done() saves the settings.
    connect(addButton("CloseBtn", "&Close"), &QPushButton::clicked, this, &QDialog::accept);
    QPushButton *up = addButton("UploadSetFunBtn", "upload SetFun");
    QPushButton *down = addButton("DownSetFunBtn", "Download SetFun");
    // Each button is shown only when its hook exists; the click handlers call the hook without
    // checking, relying on the hidden button never being clicked.
    up->setVisible(bool(m_hooks.upload));
    down->setVisible(bool(m_hooks.download));
    // accept() runs done(), which saves, so the dialog is closed and its settings written before
    // the upload hook runs.
    connect(up, &QPushButton::clicked, this, [this] {
        if (m_hooks.refuseWhileBusy && m_hooks.refuseWhileBusy())
            return;
        accept();
        m_hooks.upload();
    });
    // The settings are saved first so the download hook sees the values on screen; accept then
    // saves them once more while closing.
    connect(down, &QPushButton::clicked, this, [this] {
        if (m_hooks.refuseWhileBusy && m_hooks.refuseWhileBusy())
            return;
        SaveSettings(m_cfg);
        m_hooks.download();
        accept();
    });
    // Only the chosen file's Default section is read into the controls. m_cfg changes only when
    // the dialog is later saved, and the current barcode format is kept whatever LoadSettings
    // does, then shown again in the lists.
    connect(addButton("LoadBt", "Load..."), &QPushButton::clicked, this, [this] {
        const QString file = m_hooks.askFile ? m_hooks.askFile(false) : QString();
        if (file.isEmpty())
            return;
        tmk::IniFile other(file);
        const BarcodeFormat kept = m_format;
        LoadSettings(other, kDefault);
        m_format = kept;
        fillBarcodeLists();
    });
    // The chosen file gets the same Default section the dialog saves to m_cfg, barcode format
    // included; a failed batch shows the file's last error.
    connect(addButton("ExportBt", "Export..."), &QPushButton::clicked, this, [this] {
        const QString file = m_hooks.askFile ? m_hooks.askFile(true) : QString();
        if (file.isEmpty())
            return;
        tmk::IniFile other(file);
        if (!SaveSettings(other))
            m_hooks.message(other.lastError());
    });
    QPushButton *defaults = addButton("DefaultBitBtn", "default setting");
    // Reads the "DefaultValue" section of m_cfg, which is also the only path that replaces the
    // barcode format (from "SetDefaultBarCode").
    connect(defaults, &QPushButton::clicked, this, [this] {
        LoadSettings(m_cfg, QStringLiteral("DefaultValue"));
        m_tabs->setTabText(0, m_language.LangStr(QStringLiteral("lngstr0")));
    });
    // Only a known non-admin user loses the defaults button; with no current user it stays
    // enabled.
    if (m_options.currentUser && !m_options.currentUser->IsAdmin)
        defaults->setEnabled(false);
    bar->addStretch();
    layout->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    // Click focus lets the area take the focus from clicks and from eventFilter, so it can leave a
    // control that would otherwise consume the wheel.
    scroll->setFocusPolicy(Qt::ClickFocus);
    auto *inner = new QWidget(scroll);
    auto *innerLayout = new QVBoxLayout(inner);
    // basicPage must run before securityPage: it creates the "OnlyPLUKey" box that securityPage
    // moves into its own grid.
    innerLayout->addWidget(m_basicGroup = static_cast<QGroupBox *>(basicPage()));
    innerLayout->addWidget(advancedPage());
    innerLayout->addWidget(weightUnitPage());
    innerLayout->addWidget(securityPage());
    innerLayout->addWidget(barcodePage());
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(scroll, m_language.LangStr(QStringLiteral("sUserSet")));
    m_tabs->setTabPosition(QTabWidget::South);
    layout->addWidget(m_tabs);

    // What the language and the start-up settings hide.
    const QString code = m_options.languageCode;
    // Outside Chinese, the "all barcode type" spins, the two enable boxes and the label-type lists
    // are all hidden.
    const bool chinese = code == QLatin1String("CHINESE");
    if (!chinese)
        for (const char *name : {"AllPluBarcodeType", "edtAllPCSBarCodeType"})
            hideSpin(name);
    m_checks.value(QStringLiteral("ChkEnableBarCode"))->setVisible(chinese);
    m_checks.value(QStringLiteral("chkEnableLabelType"))->setVisible(chinese);
    for (QComboBox *l : m_lists)
        l->setVisible(chinese);
    for (QLabel *l : m_listLabels)
        l->setVisible(chinese);
    if (code == QLatin1String("VENEZUELA"))
        hideSpin("DecimalEdit");
    if (!m_options.ticketAlign)
        hideSpin("edtTicketAlign");
    // The tare lock and its PIN label and edit are hidden; m_pins.last() and m_pinLabels.last()
    // belong to LockTare because it ends kLocks.
    if (m_options.lockTareFlag) {
        m_checks.value(QStringLiteral("LockTare"))->setVisible(false);
        m_checks.value(QStringLiteral("LockTare"))->setChecked(false);
        m_pins.last()->setVisible(false);
        m_pinLabels.last()->setVisible(false);
    }
    m_spins.value(QStringLiteral("HeatTimeEdit"))->setEnabled(false);

    // The Basic group is as high as the custom parameter rows it shows.
    QStringList shownBoxes;
    // isHidden is used because the dialog is not shown yet, so isVisible would be false for every
    // box; isHidden reflects only the setVisible(false) done for boxes without a caption.
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        if (it.key().startsWith(QLatin1String("ChkSYS_")) && !it.value()->isHidden())
            shownBoxes << it.key();
    m_basicGroup->setMinimumHeight(basicGroupHeight(shownBoxes));

    // The wheel scrolls the settings in steps of its own, over any control of the box.
    scroll->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    // Only widgets that exist now are filtered, so every control must be built before this loop.
    for (QWidget *w : inner->findChildren<QWidget *>())
        w->installEventFilter(this);
    resize(860, 640);
    // The controls are filled after all hiding, and the view is then put back at the top.
    LoadDefaultSection();
    scroll->verticalScrollBar()->setValue(0);
}

int TSetFunForm::basicGroupHeight(const QStringList &shown)
{
    // The table is ordered by descending extra height, so the first shown box found gives the
    // largest extra; e.g. with ChkSYS_67_12 and ChkSYS_66_56 shown the height is 750 + 60 = 810,
    // and with none shown it is 750.
    static const std::pair<const char *, int> rows[] = {{"68_56", 150}, {"68_78", 150}, {"68_12", 120}, {"68_34", 120},
                                                        {"67_56", 90},  {"67_78", 90},  {"67_12", 60},  {"67_34", 60},
                                                        {"66_56", 30},  {"66_78", 30}};
    for (const auto &[box, extra] : rows)
        if (shown.contains(QStringLiteral("ChkSYS_") + QLatin1String(box)))
            return 750 + extra;
    return 750;
}

bool TSetFunForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        // An open drop-down list scrolls its own items.
        const auto *over = qobject_cast<QWidget *>(watched);
        // An open popup, or a widget in another window, keeps its own wheel handling.
        if (QApplication::activePopupWidget() || (over && over->window() != this))
            return false;
        // A drop-down list with the focus keeps the wheel for its items.
        auto *list = qobject_cast<QComboBox *>(QApplication::focusWidget());
        // A focused list inside the dialog takes the wheel even when the mouse is elsewhere: the
        // event is forwarded to it and consumed here, so the page does not scroll under it.
        if (list && isAncestorOf(list)) {
            if (watched == list || list->isAncestorOf(qobject_cast<QWidget *>(watched)))
                return false;
            QApplication::sendEvent(list, event);
            return true;
        }
        // Deltas add up until a whole notch: touchpad steps of 40 make one notch on the third. The
        // remainder carries over, and because division truncates toward zero, -130 gives -1 notch
        // and leaves -10.
        m_wheelDelta += static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int notches = m_wheelDelta / QWheelEvent::DefaultDeltasPerStep;
        m_wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // A positive delta (wheel away from the user) lowers the value and moves toward the top;
        // qMax stops at 0.
        bar->setValue(qMax(0, bar->value() - notches * kWheelStep));
        // The focus moves to the scroll area so a control under the mouse does not keep taking
        // keys or the wheel.
        m_scroll->setFocus();
        return true;
    }
    case QEvent::Enter:
        // The mouse over the box gives it the focus, unless a control inside it is being used.
        if (watched == m_scroll && !m_scroll->isAncestorOf(QApplication::focusWidget()))
            m_scroll->setFocus();
        break;
    case QEvent::MouseButtonPress:
        // A click on empty group-box space takes the focus off the last control used.
        if (qobject_cast<QGroupBox *>(watched))
            m_scroll->setFocus();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

QString TSetFunForm::text(const QString &key, const QString &def) const
{
    return m_language.text(kSection, key, def);
}

QWidget *TSetFunForm::basicPage()
{
    auto *box = new QGroupBox(text(QStringLiteral("GroupBox1.Caption"), QStringLiteral("&Basic")), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(box);
    // row counts cells: row / 2 is the grid row and row % 2 picks the left pair (columns 0-1) or
    // the right pair (2-3); cell 5 lands in grid row 2, columns 2 and 3.
    int row = 0;
    for (const SpinRow &s : kBasicSpins) {
        auto *spin = new QSpinBox(box);
        spin->setObjectName(QLatin1String(s.control));
        spin->setRange(s.low, s.high);
        if (s.stepOnly)
            makeStepOnly(spin);
        // Only the three spins in kSpinHints get a tooltip, translated under "<control>.Hint".
        for (const auto &[control, hint] : kSpinHints)
            if (qstrcmp(control, s.control) == 0)
                spin->setToolTip(text(QLatin1String(control) + QStringLiteral(".Hint"), QLatin1String(hint)));
        // The spin maps are keyed by object name; LoadSettings, SaveSettings, hideSpin and the
        // language rules find controls only through them.
        m_spins.insert(QLatin1String(s.control), spin);
        auto *label = new QLabel(text(labelKey(s.control), u8(s.caption)), box);
        label->setObjectName(labelName(s.control));
        m_spinLabels.insert(QLatin1String(s.control), label);
        grid->addWidget(label, row / 2, (row % 2) * 2);
        grid->addWidget(spin, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    for (const char *key : {"All weight LabelType", "All PCS LabelType"}) {
        auto *list = new QComboBox(box);
        for (const char *kind : kLabelKinds)
            list->addItem(QLatin1String(kind));
        // The lists are keyed by their ini keys, which LoadSettings and SaveSettings use as they
        // stand.
        m_lists.insert(QLatin1String(key), list);
        auto *label = new QLabel(text(labelKey(key), QLatin1String(key)), box);
        label->setObjectName(labelName(key));
        m_listLabels << label;
        grid->addWidget(label, row / 2, (row % 2) * 2);
        grid->addWidget(list, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    // Rounds up to even so the check boxes start on a new grid row: 21 spins and 2 lists make 23
    // cells, rounded to 24, grid row 12.
    row = (row + 1) / 2 * 2;
    for (const CheckRow &c : kBasicChecks) {
        if (qstrcmp(c.control, "chkPwonAutoPrn") == 0) {
            // The power-on settings under a heading of their own.
            row = (row + 1) / 2 * 2;
            auto *heading = new QLabel(text(QStringLiteral("Label35.Caption"), QStringLiteral("Power-on settings")), box);
            heading->setObjectName(QStringLiteral("Label35"));
            // The heading spans all four columns and takes both cells of its row.
            grid->addWidget(heading, row / 2, 0, 1, 4);
            row += 2;
        }
        auto *check = new QCheckBox(text(QLatin1String(c.control) + QStringLiteral(".Caption"), u8(c.caption)), box);
        check->setObjectName(QLatin1String(c.control));
        m_checks.insert(QLatin1String(c.control), check);
        grid->addWidget(check, row / 2, (row % 2) * 2, 1, 2);
        ++row;
    }
    // The custom parameter boxes: only those the language file gives a caption.
    for (const char *r : {"66", "67", "68"}) {
        for (const char *e : {"_12", "_34", "_56", "_78"}) {
            const QString name = QStringLiteral("ChkSYS_%1%2").arg(QLatin1String(r), QLatin1String(e));
            const QString caption = text(name + QStringLiteral(".Caption"), QString()).trimmed();
            auto *check = new QCheckBox(caption, box);
            check->setObjectName(name);
            check->setVisible(!caption.isEmpty());
            m_checks.insert(name, check);
            grid->addWidget(check, row / 2, (row % 2) * 2, 1, 2);
            ++row;
        }
    }
    // The widgets are copied into the slot: an initializer list's array ends with this call.
    auto enableFollow = [this](const char *box, std::initializer_list<QWidget *> list) {
        QCheckBox *c = m_checks.value(QLatin1String(box));
        auto apply = [c, widgets = QList<QWidget *>(list)] {
            for (QWidget *w : widgets)
                w->setEnabled(c->isChecked());
        };
        // toggled fires only on a change, so the starting enabled state is set separately at the
        // end of LoadSettings.
        connect(c, &QCheckBox::toggled, this, apply);
    };
    enableFollow("ChkEnableBarCode", {m_spins.value(QStringLiteral("AllPluBarcodeType")),
                                      m_spins.value(QStringLiteral("edtAllPCSBarCodeType"))});
    enableFollow("chkEnableLabelType", {m_lists.value(QStringLiteral("All weight LabelType")),
                                        m_lists.value(QStringLiteral("All PCS LabelType"))});
    return box;
}

QWidget *TSetFunForm::advancedPage()
{
    auto *box = new QGroupBox(text(QStringLiteral("GroupBox2.Caption"), QStringLiteral("&Advanced")), this);
    box->setObjectName(QStringLiteral("GroupBox2"));
    auto *form = new QFormLayout(box);
    for (const SpinRow &s : kAdvancedSpins) {
        auto *spin = new QSpinBox(box);
        spin->setObjectName(QLatin1String(s.control));
        spin->setRange(s.low, s.high);
        if (s.stepOnly)
            makeStepOnly(spin);
        m_spins.insert(QLatin1String(s.control), spin);
        // A spin with no caption is parented to the box but left out of the form layout and
        // hidden.
        if (*s.caption) {
            auto *label = new QLabel(text(labelKey(s.control), u8(s.caption)), box);
            label->setObjectName(labelName(s.control));
            form->addRow(label, spin);
        } else {
            spin->setVisible(false);
        }
    }
    for (const auto &t : kHiddenTexts) {
        auto *edit = new QLineEdit(box);
        edit->setObjectName(QLatin1String(t[0]));
        edit->setVisible(false);
        m_texts.insert(QLatin1String(t[1]), edit);
    }
    return box;
}

QWidget *TSetFunForm::weightUnitPage()
{
    auto *box = new QGroupBox(text(QStringLiteral("GroupBox3.Caption"), QStringLiteral("&Weight Unit")), this);
    box->setObjectName(QStringLiteral("GroupBox3"));
    auto *grid = new QGridLayout(box);
    // Index equals bit number; the boxes sit five to a row and have no object names, so they are
    // reached only through m_units.
    for (int bit = 0; bit < 13; ++bit) {
        auto *c = new QCheckBox(QLatin1String(kUnitNames[bit]), box);
        m_units << c;
        grid->addWidget(c, bit / 5, bit % 5);
    }
    return box;
}

QWidget *TSetFunForm::securityPage()
{
    auto *box = new QGroupBox(text(QStringLiteral("GroupBox4.Caption"), QStringLiteral("&Security")), this);
    box->setObjectName(QStringLiteral("GroupBox4"));
    auto *grid = new QGridLayout(box);
    int row = 0;
    for (const LockRow &l : kLocks) {
        auto *lock = new QCheckBox(text(QLatin1String(l.lock) + QStringLiteral(".Caption"), QLatin1String(l.caption)), box);
        lock->setObjectName(QLatin1String(l.lock));
        m_checks.insert(QLatin1String(l.lock), lock);
        auto *pin = new QLineEdit(box);
        pin->setObjectName(QLatin1String(l.pinControl));
        pin->setEchoMode(QLineEdit::Password);
        // Length limit and validator together allow 0 to 4 digits, matching the size LoadSettings
        // accepts before it falls back to defaultPin.
        pin->setMaxLength(4);
        pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), pin));
        m_pins << pin;
        grid->addWidget(lock, row, 0);
        auto *pinLabel = new QLabel(text(QLatin1String(l.pinControl) + QStringLiteral("Label.Caption"), QLatin1String(l.pinKey)), box);
        pinLabel->setObjectName(QLatin1String(l.pinControl) + QStringLiteral("Label"));
        m_pinLabels << pinLabel;
        grid->addWidget(pinLabel, row, 1);
        grid->addWidget(pin, row, 2);
        ++row;
    }
    // Adding the box to this grid moves it out of the Basic grid, where it was first placed.
    grid->addWidget(m_checks.value(QStringLiteral("OnlyPLUKey")), row, 0);
    return box;
}

QWidget *TSetFunForm::barcodePage()
{
    auto *box = new QGroupBox(text(QStringLiteral("GroupBox5.Caption"), QStringLiteral("&Set BarCode 99")), this);
    box->setObjectName(QStringLiteral("GroupBox5"));
    auto *grid = new QGridLayout(box);
    for (int slot = 0; slot < 6; ++slot) {
        auto *list = new QComboBox(box);
        // List names count from 1 and label names from 0.
        list->setObjectName(QStringLiteral("sBarCode%1").arg(slot + 1));
        auto *line = new QLabel(box);
        line->setObjectName(QStringLiteral("DisPlayBarCode%1").arg(slot));
        m_barcodeLists << list;
        m_barcodeLines << line;
        grid->addWidget(list, 0, slot);
        grid->addWidget(line, 1, slot);
        // activated fires only on a user choice, not on fillBarcodeLists' setCurrentIndex, so
        // refilling selects no element; the slot is passed 1-based.
        connect(list, &QComboBox::activated, this, [this, slot, list] { SelectBarcodeElement(slot + 1, list->currentText()); });
    }
    m_lengthLabel = new QLabel(m_language.LangStr(QStringLiteral("sLength")), box);
    m_length = new QSpinBox(box);
    m_length->setObjectName(QStringLiteral("SpinEdit1"));
    makeStepOnly(m_length);
    m_decimalsLabel = new QLabel(text(QStringLiteral("lblShift.Caption"), QStringLiteral("Shift")), box);
    m_decimalsLabel->setObjectName(QStringLiteral("lblShift"));
    m_decimals = new QSpinBox(box);
    m_decimals->setObjectName(QStringLiteral("SpinEdit2"));
    m_decimals->setRange(0, 3);
    makeStepOnly(m_decimals);
    m_checkSum = new QCheckBox(text(QStringLiteral("CheckSum.Caption"), QStringLiteral("CheckSum")), box);
    m_checkSum->setObjectName(QStringLiteral("CheckSum"));
    grid->addWidget(m_lengthLabel, 2, 0);
    grid->addWidget(m_length, 2, 1);
    grid->addWidget(m_decimalsLabel, 2, 2);
    grid->addWidget(m_decimals, 2, 3);
    grid->addWidget(m_checkSum, 2, 4);
    auto *other = new QPushButton(text(QStringLiteral("btnOtherBarcodeSet.Caption"), QStringLiteral("Extended custom barcode")), box);
    other->setObjectName(QStringLiteral("btnOtherBarcodeSet"));
    m_buttons.insert(other->objectName(), other);
    grid->addWidget(other, 2, 5);
    // These stay hidden until a slot is selected and showSlotControls decides which apply.
    for (QWidget *w : std::initializer_list<QWidget *>{m_lengthLabel, m_length, m_decimalsLabel, m_decimals, m_checkSum})
        w->setVisible(false);
    // valueChanged also fires on setValue, so the guard keeps showSlotControls' own updates from
    // writing back into the slot.
    connect(m_length, &QSpinBox::valueChanged, this, [this](int v) { if (!m_filling) setSlotLength(v); });
    connect(m_decimals, &QSpinBox::valueChanged, this, [this](int v) { if (!m_filling) setSlotDecimals(v); });
    connect(m_checkSum, &QCheckBox::toggled, this, [this](bool on) { if (!m_filling) setSlotCheck(on); });
    return box;
}

void TSetFunForm::LoadSettings(const tmk::IniFile &cfg, const QString &sectionName)
{
    // Any name but "DefaultValue" reads the Default section, e.g. Load... passes kDefault.
    const QString section = sectionName == QLatin1String("DefaultValue") ? sectionName : kDefault;
    m_filling = true;
    for (const SpinRow &s : kBasicSpins)
        m_spins.value(QLatin1String(s.control))->setValue(intOf(cfg, section, QLatin1String(s.key), s.def));
    for (const SpinRow &s : kAdvancedSpins)
        m_spins.value(QLatin1String(s.control))->setValue(intOf(cfg, section, QLatin1String(s.key), s.def));
    for (const CheckRow &c : kBasicChecks) {
        const bool on = cfg.readBool(section, QLatin1String(c.key), c.def);
        QCheckBox *box = m_checks.value(QLatin1String(c.control));
        box->setChecked(c.inverted ? !on : on);
        if (c.number)
            box->setProperty(kLoadedNumber, on ? qBound(1, cfg.readInteger(section, QLatin1String(c.key), 1), 15) : 1);
    }
    for (auto it = m_checks.begin(); it != m_checks.end(); ++it)
        if (it.key().startsWith(QLatin1String("ChkSYS_")))
            it.value()->setChecked(cfg.readBool(section, it.key(), false));
    for (const LockRow &l : kLocks)
        m_checks.value(QLatin1String(l.lock))->setChecked(cfg.readBool(section, QLatin1String(l.caption), false));
    for (int i = 0; i < 6; ++i) {
        const QByteArray pin = readPin(cfg, section, QLatin1String(kLocks[i].pinKey));
        // An empty PIN, or one longer than four characters, shows defaultPin instead.
        m_pins[i]->setText(QString::fromLatin1(pin.isEmpty() || pin.size() > 4 ? m_options.defaultPin : pin));
    }
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
        // Nothing chosen when the key names no label kind.
        const QString kind = cfg.readString(section, it.key(), QString()).trimmed().toUpper();
        // findText gives -1 for an unknown kind, so an unmatched key also leaves the list with
        // nothing chosen.
        it.value()->setCurrentIndex(kind.isEmpty() ? -1 : it.value()->findText(kind));
    }
    for (auto it = m_texts.begin(); it != m_texts.end(); ++it) {
        QString def;
        // The default comes from kHiddenTexts by ini key.
        for (const auto &t : kHiddenTexts)
            if (it.key() == QLatin1String(t[1]))
                def = QLatin1String(t[2]);
        it.value()->setText(cfg.readString(section, it.key(), def));
    }
    const int flag = intOf(cfg, section, QStringLiteral("Weight unit flag"), 1042);
    for (int bit = 0; bit < 13; ++bit)
        m_units[bit]->setChecked((flag >> bit) & 1);
    // The follow-up widgets are synced here because setChecked emits no toggled signal when the
    // state does not change.
    for (QWidget *w : {static_cast<QWidget *>(m_spins.value(QStringLiteral("AllPluBarcodeType"))),
                       static_cast<QWidget *>(m_spins.value(QStringLiteral("edtAllPCSBarCodeType")))})
        w->setEnabled(m_checks.value(QStringLiteral("ChkEnableBarCode"))->isChecked());
    for (QComboBox *l : m_lists)
        l->setEnabled(m_checks.value(QStringLiteral("chkEnableLabelType"))->isChecked());
    if (sectionName == QLatin1String("DefaultValue")) {
        const QString s = QStringLiteral("SetDefaultBarCode");
        for (int n = 0; n < 6; ++n) {
            // "NULL" is the element name used when a slot's key is missing.
            const QByteArray name = cfg.readBytes(s, QStringLiteral("BarCode%1").arg(n + 1), QByteArray("NULL"));
            m_format[size_t(n)] = barcodeFormatElement(name, cfg.readInteger(s, QStringLiteral("BarCodeValue%1").arg(n + 1), 0),
                                                       m_elements);
        }
    }
    m_filling = false;
    // The language rules run after loading because they uncheck units and force Rounding to 5 over
    // the loaded values.
    applyLanguageRules();
    fillBarcodeLists();
}

void TSetFunForm::hideSpin(const char *name)
{
    m_spins.value(QLatin1String(name))->setVisible(false);
    // Advanced spins have no entry in m_spinLabels, so only their spin is hidden.
    if (QLabel *l = m_spinLabels.value(QLatin1String(name)))
        l->setVisible(false);
}

void TSetFunForm::applyLanguageRules()
{
    const QString code = m_options.languageCode;
    const bool kgOnly = code == QLatin1String("BRAZIL") || code == QLatin1String("AUSTRALIA")
                        || code == QLatin1String("VENEZUELA");
    if (kgOnly) {
        // Only kg and pieces by the kg; Venezuela keeps the pound box, unchecked.
        for (int bit : {6, 0, 1, 2, 4, 7, 8, 9, 11, 12, 5}) {
            m_units[bit]->setChecked(false);
            m_units[bit]->setVisible(bit == 5 && code == QLatin1String("VENEZUELA"));
        }
        // Hidden spins keep their values, and SaveSettings still writes them.
        for (const char *name : {"SpinEdit3", "TorlanceEdit", "RoundingEdit", "AccountTypeEdit"})
            hideSpin(name);
        m_spins.value(QStringLiteral("RoundingEdit"))->setValue(5);
        m_checks.value(QStringLiteral("PrintUnitPrice"))->setVisible(false);
        m_checks.value(QStringLiteral("TotalPriceDiscount"))->setVisible(false);
        if (m_options.scaleFamily == QLatin1String("KT"))
            hideSpin("Message2Edit");
    }
    if (code != QLatin1String("SOUTH AFRICA") && code != QLatin1String("ENGLISH"))
        hideSpin("SaleDateAdjustEdit");
    if (code == QLatin1String("AUSTRALIA"))
        hideSpin("SpinEdit3");
}

bool TSetFunForm::SaveSettings(tmk::IniFile &cfg)
{
    // Australia always saves Rounding 5, even if the value was changed after loading.
    if (m_options.languageCode == QLatin1String("AUSTRALIA"))
        m_spins.value(QStringLiteral("RoundingEdit"))->setValue(5);
    // All writes go into one batch; the result of endUpdate is returned, and callers show
    // lastError when it is false.
    cfg.beginUpdate();
    for (const SpinRow &s : kBasicSpins)
        cfg.writeInteger(kDefault, QLatin1String(s.key), m_spins.value(QLatin1String(s.control))->value());
    for (const SpinRow &s : kAdvancedSpins)
        cfg.writeInteger(kDefault, QLatin1String(s.key), m_spins.value(QLatin1String(s.control))->value());
    for (const CheckRow &c : kBasicChecks) {
        const QCheckBox *box = m_checks.value(QLatin1String(c.control));
        const bool checked = box->isChecked();
        if (c.number)
            cfg.writeInteger(kDefault, QLatin1String(c.key), checked ? box->property(kLoadedNumber).toInt() : 0);
        else
            cfg.writeBool(kDefault, QLatin1String(c.key), c.inverted ? !checked : checked);
    }
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        if (it.key().startsWith(QLatin1String("ChkSYS_")))
            cfg.writeBool(kDefault, it.key(), it.value()->isChecked());
    for (int i = 0; i < 6; ++i) {
        cfg.writeBool(kDefault, QLatin1String(kLocks[i].caption), m_checks.value(QLatin1String(kLocks[i].lock))->isChecked());
        const QByteArray pin = m_pins[i]->text().toLatin1();
        // An empty PIN is saved as defaultPin.
        writePin(cfg, kDefault, QLatin1String(kLocks[i].pinKey), pin.isEmpty() ? m_options.defaultPin : pin);
    }
    for (auto it = m_lists.cbegin(); it != m_lists.cend(); ++it)
        cfg.writeString(kDefault, it.key(), it.value()->currentText());
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        cfg.writeString(kDefault, it.key(), it.value()->text());
    int flag = 0;
    for (int bit = 0; bit < 13; ++bit)
        flag |= m_units[bit]->isChecked() ? 1 << bit : 0;
    cfg.writeInteger(kDefault, QStringLiteral("Weight unit flag"), flag);
    SaveBarcodeFormat(cfg, QStringLiteral("Set BarCode"), m_format);
    return cfg.endUpdate();
}

void TSetFunForm::done(int r)
{
    // accept, reject and the Close button all end here, so every close saves; a failed save is
    // reported but the dialog still closes.
    if (!SaveSettings(m_cfg))
        m_hooks.message(m_cfg.lastError());
    if (m_hooks.useMessage2)
        m_hooks.useMessage2(m_cfg.readBool(kDefault, QStringLiteral("Use Message2"), false));
    if (!m_options.broadcastMode) {
        // These two writes fall outside the batch SaveSettings opens.
        m_cfg.writeBool(QStringLiteral("TMK5824"), QStringLiteral("Use Same Setting"), false);
        m_cfg.writeBool(QStringLiteral("CORVEX"), QStringLiteral("Use Same Setting"), false);
    }
    QDialog::done(r);
}

void TSetFunForm::fillBarcodeLists()
{
    // South African KM and KT scales are not offered the constant II.
    const bool noConstantTwo = m_options.languageCode == QLatin1String("SOUTH AFRICA")
                               && (m_options.scaleFamily == QLatin1String("KM") || m_options.scaleFamily == QLatin1String("KT"));
    // The lists are cleared and refilled from enabled elements, with each element's Id as item
    // data.
    m_filling = true;
    for (int slot = 0; slot < 6; ++slot) {
        QComboBox *list = m_barcodeLists[slot];
        list->clear();
        int selected = -1;
        const tmk::AnsiString current = tmk::rtl::trim(m_format[size_t(slot)].Name);
        for (const TSetBarCode &e : m_elements.elements()) {
            if (!e.Enabled || (e.Id == 10 && noConstantTwo))
                continue;
            list->addItem(tmk::fromAnsi(e.Name), e.Id);
            if (selected < 0 && tmk::rtl::trim(e.Name) == current)
                selected = list->count() - 1;
        }
        list->setCurrentIndex(selected);
    }
    m_filling = false;
    ShowBarcodeComposition();
}

void TSetFunForm::SelectBarcodeElement(int slotNumber, const QString &name)
{
    // slotNumber counts from 1. m_slot is set before the name is looked up, so the current slot
    // changes even when no enabled element matches and the method returns.
    m_slot = slotNumber - 1;
    const tmk::AnsiString wanted = tmk::rtl::trim(tmk::toAnsi(name));
    TSetBarCode element;
    bool found = false;
    for (const TSetBarCode &e : m_elements.elements())
        if (e.Enabled && tmk::rtl::trim(e.Name) == wanted) {
            element = e;
            found = true;
            break;
        }
    if (!found)
        return;
    TSetBarCode &slot = m_format[size_t(m_slot)];
    const int id = element.Id;
    // These five elements replace the whole slot with the table entry; element 14 is then stored
    // with Enabled 0.
    if (id == 11 || id == 14 || id == 15 || id == 16 || id == 17) {
        slot = element;
        if (id == 14)
            slot.Enabled = 0;
    } else {
        if (hasCheckFlag(id)) {
            // Bit 3 is kept and the low three bits are clamped to 1..Length: Digits 0x0D (flag
            // plus 5) with Length 4 becomes 4 | 8 = 12.
            slot.Digits = quint8(qBound(1, slot.Digits & 7, element.Length) | (slot.Digits & 8));
            // For element 1 the digit count is raised to at least Option, the decimals: digits 2
            // with Option 3 becomes 3, and the flag is kept.
            if (id == 1 && (slot.Digits & 7) < slot.Option)
                slot.Digits = quint8(slot.Option | (slot.Digits & 8));
        } else {
            // The date too: its spin is hidden, yet its digit count is the element's own range.
            const bool fromZero = id == 6 || id == 7 || id == 10 || id == 14 || id == 43;
            slot.Digits = quint8(qBound(fromZero ? 0 : 1, int(slot.Digits), element.Length));
        }
        // The decimals survive only for an element that takes them (ExtraFlag 1); the previous
        // digits carry over within the element's range.
        if (element.ExtraFlag != 1)
            slot.Option = 0;
        slot.Name = element.Name;
        slot.Code = element.Code;
        slot.ExtraFlag = element.ExtraFlag;
        slot.Id = element.Id;
        slot.Enabled = 1;
    }
    showSlotControls();
    ShowBarcodeComposition();
}

void TSetFunForm::showSlotControls()
{
    if (m_slot < 0)
        return;
    const TSetBarCode &slot = m_format[size_t(m_slot)];
    // The table entry supplies the range for the length spin; the slot itself supplies the values
    // shown.
    const TSetBarCode element = m_elements.BarcodeElementById(slot.Id);
    const int id = slot.Id;
    const bool none = id == 11 || id == 14 || id == 15 || id == 16 || id == 17;
    const bool checked = hasCheckFlag(id);
    // For these elements the length spin holds a value, not a digit count, so its label reads
    // "sValue".
    const bool value = id == 6 || id == 10 || id == 18 || id == 20 || id == 21 || id == 22 || id == 26 || id == 33 || id == 41;
    // Range, value and check changes below would otherwise reach setSlotLength and setSlotCheck
    // through their signals.
    m_filling = true;
    m_lengthLabel->setText(m_language.LangStr(value ? QStringLiteral("sValue") : QStringLiteral("sLength")));
    m_lengthLabel->setVisible(!none && id != 13);
    m_length->setVisible(!none && id != 13);
    m_decimals->setVisible(!none && slot.ExtraFlag == 1);
    m_decimalsLabel->setVisible(m_decimals->isVisible());
    m_checkSum->setVisible(checked);
    if (checked) {
        m_checkSum->setText(m_language.LangStr(QStringLiteral("sCheck")));
        m_checkSum->setToolTip(QStringLiteral("0:No check 1:Set Check"));
    }
    m_length->setToolTip(id == 7 ? m_language.LangStr(QStringLiteral("sCheckSum")) : QString());
    const bool fromZero = id == 6 || id == 7 || id == 10 || id == 14 || id == 43;
    // The range is never below 1 at the top, so an element of Length 0 still gives a 0..1 or 1..1
    // spin.
    m_length->setRange(fromZero ? 0 : 1, qMax(1, element.Length));
    m_length->setValue(checked ? slot.Digits & 7 : slot.Digits);
    // Bit 3 is a check flag only for these three; for any other element it is part of the
    // digit count, and the hidden box keeps what it showed last.
    if (checked)
        m_checkSum->setChecked(slot.Digits & 8);
    m_decimals->setValue(slot.Option);
    m_filling = false;
}

void TSetFunForm::setSlotLength(int v)
{
    if (m_slot < 0)
        return;
    TSetBarCode &slot = m_format[size_t(m_slot)];
    // Ids 3, 4 and 5 take the whole value. For 4 and 5 this clears bit 3, which the check box puts
    // back just below.
    if (slot.Id == 3 || slot.Id == 4 || slot.Id == 5)
        slot.Digits = quint8(v);
    else if (slot.Id == 6 || slot.Id == 10)
        slot.Digits = quint8((slot.Digits & ~0x0F) | (v & 0x0F));
    else
        slot.Digits = quint8((slot.Digits & ~0x07) | (v & 0x07));
    // Only an element that shows the check box takes its flag into bit 3.
    if (hasCheckFlag(slot.Id) && m_checkSum->isChecked())
        slot.Digits |= 8;
    // Code and ExtraFlag are taken afresh from the table by the slot's name, and the slot is
    // marked enabled.
    slot.Code = m_elements.BarcodeCodeByName(tmk::rtl::trim(slot.Name));
    slot.ExtraFlag = m_elements.BarcodeExtraFlagByName(tmk::rtl::trim(slot.Name));
    slot.Enabled = 1;
    ShowBarcodeComposition();
}

void TSetFunForm::setSlotDecimals(int v)
{
    if (m_slot < 0)
        return;
    TSetBarCode &slot = m_format[size_t(m_slot)];
    // Only Option, Code and ExtraFlag change; Enabled is left as it was.
    slot.Option = v;
    slot.Code = m_elements.BarcodeCodeByName(tmk::rtl::trim(slot.Name));
    slot.ExtraFlag = m_elements.BarcodeExtraFlagByName(tmk::rtl::trim(slot.Name));
    ShowBarcodeComposition();
}

void TSetFunForm::setSlotCheck(bool on)
{
    if (m_slot < 0)
        return;
    TSetBarCode &slot = m_format[size_t(m_slot)];
    // Only bit 3 changes; the box is visible only for ids 1, 4 and 5.
    slot.Digits = quint8(on ? slot.Digits | 8 : slot.Digits & ~8);
    ShowBarcodeComposition();
}

QString TSetFunForm::DigitMask(int digits, int decimals)
{
    // digits 5 and decimals 2 give "XXX.XX"; decimals 0 gives "XXXXX"; more decimals than digits
    // leaves the integer part empty, so (2, 3) gives ".XXX".
    QString mask(qMax(0, digits - decimals), u'X');
    if (decimals > 0)
        mask += u'.' + QString(decimals, u'X');
    return mask;
}

QStringList TSetFunForm::compositionLines() const
{
    QStringList lines;
    // Texts come in slot order, one per slot.
    for (const QLabel *l : m_barcodeLines)
        lines << l->text();
    return lines;
}

void TSetFunForm::ShowBarcodeComposition()
{
    bool ended = false;
    // The first null slot shows "sEnd", and every later slot is left blank whatever it holds.
    for (int i = 0; i < 6; ++i) {
        const TSetBarCode &s = m_format[size_t(i)];
        const int n = s.Digits;
        const QString name = tmk::fromAnsi(tmk::rtl::trim(s.Name));
        QString line;
        if (ended) {
        } else if (s.Id == tmk::BarcodeElementTable::kNullId) {
            line = m_language.LangStr(QStringLiteral("sEnd"));
            ended = true;
        } else if (s.Id == 13) {
            line = name + QStringLiteral("(1)");
        } else if (s.Id == 42) {
            line = name + QStringLiteral("(%1)").arg(n);
        } else if (s.Id == 10) {
            line = name + QStringLiteral("[%1](1)").arg(n);
        } else if (s.Id == 6) {
            line = name + QStringLiteral("[2%1](2)").arg(n);
        } else if (s.Id == 7 || s.Id == 11) {
            line = name + QStringLiteral("(%1)   ").arg(n & 7);
        } else if (s.Id == 15 || s.Id == 16 || s.Id == 17) {
            line = name + QStringLiteral("(%1)").arg(n);
        } else if (n > 0 && s.Id == 1) {
            // Element 1 shows its digit mask, adding "[1]" when the check bit is set: Digits 13
            // with Option 2 gives "(XXX.XX)[1]".
            line = name + u'(' + DigitMask(n & 7, s.Option) + u')' + ((n & 8) ? QStringLiteral("[1]") : QString());
        } else if (n > 0 && s.Id == 3) {
            line = name + QStringLiteral("(%1)   ").arg(n);
        } else if (n > 0 && (s.Id == 4 || s.Id == 5)) {
            line = name + QStringLiteral("(%1)").arg(n & ~8) + ((n & 8) ? QStringLiteral("[1]") : QString());
        } else if (n > 0) {
            line = name + QStringLiteral("(%1)   ").arg(n & 7);
        }
        m_barcodeLines[i]->setText(line);
    }
    // Only a warning: the scale is given the composition as it stands.
    if (BarcodeCompositionDigits(m_format) > kMaxBarcodeDigits)
        m_hooks.message(tmk::rtl::format(m_options.setBCodeMsg, {kMaxBarcodeDigits}));
}

} // namespace tmk5824
