// The PLU text import dialogs: required choices, the source check, the weight-unit texts and
// their dialog, and the how-to file.
#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/import_dialogs.h"
#include "core/language.h"
#include "core/plu_import.h"
#include "core/ui/import_plu_set_form.h"
#include "core/ui/weight_unit_set_form.h"
#include "core/weight_units.h"
#include "file_size_limit.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// The baseline every case starts from: the PLU name and the LF code both turned on at nonzero
// columns, with a comma as separator, so that ImportChoicesProblem finds nothing to report.
PluImportSettings choices()
{
    PluImportSettings s;
    s.columns[size_t(ImportField::PluName)] = {true, 2, 0};
    s.columns[size_t(ImportField::LfCode)] = {true, 1, 0};
    s.separator = QStringLiteral(",");
    return s;
}

} // namespace

// ImportChoicesProblem returns the key of the first broken rule, or an empty string when the
// choices can be used. ValidateImportSource checks the choices first and reads the source file
// only when it exists.
TEST(ImportDialogs, RequiredChoicesAndTheSourceCheck)
{
    // A language file that does not exist supplies no texts, so every message comes back as its
    // bare key. That is why the expectations below compare against keys such as "sPluNameNotNull".
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    // Each case applies one change to a fresh baseline, passes the custom-separator flag, and
    // names the key expected back. An empty key means the choices are accepted.
    struct Case {
        std::function<void(PluImportSettings &)> change;
        bool custom;
        const char *problem;
    };
    // The required fields may neither be turned off nor placed at position 0. A custom separator
    // made only of spaces counts as empty, but only when the custom flag is set.
    const Case cases[] = {
        {[](PluImportSettings &) {}, false, ""},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::PluName)].on = false; }, false, "sPluNameNotNull"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::PluName)].position = 0; }, false, "sPluNameGreaterZero"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::LfCode)].on = false; }, false, "LFCodeNotNull"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::LfCode)].position = 0; }, false, "sLFCodeGreaterZero"},
        {[](PluImportSettings &s) { s.separator = QStringLiteral("  "); }, true, "sCusSepCannotEmpty"},
    };
    // Copying the baseline for every case keeps one case's change from leaking into the next.
    for (const Case &c : cases) {
        PluImportSettings s = choices();
        c.change(s);
        EXPECT_EQ(ImportChoicesProblem(s, c.custom), QLatin1String(c.problem));
    }

    testsupport::TempFolder dir;
    QString message;
    // A source file that does not exist passes the check, because only the choices can be judged.
    EXPECT_TRUE(ValidateImportSource(dir.file(QStringLiteral("missing.txt")), choices(), false, none, &message));
    // The second line's first column, 1234567, is refused by the source check, and a message is
    // set.
    dir.write(QStringLiteral("src.txt"), "1,Apples\r\n1234567,Pears\r\n");
    EXPECT_FALSE(ValidateImportSource(dir.file(QStringLiteral("src.txt")), choices(), false, none, &message));
    EXPECT_FALSE(message.isEmpty());
    PluImportSettings noName = choices();
    noName.columns[size_t(ImportField::PluName)].on = false;
    // A missing file does not hide a problem with the choices: the choices are still checked and
    // their key becomes the message.
    EXPECT_FALSE(ValidateImportSource(dir.file(QStringLiteral("missing.txt")), noName, false, none, &message));
    EXPECT_EQ(message, QStringLiteral("sPluNameNotNull"));
}

