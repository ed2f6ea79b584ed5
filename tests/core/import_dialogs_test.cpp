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
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

PluImportSettings choices()
{
    PluImportSettings s;
    s.columns[size_t(ImportField::PluName)] = {true, 2, 0};
    s.columns[size_t(ImportField::LfCode)] = {true, 1, 0};
    s.separator = QStringLiteral(",");
    return s;
}

} // namespace

TEST(ImportDialogs, RequiredChoicesAndTheSourceCheck)
{
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    struct Case {
        std::function<void(PluImportSettings &)> change;
        bool custom;
        const char *problem;
    };
    const Case cases[] = {
        {[](PluImportSettings &) {}, false, ""},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::PluName)].on = false; }, false, "sPluNameNotNull"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::PluName)].position = 0; }, false, "sPluNameGreaterZero"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::LfCode)].on = false; }, false, "LFCodeNotNull"},
        {[](PluImportSettings &s) { s.columns[size_t(ImportField::LfCode)].position = 0; }, false, "sLFCodeGreaterZero"},
        {[](PluImportSettings &s) { s.separator = QStringLiteral("  "); }, true, "sCusSepCannotEmpty"},
    };
    for (const Case &c : cases) {
        PluImportSettings s = choices();
        c.change(s);
        EXPECT_EQ(ImportChoicesProblem(s, c.custom), QLatin1String(c.problem));
    }

    testsupport::TempFolder dir;
    QString message;
    EXPECT_TRUE(ValidateImportSource(dir.file(QStringLiteral("missing.txt")), choices(), false, none, &message));
    dir.write(QStringLiteral("src.txt"), "1,Apples\r\n1234567,Pears\r\n");
    EXPECT_FALSE(ValidateImportSource(dir.file(QStringLiteral("src.txt")), choices(), false, none, &message));
    EXPECT_FALSE(message.isEmpty());
    PluImportSettings noName = choices();
    noName.columns[size_t(ImportField::PluName)].on = false;
    EXPECT_FALSE(ValidateImportSource(dir.file(QStringLiteral("missing.txt")), noName, false, none, &message));
    EXPECT_EQ(message, QStringLiteral("sPluNameNotNull"));
}

TEST(ImportDialogs, WeightUnitDialogRefusesRepeatsAndWritesTrimmedTexts)
{
    testsupport::TempFolder dir;
    IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    for (int n = 0; n < 13; ++n)
        map << QString::number(n);
    TFrmWeightUnitSet form(cfg, none, map);
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    EXPECT_EQ(form.grid()->item(4, 0)->text(), weightUnitName(4));
    form.grid()->item(4, 1)->setText(QStringLiteral("KG"));
    form.grid()->item(5, 1)->setText(QStringLiteral("kg"));
    form.accept();
    EXPECT_EQ(messages, QStringList{weightUnitRepeatText()});
    EXPECT_FALSE(cfg.valueExists(QStringLiteral("WeightIDSet"), QStringLiteral("4")));
    EXPECT_EQ(map.value(4), QStringLiteral("4"));

    form.grid()->item(5, 1)->setText(QStringLiteral(" LB "));
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(cfg.readString(QStringLiteral("WeightIDSet"), QStringLiteral("5"), {}), QStringLiteral("LB"));
    EXPECT_EQ(map.value(4), QStringLiteral("KG"));
    EXPECT_EQ(map.value(5), QStringLiteral("LB"));
    EXPECT_FALSE(WeightUnitTextsDistinct({QString(), QString()}));
}

TEST(ImportDialogs, HowToFileWrittenOnceInTheLanguageOfTheSuffix)
{
    testsupport::TempFolder dir;
    const QString en = ImportReadMeFile(dir.path(), QStringLiteral("_en"));
    const QString cn = ImportReadMeFile(dir.path(), QStringLiteral("_CN"));
    EXPECT_TRUE(en.endsWith(QLatin1String("ImportReadMe_en.txt")));
    const QStringList enLines = fromAnsi(dir.read(QStringLiteral("ImportReadMe_en.txt"))).split(QStringLiteral("\r\n"));
    EXPECT_EQ(enLines.size(), 18);
    EXPECT_EQ(enLines[4], QStringLiteral("4 Click the \"save\" button"));
    EXPECT_EQ(enLines[9], QStringLiteral("    This way after the introduction of all the plu are the same unit"));
    EXPECT_TRUE(fromAnsi(dir.read(QStringLiteral("ImportReadMe_CN.txt"))).startsWith(QStringLiteral("此功能")));
    dir.write(QStringLiteral("ImportReadMe_en.txt"), "own text");
    EXPECT_EQ(ImportReadMeFile(dir.path(), QStringLiteral("_en")), en);
    EXPECT_EQ(dir.read(QStringLiteral("ImportReadMe_en.txt")), QByteArray("own text"));
    (void)cn;

    // On a full disk no empty file is left to be shown (and kept) later: nothing, and the reason.
    testsupport::TempFolder full;
    QString error;
    {
        testsupport::FileSizeLimit limit(0);
        EXPECT_TRUE(ImportReadMeFile(full.path(), QStringLiteral("_en"), &error).isEmpty());
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(full.file(QStringLiteral("ImportReadMe_en.txt"))) + QStringLiteral(": ")
                         + testsupport::FileSizeLimit::reason());
    EXPECT_TRUE(QDir(full.path()).entryList(QDir::Files).isEmpty());
}

