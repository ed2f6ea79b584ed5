/*
 * Edits the PLU import choices kept in the TConfig import section: the field separator, whether
 * each field is imported, its column and width, a fixed weight unit and unit-price scaling. The
 * constructor builds the controls and files them in m_checks, m_combos and m_edits under their
 * config key names. LoadSettings then fills them from the config, settingsFromControls turns them
 * into PluImportSettings for checking, and writeSettings writes them back. In PLU-manager mode the
 * Import button shows and Save keeps the dialog open; otherwise Save validates the source file and
 * accepts. The dialog hooks (message, ask, openFile and others) default to message boxes and can
 * be replaced.
 */
#include "import_plu_set_form.h"
#include "core/ui/ui_routines.h"

#include "core/import_dialogs.h"
#include "core/language.h"
#include "core/plu_import.h"
#include "core/routines.h"
#include "core/ui/weight_unit_set_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

namespace tmk {

namespace {

// Serves both as the dialog's object name and as the language-file section that holds every
// caption.
const QString kSection = QStringLiteral("FrmImportPluSet");

// The rows of the dialog in their order, with their captions; their keys and design values
// are TConfig's (the import reads the same keys).
struct ItemRow {
    ImportField field;
    const char *caption;
};
// This order sets the grid rows from row 2 down; design(field) supplies each row's check, column
// and width key names.
const ItemRow kItems[] = {
    {ImportField::HotKey, "Hotkey"},         {ImportField::PluName, "PLU name"},
    {ImportField::LfCode, "LF code"},        {ImportField::Code, "Item code"},
    {ImportField::BarCode, "Barcode type"},  {ImportField::UnitPrice, "Unit price"},
    {ImportField::WeightUnit, "Weight unit"}, {ImportField::Department, "Department"},
    {ImportField::Tare, "Tare"},             {ImportField::ShelfTime, "Shelf time"},
    {ImportField::Tolerance, "Tolerance"},
};

// A unit's index in this list is the integer saved as CboxFixWeightUnit; with 13 entries,
// LoadSettings bounds the saved index to 0..12.
const char *const kFixedUnits[] = {"50g", "g", "10g ", "100g", "Kg", "oz", "Lb,", "500g", "600g",
                                   "PCS(g)", "PCS(Kg)", "PCS(oz)", "PCS(Lb)"};

} // namespace

// weightMap is held by reference and passed to the weight-unit dialog, so its edits reach the
// caller.
TFrmImportPluSet::TFrmImportPluSet(TConfig &config, const LanguageFile &language, int decimalPosition,
                                   QString sourceFile, QStringList &weightMap, QWidget *parent)
    : QDialog(parent), m_config(config), m_language(language), m_decimals(decimalPosition),
      m_source(std::move(sourceFile)), m_weightMap(weightMap)
{
    setObjectName(kSection);
    setWindowTitle(language.text(kSection, QStringLiteral("Caption"), QStringLiteral("资料导入")));
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    // Default hooks; each is a public std::function that the caller can swap after construction.
    message = [this](const QString &m) { QMessageBox::information(this, QString(), m); };
    openFile = [this](const QString &path) { OpenInViewer(path, this); };
    pump = [] { QCoreApplication::processEvents(); };
    weightUnits = [this] {
        TFrmWeightUnitSet dialog(m_config, m_language, m_weightMap, this);
        dialog.exec();
    };
    ask = [this](const QString &question) {
        return QMessageBox::question(this, QString(), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    askImportFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("txt File(*.txt)"));
    };
    // Looks up a "<control>.Caption" key in kSection, falling back to the given default text.
    auto tr = [&](const QString &key, const QString &def) { return language.text(kSection, key, def); };

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    // The separator index is used throughout: 4 means fixed-width columns with no delimiter, and 5
    // means the custom text in edtCustSep.
    auto *sep = new QComboBox(this);
    for (const char *id : {"sComma", "sTabs", "sSemicolon", "sSpace", "sNodelimiter", "sCustomize"})
        sep->addItem(language.LangStr(QLatin1String(id)));
    m_combos.insert(QStringLiteral("CboxPluSep"), sep);
    auto *cust = new QLineEdit(this);
    cust->setMaxLength(6);
    // A custom separator is up to 6 characters and may contain no digits.
    cust->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^0-9]*")), cust));
    m_edits.insert(QStringLiteral("edtCustSep"), cust);
    // Every part carries the name its text has in the language file.
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    grid->addWidget(named(new QLabel(tr(QStringLiteral("Label1.Caption"), QStringLiteral("Separator:")), this), "Label1"), 0, 0);
    grid->addWidget(sep, 0, 1);
    auto *custRow = new QHBoxLayout;
    custRow->addWidget(named(new QLabel(tr(QStringLiteral("Label6.Caption"), QStringLiteral("Custom separator:")), this), "Label6"));
    custRow->addWidget(cust);
    grid->addLayout(custRow, 0, 2);
    grid->addWidget(named(new QLabel(tr(QStringLiteral("Label2.Caption"), QStringLiteral("Column")), this), "Label2"), 1, 1);
    grid->addWidget(named(new QLabel(tr(QStringLiteral("Label7.Caption"), QStringLiteral("Width")), this), "Label7"), 1, 2);
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    int row = 2;
    for (const ItemRow &r : kItems) {
        const TConfig::ImportItemDesign &d = design(r.field);
        const QString checkKey = QLatin1String(d.check);
        // The ChkWeight row is captioned and named ChkWeightUnit, but m_checks stores it under its
        // config key ChkWeight, which the weight handler below looks up.
        auto *c = new QCheckBox(tr((checkKey == QLatin1String("ChkWeight") ? QStringLiteral("ChkWeightUnit") : checkKey)
                                       + QStringLiteral(".Caption"),
                                   QLatin1String(r.caption)),
                                this);
        c->setObjectName(checkKey == QLatin1String("ChkWeight") ? QStringLiteral("ChkWeightUnit") : checkKey);
        auto *col = new QComboBox(this);
        col->setEditable(true);
        // Offers columns 1..50 but stays editable, so any digits can be typed; the validator is
        // shared with the width edits.
        for (int n = 1; n <= 50; ++n)
            col->addItem(QString::number(n));
        col->lineEdit()->setValidator(digits);
        auto *width = new QLineEdit(this);
        width->setValidator(digits);
        // Storing controls under their config keys lets LoadSettings, writeSettings and
        // settingsFromControls reach them from the same design entry.
        m_checks.insert(checkKey, c);
        m_combos.insert(QLatin1String(d.column), col);
        m_edits.insert(QLatin1String(d.lengthKey), width);
        grid->addWidget(c, row, 0);
        grid->addWidget(col, row, 1);
        grid->addWidget(width, row, 2);
        // m_changed drives the save-first question in importClick.
        connect(c, &QCheckBox::toggled, this, [this] { m_changed = true; });
        connect(col, &QComboBox::activated, this, [this] { m_changed = true; });
        ++row;
    }
    auto *fix = new QCheckBox(tr(QStringLiteral("ChkFixWeightUnit.Caption"), QStringLiteral("Fixed weight unit")), this);
    auto *fixUnit = new QComboBox(this);
    for (const char *u : kFixedUnits)
        fixUnit->addItem(QLatin1String(u));
    fix->setObjectName(QStringLiteral("ChkFixWeightUnit"));
    m_checks.insert(QStringLiteral("ChkFixWeightUnit"), fix);
    m_combos.insert(QStringLiteral("CboxFixWeightUnit"), fixUnit);
    grid->addWidget(fix, row, 0);
    grid->addWidget(fixUnit, row, 1);
    connect(fixUnit, &QComboBox::activated, this, [this] { m_changed = true; });
    ++row;
    auto *div100 = new QCheckBox(tr(QStringLiteral("ChkDiv100.Caption"), QStringLiteral("Unit price x 100")), this);
    auto *div1000 = new QCheckBox(tr(QStringLiteral("ChkDiv1000.Caption"), QStringLiteral("Unit price x 1000")), this);
    div100->setObjectName(QStringLiteral("ChkDiv100"));
    div1000->setObjectName(QStringLiteral("ChkDiv1000"));
    m_checks.insert(QStringLiteral("ChkDiv100"), div100);
    m_checks.insert(QStringLiteral("ChkDiv1000"), div1000);
    grid->addWidget(div100, row, 0);
    grid->addWidget(div1000, row, 1);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    m_unitButton = new QPushButton(tr(QStringLiteral("btnWeightUnitSet.Caption"), QStringLiteral("单位对应值设置")), this);
    auto *saveButton = new QPushButton(tr(QStringLiteral("btnSave.Caption"), QStringLiteral("保存")), this);
    auto *exitButton = new QPushButton(tr(QStringLiteral("btnExit.Caption"), QStringLiteral("退出")), this);
    auto *howTo = new QPushButton(tr(QStringLiteral("btnReadme.Caption"), QStringLiteral("操作说明")), this);
    m_importButton = new QPushButton(tr(QStringLiteral("btnImport.Caption"), QStringLiteral("导入")), this);
    m_importButton->setObjectName(QStringLiteral("btnImport"));
    m_unitButton->setObjectName(QStringLiteral("btnWeightUnitSet"));
    saveButton->setObjectName(QStringLiteral("btnSave"));
    exitButton->setObjectName(QStringLiteral("btnExit"));
    howTo->setObjectName(QStringLiteral("btnReadme"));
    // The Import button exists only for the PLU manager.
    m_importButton->setVisible(isPluManager());
    for (QPushButton *b : {m_unitButton, saveButton, m_importButton, exitButton, howTo})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    QCheckBox *weight = m_checks.value(QStringLiteral("ChkWeight"));
    // The two price-scaling boxes exclude each other: checking one unchecks the other.
    connect(div100, &QCheckBox::toggled, this, [div1000](bool on) { if (on) div1000->setChecked(false); });
    connect(div1000, &QCheckBox::toggled, this, [div100](bool on) { if (on) div100->setChecked(false); });
    // Weight unit from a column and a fixed weight unit exclude each other. The unit-value button
    // follows the weight box, so checking the fixed unit unchecks weight, and that handler
    // disables the button.
    connect(weight, &QCheckBox::toggled, this, [this, fix](bool on) {
        if (on)
            fix->setChecked(false);
        m_unitButton->setEnabled(on);
    });
    connect(fix, &QCheckBox::toggled, this, [this, weight](bool on) {
        if (on) {
            weight->setChecked(false);
            m_unitButton->setEnabled(false);
        }
        m_changed = true;
    });
    connect(sep, &QComboBox::currentIndexChanged, this, [this] { applySeparator(); });
    connect(m_unitButton, &QPushButton::clicked, this, [this] { weightUnits(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { importClick(); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(howTo, &QPushButton::clicked, this, [this] {
        // The read-me is looked up in the config file's folder (the path up to the last '/') with
        // the [Language] lngstr suffix, "_en" by default.
        showHowTo(m_config.fileName().section(u'/', 0, -2),
                  m_config.readString(QStringLiteral("Language"), QStringLiteral("lngstr"), QStringLiteral("_en")));
    });
    // Runs last because it needs every control and m_unitButton, and it clears the m_changed that
    // signals set while the controls are filled.
    LoadSettings();
}

void TFrmImportPluSet::LoadSettings()
{
    // A key the section lacks shows what the import reads for it (TConfig's defaults), so that
    // the window never shows a choice the import does not make: the comma, the weight unit from
    // its column, unit prices x 1000 only without x 100. Widths the import reads as 0 only matter
    // with fixed columns; without a saved choice of fixed columns the design widths are offered.
    const QString s = m_config.importSection();
    // Clamping keeps a corrupt saved value on a real combo entry; for example, 9 becomes 5
    // (custom).
    const int separator = qBound(0, m_config.readInteger(s, QStringLiteral("CboxPluSep"), TConfig::ReadSeparator), 5);
    for (const ItemRow &r : kItems) {
        const TConfig::ImportItemDesign &d = design(r.field);
        const bool on = r.field == ImportField::WeightUnit ? TConfig::ReadWeight : d.on;
        const int width = separator == 4 ? TConfig::ReadWidth : d.length;
        m_checks.value(QLatin1String(d.check))->setChecked(m_config.readBool(s, QLatin1String(d.check), on));
        m_combos.value(QLatin1String(d.column))
            ->setCurrentText(m_config.readString(s, QLatin1String(d.column), QLatin1String(d.position)));
        m_edits.value(QLatin1String(d.lengthKey))
            ->setText(m_config.readString(s, QLatin1String(d.lengthKey), QString::number(width)));
    }
    m_checks.value(QStringLiteral("ChkFixWeightUnit"))
        ->setChecked(m_config.readBool(s, QStringLiteral("ChkFixWeightUnit"), TConfig::DesignFixWeightUnit));
    m_combos.value(QStringLiteral("CboxFixWeightUnit"))
        ->setCurrentIndex(qBound(0, m_config.readInteger(s, QStringLiteral("CboxFixWeightUnit"), TConfig::DesignFixedWeightUnit), 12));
    // x 100 wins over x 1000 in the import: the window shows x 1000 only when x 100 is off.
    const bool div100 = m_config.readBool(s, QStringLiteral("ChkDiv100"), TConfig::DesignDiv100);
    const bool div1000 = m_config.readBool(s, QStringLiteral("ChkDiv1000"), TConfig::ReadDiv1000);
    m_checks.value(QStringLiteral("ChkDiv1000"))->setChecked(div1000 && !div100);
    m_checks.value(QStringLiteral("ChkDiv100"))->setChecked(div100);
    // Setting the index only signals when it changes (the combo starts at 0), so applySeparator is
    // also called explicitly below.
    m_combos.value(QStringLiteral("CboxPluSep"))->setCurrentIndex(separator);
    m_edits.value(QStringLiteral("edtCustSep"))->setText(m_config.readString(s, QStringLiteral("edtCustSep"), QString()));
    m_unitButton->setEnabled(m_checks.value(QStringLiteral("ChkWeight"))->isChecked());
    applySeparator();
    // Cleared last because the toggles and applySeparator above set it.
    m_changed = false;
}

void TFrmImportPluSet::applySeparator()
{
    // Widths can be edited only for fixed columns (4), and the custom text shows only for 5. Every
    // call marks the choices changed.
    const int choice = m_combos.value(QStringLiteral("CboxPluSep"))->currentIndex();
    for (const ItemRow &r : kItems)
        m_edits.value(QLatin1String(design(r.field).lengthKey))->setEnabled(choice == 4);
    m_edits.value(QStringLiteral("edtCustSep"))->setVisible(choice == 5);
    m_changed = true;
}

PluImportSettings TFrmImportPluSet::settingsFromControls() const
{
    // Fields not set below keep what importSettingsFrom gives from the saved config, so fixed
    // weight unit and price scaling come from m_config and not from these controls.
    PluImportSettings s = importSettingsFrom(m_config, m_decimals, QString());
    for (const ItemRow &r : kItems) {
        const TConfig::ImportItemDesign &d = design(r.field);
        auto &c = s.columns[size_t(r.field)];
        c.on = m_checks.value(QLatin1String(d.check))->isChecked();
        // An empty or non-numeric column or width gives 0 through toInt.
        c.position = m_combos.value(QLatin1String(d.column))->currentText().toInt();
        c.width = m_edits.value(QLatin1String(d.lengthKey))->text().toInt();
    }
    const int choice = m_combos.value(QStringLiteral("CboxPluSep"))->currentIndex();
    const QStringList &separators = importFieldSeparators();
    s.fixedColumns = choice == 4;
    // Index 5 takes the typed text; any other index takes importFieldSeparators' entry, and
    // value() gives an empty string past its end.
    s.separator = choice == 5 ? m_edits.value(QStringLiteral("edtCustSep"))->text() : separators.value(choice);
    return s;
}

bool TFrmImportPluSet::checkChoices(bool withSeparator)
{
    // importClick passes false, so custom is then never flagged to ImportChoicesProblem.
    const bool custom = withSeparator && m_combos.value(QStringLiteral("CboxPluSep"))->currentIndex() == 5;
    const QString problem = ImportChoicesProblem(settingsFromControls(), custom);
    if (problem.isEmpty())
        return true;
    // The problem is a language identifier shown in translation; an empty custom separator also
    // gets focus.
    message(m_language.LangStr(problem));
    if (problem == QLatin1String("sCusSepCannotEmpty"))
        m_edits.value(QStringLiteral("edtCustSep"))->setFocus();
    return false;
}

bool TFrmImportPluSet::save()
{
    // With no source file, only the choices are checked before they are written.
    if (isPluManager()) {
        // No source file here: the required choices, then the keys; the dialog stays open.
        if (!checkChoices(true) || !writeSettings())
            return false;
        m_result = Saved;
        return true;
    }
    // Set before any check, so every early return leaves the result Refused.
    m_result = Refused;
    if (!checkChoices(true))
        return false;
    QString problem;
    std::optional<ImportField> failed;
    const bool custom = m_combos.value(QStringLiteral("CboxPluSep"))->currentIndex() == 5;
    // The source file is checked against the settings now in the controls, and pump is passed
    // along; on a failed field, that field's column combo gets focus.
    if (!ValidateImportSource(m_source, settingsFromControls(), custom, m_language, &problem, pump, &failed)) {
        message(problem);
        if (failed)
            m_combos.value(QLatin1String(design(*failed).column))->setFocus();
        return false;
    }
    // Only after the file passes are the choices written and the dialog accepted with Saved.
    if (!writeSettings())
        return false;
    m_result = Saved;
    accept();
    return true;
}

bool TFrmImportPluSet::importClick()
{
    // With unsaved changes, the user may save first; save's result is not checked, and the choices
    // are checked again below either way.
    if (m_changed && ask(m_language.LangStr(QStringLiteral("sParamNoSaveInValid"))))
        save();
    if (!checkChoices(false))
        return false;
    const QString file = askImportFile();
    if (file.isEmpty())
        return false;
    // The dialog is accepted before importFile runs, and a null importFile is skipped.
    accept();
    if (importFile)
        importFile(file);
    return true;
}

bool TFrmImportPluSet::writeSettings()
{
    const QString s = m_config.importSection();
    // The writes are batched; if endUpdate fails, its error is shown and m_changed stays set.
    m_config.beginUpdate();
    for (const ItemRow &r : kItems) {
        const TConfig::ImportItemDesign &d = design(r.field);
        m_config.writeBool(s, QLatin1String(d.check), m_checks.value(QLatin1String(d.check))->isChecked());
        m_config.writeString(s, QLatin1String(d.column), m_combos.value(QLatin1String(d.column))->currentText());
        m_config.writeString(s, QLatin1String(d.lengthKey), m_edits.value(QLatin1String(d.lengthKey))->text());
    }
    m_config.writeBool(s, QStringLiteral("ChkFixWeightUnit"), m_checks.value(QStringLiteral("ChkFixWeightUnit"))->isChecked());
    m_config.writeInteger(s, QStringLiteral("CboxFixWeightUnit"), m_combos.value(QStringLiteral("CboxFixWeightUnit"))->currentIndex());
    m_config.writeBool(s, QStringLiteral("ChkDiv100"), m_checks.value(QStringLiteral("ChkDiv100"))->isChecked());
    m_config.writeBool(s, QStringLiteral("ChkDiv1000"), m_checks.value(QStringLiteral("ChkDiv1000"))->isChecked());
    m_config.writeInteger(s, QStringLiteral("CboxPluSep"), m_combos.value(QStringLiteral("CboxPluSep"))->currentIndex());
    m_config.writeString(s, QStringLiteral("edtCustSep"), m_edits.value(QStringLiteral("edtCustSep"))->text());
    if (!m_config.endUpdate()) {
        message(m_config.lastError());
        return false;
    }
    // Reloaded so that later readers of m_config see what was just written.
    m_config.Load();
    m_changed = false;
    return true;
}

void TFrmImportPluSet::showHowTo(const QString &programDir, const QString &languageSuffix)
{
    QString error;
    // ImportReadMeFile gives an empty path with error set when no read-me is found; otherwise the
    // path goes to the openFile hook.
    const QString path = ImportReadMeFile(programDir, languageSuffix, &error);
    if (path.isEmpty())
        message(error);
    else
        openFile(path);
}

int ImportPluFile(const QString &sourceFile, TConfig &config, const LanguageFile &language, int decimalPosition,
                  QStringList &weightMap, QWidget *parent)
{
    // Runs modally; the result is what save or importClick left in importResult(), and weightMap
    // may come back edited by the weight-unit dialog.
    TFrmImportPluSet form(config, language, decimalPosition, sourceFile, weightMap, parent);
    form.exec();
    return form.importResult();
}

} // namespace tmk