// Accepting the weight-unit dialog either refuses repeated unit texts, writing nothing, or stores
// the trimmed texts both in [WeightIDSet] and in the caller's list.
TEST(ImportDialogs, WeightUnitDialogRefusesRepeatsAndWritesTrimmedTexts)
{
    testsupport::TempFolder dir;
    IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    // Thirteen texts, "0" to "12", one per weight unit. The dialog edits this list in place only
    // when it accepts.
    QStringList map;
    for (int n = 0; n < 13; ++n)
        map << QString::number(n);
    TFrmWeightUnitSet form(cfg, none, map);
    QStringList messages;
    // The message hook stands in for a message box, so the test collects the texts instead of
    // blocking.
    form.message = [&](const QString &m) { messages << m; };
    // Column 0 shows the fixed unit name for each row; column 1 holds the editable text.
    EXPECT_EQ(form.grid()->item(4, 0)->text(), weightUnitName(4));
    // "KG" and "kg" differ only in case, yet they count as a repeat, so the comparison ignores
    // case.
    form.grid()->item(4, 1)->setText(QStringLiteral("KG"));
    form.grid()->item(5, 1)->setText(QStringLiteral("kg"));
    form.accept();
    EXPECT_EQ(messages, QStringList{weightUnitRepeatText()});
    {
        // The English edition says it in English.
        dir.write(QStringLiteral("en.lng"), "[FrmWeightUnitSet]\r\nlblRepeat.Caption=The values must not repeat!\r\n");
        // The repeat text is taken from lblRepeat.Caption in [FrmWeightUnitSet] of the language
        // file when that key exists.
        const LanguageFile english(dir.file(QStringLiteral("en.lng")));
        // A copy of the list keeps this second form from changing the list the outer form works
        // on.
        QStringList map2 = map;
        TFrmWeightUnitSet englishForm(cfg, english, map2);
        QStringList told;
        englishForm.message = [&](const QString &m) { told << m; };
        englishForm.grid()->item(4, 1)->setText(QStringLiteral("KG"));
        englishForm.grid()->item(5, 1)->setText(QStringLiteral("kg"));
        englishForm.accept();
        EXPECT_EQ(told, QStringList{QStringLiteral("The values must not repeat!")});
    }
    // Both refusals left everything as it was: no key in the configuration and the list still
    // holding "4".
    EXPECT_FALSE(cfg.valueExists(QStringLiteral("WeightIDSet"), QStringLiteral("4")));
    EXPECT_EQ(map.value(4), QStringLiteral("4"));

    // " LB " no longer clashes with "KG". It is stored trimmed as "LB" under key "5", and rows 4
    // and 5 of the list take their new texts.
    form.grid()->item(5, 1)->setText(QStringLiteral(" LB "));
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(cfg.readString(QStringLiteral("WeightIDSet"), QStringLiteral("5"), {}), QStringLiteral("LB"));
    EXPECT_EQ(map.value(4), QStringLiteral("KG"));
    EXPECT_EQ(map.value(5), QStringLiteral("LB"));
    // Two empty texts are also treated as a repeat.
    EXPECT_FALSE(WeightUnitTextsDistinct({QString(), QString()}));
}

// ImportReadMeFile writes the how-to text for the given language suffix only when the file is
// absent, and returns its path. On a write failure it returns an empty string and leaves no file
// behind.
TEST(ImportDialogs, HowToFileWrittenOnceInTheLanguageOfTheSuffix)
{
    testsupport::TempFolder dir;
    // "_en" selects the English text and "_CN" the Chinese one.
    const QString en = ImportReadMeFile(dir.path(), QStringLiteral("_en"));
    const QString cn = ImportReadMeFile(dir.path(), QStringLiteral("_CN"));
    EXPECT_TRUE(en.endsWith(QLatin1String("ImportReadMe_en.txt")));
    // The file is stored in the ANSI code page with CRLF line ends. Splitting on CRLF gives 18
    // pieces.
    const QStringList enLines = fromAnsi(dir.read(QStringLiteral("ImportReadMe_en.txt"))).split(QStringLiteral("\r\n"));
    EXPECT_EQ(enLines.size(), 18);
    EXPECT_EQ(enLines[4], QStringLiteral("4 Click the \"save\" button"));
    EXPECT_EQ(enLines[9], QStringLiteral("    This way after the introduction of all the plu are the same unit"));
    EXPECT_TRUE(fromAnsi(dir.read(QStringLiteral("ImportReadMe_CN.txt"))).startsWith(QStringLiteral("此功能")));
    // Calling again over a file the user has edited returns the same path and keeps the edited
    // content.
    dir.write(QStringLiteral("ImportReadMe_en.txt"), "own text");
    EXPECT_EQ(ImportReadMeFile(dir.path(), QStringLiteral("_en")), en);
    EXPECT_EQ(dir.read(QStringLiteral("ImportReadMe_en.txt")), QByteArray("own text"));
    (void)cn;

    // On a full disk no empty file is left to be shown (and kept) later: nothing, and the reason.
    testsupport::TempFolder full;
    QString error;
    {
        // The size limit is held only inside these braces, so later file work in the test is not
        // affected.
        testsupport::FileSizeLimit limit(0);
        EXPECT_TRUE(ImportReadMeFile(full.path(), QStringLiteral("_en"), &error).isEmpty());
    }
    // The error names the file in native separators, followed by ": " and the reason the write
    // failed.
    EXPECT_EQ(error, QDir::toNativeSeparators(full.file(QStringLiteral("ImportReadMe_en.txt"))) + QStringLiteral(": ")
                         + testsupport::FileSizeLimit::reason());
    // The failed write leaves the folder empty instead of keeping a zero-length file.
    EXPECT_TRUE(QDir(full.path()).entryList(QDir::Files).isEmpty());
}