// With no key saved, the import reads exactly the choices the dialog shows, in both programs;
// once saved, it reads what was saved.
TEST(ImportDialogs, TheImportReadsWhatTheDialogShows)
{
    for (const auto variant : {TConfig::Variant::ScaleLink, TConfig::Variant::PluManager}) {
        testsupport::TempFolder dir;
        TConfig config(dir.path(), variant);
        const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
        QStringList map;
        TFrmImportPluSet form(config, none, 2, QString(), map);
        const auto compare = [&](const char *when) {
            const PluImportSettings read = importSettingsFrom(config, 2, dir.path());
            const auto &design = TConfig::importDesign(variant);
            for (size_t f = 0; f < size_t(ImportField::Count); ++f) {
                const TConfig::ImportItemDesign &d = design[f];
                EXPECT_EQ(read.columns[f].on, form.check(QLatin1String(d.check))->isChecked()) << when << ' ' << d.check;
                EXPECT_EQ(read.columns[f].position, form.combo(QLatin1String(d.column))->currentText().toInt()) << when << ' ' << d.column;
                EXPECT_EQ(read.columns[f].width, form.edit(QLatin1String(d.lengthKey))->text().toInt()) << when << ' ' << d.lengthKey;
            }
            EXPECT_EQ(read.div100, form.check(QStringLiteral("ChkDiv100"))->isChecked()) << when;
            EXPECT_EQ(read.div1000, form.check(QStringLiteral("ChkDiv1000"))->isChecked()) << when;
            EXPECT_EQ(read.fixWeightUnit, form.check(QStringLiteral("ChkFixWeightUnit"))->isChecked()) << when;
            EXPECT_EQ(read.fixedWeightUnit, form.combo(QStringLiteral("CboxFixWeightUnit"))->currentIndex()) << when;
            EXPECT_EQ(config.ImportPluSet.CboxPluSep, form.combo(QStringLiteral("CboxPluSep"))->currentIndex()) << when;
        };
        compare("unsaved");
        EXPECT_EQ(form.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 1);
        EXPECT_EQ(importSettingsFrom(config, 2, dir.path()).separator, QStringLiteral("\t"));
        form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(2);
        form.check(QStringLiteral("ChkDiv1000"))->setChecked(true);
        form.check(QStringLiteral("ChkWeight"))->setChecked(true);
        form.edit(QStringLiteral("PluName_Len"))->setText(QStringLiteral("20"));
        ASSERT_TRUE(form.save());   // no source file: TMK5824's check passes
        compare("saved");
        EXPECT_EQ(importSettingsFrom(config, 2, dir.path()).separator, QStringLiteral(";"));
    }
}

