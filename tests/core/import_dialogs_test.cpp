// The PLU text import dialogs: required choices, the source check, the weight-unit texts and
// their dialog, and the how-to file.
#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/import_dialogs.h"
#include "core/language.h"
#include "core/ui/weight_unit_set_form.h"
#include "core/weight_units.h"
#include "test_support.h"

#include <QFile>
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
}