// With no key saved, the dialog shows what the settings object and the import read for a missing
// key (the weight unit taken from column 7, the comma, unit prices x 100, which wins over x 1000);
// once saved, the import reads what the dialog saved, in both programs.
TEST(ImportDialogs, TheImportReadsWhatTheDialogSaved)
{
    // Both program variants run the same checks, each with a fresh folder and its own
    // configuration.
    for (const auto variant : {TConfig::Variant::ScaleLink, TConfig::Variant::PluManager}) {
        testsupport::TempFolder dir;
        TConfig config(dir.path(), variant);
        const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
        QStringList map;
        TFrmImportPluSet form(config, none, 2, QString(), map);
        // The variant's design table is indexed by ImportField. Each entry gives the object names
        // of the check box, column box and length edit, and the default position and on state.
        const auto &design = TConfig::importDesign(variant);
        // The lambda re-reads the settings from the configuration on every call and compares each
        // field with what the dialog shows. Widths are compared only when asked, because unsaved
        // widths read as 0 while the dialog offers design widths.
        const auto compare = [&](bool widths) {
            const PluImportSettings read = importSettingsFrom(config, 2, dir.path());
            for (size_t f = 0; f < size_t(ImportField::Count); ++f) {
                const TConfig::ImportItemDesign &d = design[f];
                EXPECT_EQ(read.columns[f].on, form.check(QLatin1String(d.check))->isChecked()) << d.check;
                EXPECT_EQ(read.columns[f].position, form.combo(QLatin1String(d.column))->currentText().toInt()) << d.column;
                if (widths) {
                    EXPECT_EQ(read.columns[f].width, form.edit(QLatin1String(d.lengthKey))->text().toInt()) << d.lengthKey;
                }
            }
            EXPECT_EQ(read.div100, form.check(QStringLiteral("ChkDiv100"))->isChecked());
            // x 1000 counts only without x 100.
            EXPECT_EQ(read.div1000 && !read.div100, form.check(QStringLiteral("ChkDiv1000"))->isChecked());
            EXPECT_EQ(read.fixWeightUnit, form.check(QStringLiteral("ChkFixWeightUnit"))->isChecked());
            EXPECT_EQ(read.fixedWeightUnit, form.combo(QStringLiteral("CboxFixWeightUnit"))->currentIndex());
            EXPECT_EQ(config.ImportPluSet.CboxPluSep, form.combo(QStringLiteral("CboxPluSep"))->currentIndex());
            // Only separator index 0 has a fixed expected text, the comma.
            EXPECT_EQ(read.separator, form.combo(QStringLiteral("CboxPluSep"))->currentIndex() == 0 ? QStringLiteral(",")
                                                                                                    : read.separator);
        };

        // Never saved: the dialog shows what the import reads (widths only count with fixed
        // columns, which were not chosen: the design widths are offered).
        compare(false);
        // Defaults when nothing is saved: weight unit on at column 7 with its button enabled, x
        // 100 ticked, comma separator, and a name length of 36.
        EXPECT_TRUE(form.check(QStringLiteral("ChkWeight"))->isChecked());
        EXPECT_TRUE(form.weightUnitButton()->isEnabled());
        EXPECT_EQ(form.combo(QStringLiteral("CboxWeightPos"))->currentText(), QStringLiteral("7"));
        EXPECT_TRUE(form.check(QStringLiteral("ChkDiv100"))->isChecked());
        EXPECT_FALSE(form.check(QStringLiteral("ChkDiv1000"))->isChecked());
        EXPECT_EQ(form.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 0);
        EXPECT_EQ(form.edit(QStringLiteral("PluName_Len"))->text(), QStringLiteral("36"));
        const PluImportSettings unsaved = importSettingsFrom(config, 2, dir.path());
        EXPECT_TRUE(config.ImportPluSet.ChkWeight);
        EXPECT_TRUE(config.ImportPluSet.ChkDiv100);
        EXPECT_EQ(config.ImportPluSet.CboxPluSep, 0);
        EXPECT_EQ(unsaved.separator, QStringLiteral(","));
        EXPECT_TRUE(unsaved.column(ImportField::WeightUnit).on);
        EXPECT_EQ(unsaved.column(ImportField::WeightUnit).position, 7);
        // With no saved key every width reads 0 and every position follows the design. The weight
        // unit is left out of the on check because it reads as on whatever the design says.
        for (size_t f = 0; f < size_t(ImportField::Count); ++f) {
            EXPECT_EQ(unsaved.columns[f].width, 0) << design[f].lengthKey;
            EXPECT_EQ(unsaved.columns[f].position, QByteArray(design[f].position).toInt()) << design[f].column;
            if (f != size_t(ImportField::WeightUnit)) {
                EXPECT_EQ(unsaved.columns[f].on, design[f].on) << design[f].check;
            }
        }
        // Fixed columns chosen by hand without widths: the import takes no field, and the
        // dialog shows the widths it reads (0); x 1000 shows once x 100 is off.
        {
            // Separator index 4 selects fixed columns. Load must run after writing, or the
            // configuration members keep their old values.
            config.writeInteger(config.importSection(), QStringLiteral("CboxPluSep"), 4);
            config.writeBool(config.importSection(), QStringLiteral("ChkDiv100"), false);
            config.Load();
            TFrmImportPluSet fixed(config, none, 2, QString(), map);
            const PluImportSettings read = importSettingsFrom(config, 2, dir.path());
            EXPECT_TRUE(read.fixedColumns);
            EXPECT_EQ(fixed.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 4);
            for (size_t f = 0; f < size_t(ImportField::Count); ++f) {
                EXPECT_EQ(fixed.edit(QLatin1String(design[f].lengthKey))->text().toInt(), read.columns[f].width)
                    << design[f].lengthKey;
            }
            // With x 100 switched off, the saved x 1000 shows and is read back.
            EXPECT_TRUE(read.div1000);
            EXPECT_TRUE(fixed.check(QStringLiteral("ChkDiv1000"))->isChecked());
            EXPECT_FALSE(fixed.check(QStringLiteral("ChkDiv100"))->isChecked());
            // Removing both keys and loading again restores the never-saved state for the outer
            // form's checks that follow.
            config.deleteKey(config.importSection(), QStringLiteral("CboxPluSep"));
            config.deleteKey(config.importSection(), QStringLiteral("ChkDiv100"));
            config.Load();
        }

        // Saved once: the import reads what the dialog shows.
        form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(2);
        form.check(QStringLiteral("ChkDiv1000"))->setChecked(true);
        form.check(QStringLiteral("ChkWeight"))->setChecked(true);
        form.edit(QStringLiteral("PluName_Len"))->setText(QStringLiteral("20"));
        ASSERT_TRUE(form.save());   // no source file: TMK5824's check passes
        compare(true);
        EXPECT_EQ(importSettingsFrom(config, 2, dir.path()).separator, QStringLiteral(";"));
        // A new dialog shows what was saved.
        TFrmImportPluSet again(config, none, 2, QString(), map);
        EXPECT_TRUE(again.check(QStringLiteral("ChkWeight"))->isChecked());
        EXPECT_EQ(again.edit(QStringLiteral("PluName_Len"))->text(), QStringLiteral("20"));
        EXPECT_EQ(again.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 2);
    }
}