TEST(ImportDialogs, ImportMapFormRulesCheckAndSave)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nLfcodeLen=6\r\n");
    TConfig config(dir.path());
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    dir.write(QStringLiteral("src.txt"), "Apples\t1000000\r\n");
    TFrmImportPluSet form(config, none, 2, dir.file(QStringLiteral("src.txt")), map);
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    // Design values when the section is missing.
    EXPECT_TRUE(form.check(QStringLiteral("ChkPluName"))->isChecked());
    EXPECT_EQ(form.combo(QStringLiteral("CboxLfcode"))->currentText(), QStringLiteral("3"));
    EXPECT_EQ(form.combo(QStringLiteral("CboxPluSep"))->currentIndex(), 1);
    EXPECT_EQ(form.combo(QStringLiteral("CboxTolerance"))->currentText(), QStringLiteral("13"));
    EXPECT_FALSE(form.weightUnitButton()->isEnabled());
    EXPECT_TRUE(form.importButton()->isHidden());   // the PLU manager's button only
    // Rules between the boxes.
    form.check(QStringLiteral("ChkDiv1000"))->setChecked(true);
    EXPECT_FALSE(form.check(QStringLiteral("ChkDiv100"))->isChecked());
    form.check(QStringLiteral("ChkWeight"))->setChecked(true);
    EXPECT_TRUE(form.weightUnitButton()->isEnabled());
    form.check(QStringLiteral("ChkFixWeightUnit"))->setChecked(true);
    EXPECT_FALSE(form.check(QStringLiteral("ChkWeight"))->isChecked());
    EXPECT_FALSE(form.weightUnitButton()->isEnabled());

    // Name in column 1, LF code in column 2: 1000000 is beyond six digits; nothing is saved.
    form.combo(QStringLiteral("CboxPluName"))->setCurrentText(QStringLiteral("1"));
    form.combo(QStringLiteral("CboxLfcode"))->setCurrentText(QStringLiteral("2"));
    form.check(QStringLiteral("ChkCode"))->setChecked(false);
    form.check(QStringLiteral("ChkUnitPrice"))->setChecked(false);
    EXPECT_FALSE(form.save());
    EXPECT_EQ(form.importResult(), TFrmImportPluSet::Refused);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(config.valueExists(QStringLiteral("ImportPluSet"), QStringLiteral("CboxLfcode")));

    dir.write(QStringLiteral("src.txt"), "Apples\t100000\r\n");
    EXPECT_TRUE(form.save());
    EXPECT_EQ(form.importResult(), TFrmImportPluSet::Saved);
    EXPECT_EQ(config.ImportPluSet.CboxLfcode, QStringLiteral("2"));
    EXPECT_TRUE(config.ImportPluSet.ChkFixWeightUnit);
    EXPECT_FALSE(config.ImportPluSet.ChkDiv100);

    QString opened;
    form.openFile = [&](const QString &p) { opened = p; };
    form.showHowTo(dir.path(), QStringLiteral("_en"));
    EXPECT_TRUE(opened.endsWith(QLatin1String("ImportReadMe_en.txt")));
    EXPECT_TRUE(QFile::exists(opened));
}

TEST(ImportDialogs, PluManagerVariantSavesInItsSectionAndHandsTheFileToTheImport)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nLfcodeLen=6\r\n");
    TConfig config(dir.path(), TConfig::Variant::PluManager);
    const LanguageFile none(QStringLiteral("/nonexistent/none.lng"));
    QStringList map;
    TFrmImportPluSet form(config, none, 2, QString(), map);
    QStringList messages, questions, imported;
    QString chosen;
    bool answer = false;
    form.message = [&](const QString &m) { messages << m; };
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
    form.combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(5);
    EXPECT_FALSE(form.save());
    EXPECT_EQ(messages, QStringList{QStringLiteral("sCusSepCannotEmpty")});
    EXPECT_FALSE(config.valueExists(QStringLiteral("Itemdesk_ImportPluSet"), QStringLiteral("CboxPluSep")));
    form.edit(QStringLiteral("edtCustSep"))->setText(QStringLiteral("|"));
    form.combo(QStringLiteral("CboxTare"))->setCurrentText(QStringLiteral("12"));
    EXPECT_TRUE(form.save());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.changed());
    EXPECT_EQ(config.ImportPluSet.edtCustSep, QStringLiteral("|"));
    EXPECT_EQ(config.ImportPluSet.CboxTare, QStringLiteral("12"));
    EXPECT_FALSE(config.valueExists(QStringLiteral("ImportPluSet"), QStringLiteral("CboxTare")));

    // Import with unsaved changes: the question; No keeps the file as it was. Without the name
    // nothing is asked for.
    form.check(QStringLiteral("ChkPluName"))->setChecked(false);
    EXPECT_TRUE(form.changed());
    messages.clear();
    EXPECT_FALSE(form.importClick());
    EXPECT_EQ(questions, QStringList{QStringLiteral("sParamNoSaveInValid")});
    EXPECT_EQ(messages, QStringList{QStringLiteral("sPluNameNotNull")});
    EXPECT_TRUE(config.ImportPluSet.ChkPluName);
    EXPECT_TRUE(imported.isEmpty());

    // Yes saves first; a Cancel in the file dialog leaves the dialog open; a chosen file closes
    // it and goes to the import.
    form.check(QStringLiteral("ChkPluName"))->setChecked(true);
    form.check(QStringLiteral("ChkTare"))->setChecked(true);
    answer = true;
    EXPECT_FALSE(form.importClick());
    EXPECT_TRUE(config.ImportPluSet.ChkTare);
    EXPECT_TRUE(form.isVisible());
    chosen = dir.file(QStringLiteral("other.txt"));
    EXPECT_TRUE(form.importClick());
    EXPECT_EQ(questions.size(), 2);   // nothing changed since the save
    EXPECT_EQ(imported, QStringList{chosen});
    EXPECT_FALSE(form.isVisible());
}
