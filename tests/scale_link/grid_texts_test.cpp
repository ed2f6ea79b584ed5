// The grid and filter texts: English defaults, taken from the language file once at start.
#include "test_support.h"

#include "core/language.h"
#include "scale_link/grid_texts.h"

#include <gtest/gtest.h>

using namespace tmk5824;

TEST(GridTexts, LanguageFileTextsReplaceTheEnglishDefaults)
{
    // The table of grid and filter text ids holds 45 entries, and before any language file is read
    // each id gives its English default.
    EXPECT_EQ(gridTextIds().size(), 45);
    EXPECT_EQ(gridText(QStringLiteral("scxGridNoDataInfoText")), QStringLiteral("<No data to display>"));
    testsupport::TempFolder dir;
    // The [Strings] section replaces one caption and gives cxSFilterOperatorIsNull an empty value,
    // so one file covers both a replaced text and an empty one.
    dir.write(QStringLiteral("x.lng"), "[Strings]\r\ncxSFilterBoxAllCaption=(Alle)\r\ncxSFilterOperatorIsNull=\r\n");
    const tmk::LanguageFile lng(dir.file(QStringLiteral("x.lng")));
    LocalizeGridTexts(lng);
    EXPECT_EQ(gridText(QStringLiteral("cxSFilterBoxAllCaption")), QStringLiteral("(Alle)"));
    EXPECT_EQ(gridText(QStringLiteral("cxSFilterOperatorIsNull")), QStringLiteral("is blank")); // empty keeps the default
    // An id that the language file leaves out keeps its English default.
    EXPECT_EQ(gridText(QStringLiteral("cxSFilterControlDialogCaption")), QStringLiteral("Filter builder"));
    // An id outside the table comes back as the id itself.
    EXPECT_EQ(gridText(QStringLiteral("notOurs")), QStringLiteral("notOurs"));
    EXPECT_EQ(filterCompareSymbol(FilterCompare::NotEqual), QStringLiteral("<>"));
    EXPECT_EQ(filterCompareSymbol(FilterCompare::GreaterEqual), QStringLiteral(">="));
}