// With a source file given, the dialog applies rules between its boxes, checks the file on save,
// and writes nothing when the check fails.
TEST(ImportDialogs, ImportMapFormRulesCheckAndSave)
{
    testsupport::TempFolder dir;
    // LfcodeLen=6 in [PLU] limits LF codes to six digits for the source check.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nLfcodeLen=6\r\n");
    TConfig config(dir.path());
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    dir.write(QStringLiteral("src.txt"), "Apples\t1000000\r\n");
    TFrmImportPluSet form(config, none, 2, dir.file(QStringLiteral("src.txt")), map);
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    // What the import reads when the section is missing.
    EXPECT_TRUE(form.check(QStringLiteral("ChkPluName"))->isChecked());
    // The defaults this variant reads: LF code at column 3, comma separator, tolerance at column
    // 13.
    EXPECT_EQ(form.combo(QStringLiteral("CboxLfcode"))->currentText(), QStringLiteral("3"));
    EXPECT_EQ(form.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 0);
    EXPECT_EQ(form.combo(QStringLiteral("CboxTolerance"))->currentText(), QStringLiteral("13"));
    EXPECT_TRUE(form.weightUnitButton()->isEnabled());
    // The weight-unit button follows the weight check box.
    form.check(QStringLiteral("ChkWeight"))->setChecked(false);
    EXPECT_FALSE(form.weightUnitButton()->isEnabled());
    EXPECT_TRUE(form.importButton()->isHidden());   // the PLU manager's button only
    // Rules between the boxes.
    form.check(QStringLiteral("ChkDiv1000"))->setChecked(true);
    EXPECT_FALSE(form.check(QStringLiteral("ChkDiv100"))->isChecked());
    form.check(QStringLiteral("ChkWeight"))->setChecked(true);
    EXPECT_TRUE(form.weightUnitButton()->isEnabled());
    // Ticking a fixed weight unit clears the weight column and disables its button.
    form.check(QStringLiteral("ChkFixWeightUnit"))->setChecked(true);
    EXPECT_FALSE(form.check(QStringLiteral("ChkWeight"))->isChecked());
    EXPECT_FALSE(form.weightUnitButton()->isEnabled());

    // Name in column 1, LF code in column 2 at a TAB: 1000000 is beyond six digits; nothing is saved.
    form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(1);
    form.combo(QStringLiteral("CboxPluName"))->setCurrentText(QStringLiteral("1"));
    form.combo(QStringLiteral("CboxLfcode"))->setCurrentText(QStringLiteral("2"));
    form.check(QStringLiteral("ChkCode"))->setChecked(false);
    form.check(QStringLiteral("ChkUnitPrice"))->setChecked(false);
    // The check fails on the source, sets Refused, shows one message and writes no key.
    EXPECT_FALSE(form.save());
    EXPECT_EQ(form.importResult(), TFrmImportPluSet::Refused);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(config.valueExists(QStringLiteral("ImportPluSet"), QStringLiteral("CboxLfcode")));

    // 100000 has six digits, so the same choices now pass. Saving writes the values the box rules
    // left: fixed weight unit on, x 100 off.
    dir.write(QStringLiteral("src.txt"), "Apples\t100000\r\n");
    EXPECT_TRUE(form.save());
    EXPECT_EQ(form.importResult(), TFrmImportPluSet::Saved);
    EXPECT_EQ(config.ImportPluSet.CboxLfcode, QStringLiteral("2"));
    EXPECT_TRUE(config.ImportPluSet.ChkFixWeightUnit);
    EXPECT_FALSE(config.ImportPluSet.ChkDiv100);

    QString opened;
    // The openFile hook catches the path instead of opening the file in another program.
    form.openFile = [&](const QString &p) { opened = p; };
    form.showHowTo(dir.path(), QStringLiteral("_en"));
    EXPECT_TRUE(opened.endsWith(QLatin1String("ImportReadMe_en.txt")));
    EXPECT_TRUE(QFile::exists(opened));
}

