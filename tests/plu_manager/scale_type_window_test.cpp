// Itemdesk's window after a run on a scale of another family than [Version] Type: the sheet's
// column layout and the message editor follow the family the scale named.
#include "itemdesk_window.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include "plu_manager/message_editing.h"
#include "plu_manager/ui/message_forms.h"
#include "plu_manager/ui/transfer_commands.h"

#include <QHeaderView>
#include <gtest/gtest.h>

using namespace itemdesk;
using namespace testsupport;

TEST(ItemdeskScaleTypeWindow, AnIdentifiedKtScaleSwitchesTheWindowsRules)
{
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=BRAZIL\r\nArea=TW\r\n"
                                               "[Decimal]\r\nPosition=2\r\n[Default]\r\nUse Message2=1\r\n"
                                               "[Version]\r\nType=KN\r\n");
    const QString address = QStringLiteral("127.0.139.6");
    scalesim::Simulator sim;
    scalesim::SimScale scale;
    scale.udpAddress = address;
    scale.udpPort = 5001;
    scale.model.plu = scalesim::ScaleModel::PluUnlimited;
    scale.model.family = scalesim::ScaleModel::KT;
    sim.addScale(scale);
    ASSERT_TRUE(sim.start());
    itemdesk_test::ItemdeskWindow window(folder.path());
    auto *commands = window.form->findChild<TransferCommands *>();
    ASSERT_TRUE(commands);
    commands->linkDialog = [address](const QString &, tmk::LinkTarget &c) {
        c = tmk::LinkTarget::network(address, 5001, 1234);
        return true;
    };
    QStringList errors;
    commands->waitForErrorOk = [&] { errors << commands->progress().statusText(); };

    QHeaderView *header = window.grid()->horizontalHeader();
    MessageGrid &messages = window.form->messageForms().editor().grid();
    ASSERT_EQ(window.sheet().rules().scaleType, QLatin1String("KN"));
    ASSERT_GT(header->sectionSize(ColMessage2), 0);
    ASSERT_EQ(messages.columnCount(), 255);

    window.sheet().setModified(false);
    ASSERT_TRUE(window.form->runCommand(QStringLiteral("UploadPLUItem")));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(window.form->startup().settings.scaleType, QLatin1String("KT"));
    EXPECT_EQ(window.sheet().rules().scaleType, QLatin1String("KT"));
    EXPECT_EQ(commands->description().familyCode, QLatin1String("KT"));
    // Message 2 has no column on a KT scale in BRAZIL; TW's KT message numbering has 20000.
    EXPECT_EQ(header->sectionSize(ColMessage2), 0);
    EXPECT_EQ(window.form->messageForms().editor().grid().columnCount(), 20000);
    EXPECT_TRUE(fourBlockInfo(window.sheet().rules()));
}

// An upload in the Chinese edition: the rows the scale holds no PLU for show the package name of
// the window's language, as the rows of a new sheet do, not the English design name.
TEST(ItemdeskScaleTypeWindow, AnUploadedSheetNamesThePackageInTheWindowsLanguage)
{
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n"
                                               "lngstr=_cn\r\n[Decimal]\r\nPosition=2\r\n");
    const QString address = QStringLiteral("127.0.139.17");
    scalesim::Simulator sim;
    scalesim::SimScale scale;
    scale.udpAddress = address;
    scale.udpPort = 5001;
    sim.addScale(scale);
    ASSERT_TRUE(sim.start());
    itemdesk_test::ItemdeskWindow window(folder.path());
    auto *commands = window.form->findChild<TransferCommands *>();
    ASSERT_TRUE(commands);
    commands->linkDialog = [address](const QString &, tmk::LinkTarget &c) {
        c = tmk::LinkTarget::network(address, 5001, 1234);
        return true;
    };
    QStringList errors;
    commands->waitForErrorOk = [&] { errors << commands->progress().statusText(); };
    const QString normal = QStringLiteral("正常");
    ASSERT_EQ(window.sheet().cell(ColPackage, 3), normal);

    window.sheet().setModified(false);
    ASSERT_TRUE(window.form->runCommand(QStringLiteral("UploadPLUItem")));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    for (int row : {1, 3, SheetRowCount})
        EXPECT_EQ(window.sheet().cell(ColPackage, row), normal) << row;
}