// The PLU manager variant has its own design columns and its own section, Itemdesk_ImportPluSet.
// Its import button saves when asked, then asks for a file and hands it over.
TEST(ImportDialogs, PluManagerVariantSavesInItsSectionAndHandsTheFileToTheImport)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nLfcodeLen=6\r\n");
    TConfig config(dir.path(), TConfig::Variant::PluManager);
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    // No source path is given, so save checks the choices only.
    TFrmImportPluSet form(config, none, 2, QString(), map);
    QStringList messages, questions, imported;
    QString chosen;
    bool answer = false;
    form.message = [&](const QString &m) { messages << m; };
    // The question hook records each question and answers with the current value of answer.
    form.ask = [&](const QString &q) {
        questions << q;
        return answer;
    };
    form.askImportFile = [&] { return chosen; };
    form.importFile = [&](const QString &f) { imported << f; };
    ASSERT_TRUE(form.isPluManager());
    EXPECT_FALSE(form.importButton()->isHidden());
    // The PLU manager's design columns.
    const std::pair<const char *, const char *> columns[] = {
        {"CboxDeptMent", "9"}, {"CboxTare", "10"}, {"CboxShleftime", "11"}, {"CboxTolerance", "14"}, {"CboxLfcode", "3"}};
    for (const auto &[combo, column] : columns)
        EXPECT_EQ(form.combo(QLatin1String(combo))->currentText(), QLatin1String(column)) << combo;

    // Save checks the choices only (no source file) and keeps the dialog open.
    form.show();
    // Index 5 selects the custom separator while its edit is still empty, so save is refused and
    // writes no key.
    form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(5);
    EXPECT_FALSE(form.save());
    EXPECT_EQ(messages, QStringList{QStringLiteral("sCusSepCannotEmpty")});
    EXPECT_FALSE(config.valueExists(QStringLiteral("Itemdesk_ImportPluSet"), QStringLiteral("CboxPluSep")));
    form.edit(QStringLiteral("edtCustSep"))->setText(QStringLiteral("|"));
    form.combo(QStringLiteral("CboxTare"))->setCurrentText(QStringLiteral("12"));
    // The save goes to the PLU manager's section only, keeps the dialog open and clears the
    // changed flag.
    EXPECT_TRUE(form.save());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.changed());
    EXPECT_EQ(config.ImportPluSet.edtCustSep, QStringLiteral("|"));
    EXPECT_EQ(config.ImportPluSet.CboxTare, QStringLiteral("12"));
    // The other variant's section is left untouched.
    EXPECT_FALSE(config.valueExists(QStringLiteral("ImportPluSet"), QStringLiteral("CboxTare")));

    // Import with unsaved changes: the question; No keeps the file as it was. Without the name
    // nothing is asked for.
    form.check(QStringLiteral("ChkPluName"))->setChecked(false);
    EXPECT_TRUE(form.changed());
    messages.clear();
    // The changed flag causes the question. With No the saved value of ChkPluName stays true, and
    // the missing name is still reported.
    EXPECT_FALSE(form.importClick());
    EXPECT_EQ(questions, QStringList{QStringLiteral("sParamNoSaveInValid")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("sPluNameNotNull")});
    EXPECT_TRUE(config.ImportPluSet.ChkPluName);
    EXPECT_TRUE(imported.isEmpty());

    // Yes saves first; a Cancel in the file dialog leaves the dialog open; a chosen file closes
    // it and goes to the import.
    form.check(QStringLiteral("ChkPluName"))->setChecked(true);
    form.check(QStringLiteral("ChkTare"))->setChecked(true);
    // Yes saves first, so ChkTare reaches the configuration. The empty file choice then acts as a
    // Cancel: nothing is imported and the dialog stays shown.
    answer = true;
    EXPECT_FALSE(form.importClick());
    EXPECT_TRUE(config.ImportPluSet.ChkTare);
    EXPECT_TRUE(form.isVisible());
    chosen = dir.file(QStringLiteral("other.txt"));
    // Nothing changed since the last save, so no third question is asked. The chosen file goes to
    // the import and the dialog hides.
    EXPECT_TRUE(form.importClick());
    EXPECT_EQ(questions.size(), 2);   // nothing changed since the save
    EXPECT_EQ(imported, QStringList{chosen});
    EXPECT_FALSE(form.isVisible());
}

// The how-to button names the file by [Language] lngstr of SYSTEM.CFG; a suffix that would
// lead out of the program folder names no file.
TEST(ImportDialogs, HowToFileFollowsTheSettingsLanguage)
{
    testsupport::TempFolder dir;
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    struct Case {
        const char *lngstr;   // nullptr: no key
        const char *file;     // nullptr: refused
    };
    // "_cn" names the Chinese file and a missing key falls back to "_en". Each suffix containing a
    // path separator or ".." is refused with one message and opens nothing.
    const Case cases[] = {
        {"_cn", "ImportReadMe_cn.txt"},
        {nullptr, "ImportReadMe_en.txt"},
        {"/../../escaped", nullptr},
        {"_x\\..\\y", nullptr},
        {"..", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lngstr ? c.lngstr : "(none)");
        // SYSTEM.CFG is rewritten for each case. An empty file stands for the missing key.
        dir.write(QStringLiteral("SYSTEM.CFG"),
                  c.lngstr ? QByteArray("[Language]\r\nlngstr=") + c.lngstr + "\r\n" : QByteArray());
        TConfig config(dir.path());
        TFrmImportPluSet form(config, none, 2, QString(), map);
        QString opened;
        QStringList messages;
        form.openFile = [&](const QString &p) { opened = p; };
        form.message = [&](const QString &m) { messages << m; };
        // The click goes through the button's own slot, which reads the language from the
        // configuration.
        form.findChild<QPushButton *>(QStringLiteral("btnReadme"))->click();
        if (c.file) {
            EXPECT_EQ(QFileInfo(opened).fileName(), QLatin1String(c.file));
            // The opened file lies in the program folder itself.
            EXPECT_EQ(QFileInfo(opened).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
            EXPECT_TRUE(messages.isEmpty());
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(messages.size(), 1);
        }
    }
    EXPECT_TRUE(fromAnsi(dir.read(QStringLiteral("ImportReadMe_cn.txt"))).startsWith(QStringLiteral("此功能")));
    // Only the two accepted suffixes wrote a file; the refused cases wrote none.
    QStringList written = QDir(dir.path()).entryList({QStringLiteral("ImportReadMe*")}, QDir::Files);
    written.sort();
    EXPECT_EQ(written, (QStringList{QStringLiteral("ImportReadMe_cn.txt"), QStringLiteral("ImportReadMe_en.txt")}));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("../../escaped.txt"))));
}

// A value out of range or format gives its item's column box the focus; a field missing from
// the line does not. The check handles window events every 50 lines.
TEST(ImportDialogs, TheCheckFocusesTheFailingItemAndKeepsTheWindowAnswering)
{
    // On a failed check the dialog moves focus to the column box of the failing item and shows one
    // message. The pump hook counts how often window events are handled during the check.
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nLfcodeLen=6\r\n");
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    // There are 120 good lines: name in column 1, LF code i in column 2 and code 1000+i in column
    // 3.
    QByteArray good;
    for (int i = 1; i <= 120; ++i)
        good += "Apples\t" + QByteArray::number(i) + "\t" + QByteArray::number(1000 + i) + "\r\n";
    struct Case {
        const char *name;
        QByteArray source;
        const char *focused;   // nullptr: the focus stays where it was
        int pumps;
        bool saved;
    };
    // A line appended after the good ones is reached only after both pumps. A missing field fails
    // the save without moving the focus.
    const Case cases[] = {
        {"AllLinesPass", good, nullptr, 2, true},
        {"LfCodeTooLarge", good + "Pears\t1000000\t5\r\n", "CboxLfcode", 2, false},
        {"CodeNotANumber", QByteArray("Pears\t12\tabc\r\n") + good, "CboxCode", 0, false},
        {"CodeMissing", good + "Pears\t12\r\n", nullptr, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("src.txt"), c.source);
        TConfig config(dir.path());
        TFrmImportPluSet form(config, none, 2, dir.file(QStringLiteral("src.txt")), map);
        QStringList messages;
        int pumps = 0;
        form.message = [&](const QString &m) { messages << m; };
        form.pump = [&] { ++pumps; };
        form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(1);   // TAB
        form.combo(QStringLiteral("CboxPluName"))->setCurrentText(QStringLiteral("1"));
        form.combo(QStringLiteral("CboxLfcode"))->setCurrentText(QStringLiteral("2"));
        form.combo(QStringLiteral("CboxCode"))->setCurrentText(QStringLiteral("3"));
        form.check(QStringLiteral("ChkUnitPrice"))->setChecked(false);
        form.show();
        // Focus starts on the how-to button, so any move made by the check can be seen.
        QWidget *start = form.findChild<QPushButton *>(QStringLiteral("btnReadme"));
        start->setFocus();
        EXPECT_EQ(form.save(), c.saved);
        EXPECT_EQ(messages.size(), c.saved ? 0 : 1);
        EXPECT_EQ(pumps, c.pumps);
        if (!c.saved) {
            EXPECT_EQ(form.focusWidget(), c.focused ? static_cast<QWidget *>(form.combo(QLatin1String(c.focused))) : start);
        }
        // Hiding the form before the next case is built keeps focus from one case out of the next.
        form.hide();
    }
}
