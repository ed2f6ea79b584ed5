// The QR settings block, its items and the QR dialog with its preview; the preview picture is
// read back with zbarimg.
#include "test_support.h"
#include "window_texts.h"

#include "label_editor/editor_settings.h"
#include "label_editor/label_model.h"
#include "label_editor/qr_block.h"
#include "core/base/ansi_codec.h"
#include "label_editor/ui/qr_settings_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tagsmith;

TEST(QrBlock, DefaultsFindAndPreview)
{
    const QByteArray b = defaultQrBlock();
    // Each record starts with FE FE, the row index and the item type, then the text: here row 0 is
    // type 1 "ABC", and row 1's header (type 0) follows at once.
    EXPECT_EQ(b.mid(256, 11), QByteArray("\xFE\xFE\x00\x01" "ABC" "\xFE\xFE\x01\x00", 11));
    QrSettings s;
    QrItems items;
    ASSERT_TRUE(LoadQrItems(b, s, items));
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.cellWidth, 1);
    EXPECT_EQ(items[0], (QrItem{1, QStringLiteral("ABC")}));
    EXPECT_EQ(items[1], QrItem{});
    EXPECT_EQ(qrPreviewText(items), QStringLiteral("ABC"));
    // Without the marker nothing loads.
    QByteArray unmarked = b;
    // Byte 0 holds the marker that LoadQrItems checks; clearing it makes the load fail.
    unmarked[0] = 0;
    EXPECT_FALSE(LoadQrItems(unmarked, s, items));
}

TEST(QrBlock, BuildThenFindAndTheRowsThatDoNotFit)
{
    QrItems items;
    items[0] = {1, QStringLiteral("Shop ")};
    items[1] = {4, QString()};
    items[2] = {6, QStringLiteral(" kg")};
    items[3] = {0, QString()};
    items[4] = {1, QStringLiteral("after the end")};
    items[13] = {1, QStringLiteral("row 14")};
    QrSettings s{3, 9, 1, 2, 1, 8};
    // 0x55 fill shows that BuildQrBlock leaves the bytes beyond its records untouched and keeps
    // the size at 1024.
    QByteArray block(1024, char(0x55)); // stale bytes of an earlier label
    // A return of 0 means every written row fitted.
    EXPECT_EQ(BuildQrBlock(block, s, items), 0);
    EXPECT_EQ(block.size(), 1024);
    EXPECT_EQ(qrSettingsOf(block), s);
    EXPECT_EQ(block.mid(256, 14), QByteArray("\xFE\xFE\x00\x01Shop \x00\xFE\xFE\x01\x04", 14));
    QrItem found;
    EXPECT_TRUE(FindQrItem(block, 2, &found));
    EXPECT_EQ(found, items[2]);
    // Row 3 has type 0, which ends the block's list, so the lookup never reaches row 4 even though
    // row 4 was written.
    EXPECT_FALSE(FindQrItem(block, 4, &found)); // written after the end item, never found
    // Only rows 0..12 are written, so index 13 is never found.
    EXPECT_FALSE(FindQrItem(block, 13, &found)); // row 14 is never written
    // The bytes after the last record keep their earlier values.
    const int written = 10 + 4 + 8 + 4 + 18 + 8 * 4;   // rows 0..4, then rows 5..12 empty
    // The last written byte is row 12's type, 0.
    EXPECT_EQ(block.mid(256 + written - 1, 1), QByteArray(1, '\0'));
    EXPECT_EQ(block.mid(256 + written), QByteArray(768 - written, char(0x55)));
    // Unlike the block, the preview also shows rows after the type-0 item and row 14, and it fills
    // types 4 and 6 with sample values.
    EXPECT_EQ(qrPreviewText(items), QStringLiteral("Shop  0.245kg 1234567890 kgafter the endrow 14"));

    // 13 rows of 300 Chinese characters: the limit of 249 code-page bytes keeps 124 of them
    // (372 bytes in UTF-8), so two rows fit.
    const QByteArray page = tmk::AnsiCodec::current().codePage();
    // Under GBK each of these characters takes 2 code-page bytes but 3 in UTF-8; the old code page
    // is restored at the end.
    tmk::AnsiCodec::setCurrent("GBK");
    QrItems big;
    for (int k = 0; k < kQrRows; ++k)
        big[size_t(k)] = {k == 0 ? 1 : 2, QString(300, QChar(0x4E2D))};
    QByteArray b2 = defaultQrBlock();
    // Each cut row is 4+372+1=377 bytes, so two rows reach 256+754=1010 and a third would pass
    // 1024; the return counts the 11 rows left out.
    EXPECT_EQ(BuildQrBlock(b2, s, big), 11);
    EXPECT_EQ(b2.size(), 1024);
    EXPECT_TRUE(FindQrItem(b2, 1, &found));
    // 124 characters are 248 bytes; a 125th would make 250, over 249.
    EXPECT_EQ(found.text, QString(124, QChar(0x4E2D)));
    EXPECT_FALSE(FindQrItem(b2, 2, &found));
    // After the second record the default block's tail is expected to stay 0.
    EXPECT_EQ(b2.mid(256 + 2 * (4 + 372 + 1)), QByteArray(1024 - (256 + 754), '\0'));
    tmk::AnsiCodec::setCurrent(page);
}

TEST(QrBlock, TheTextLimitCountsCodePageBytes)
{
    const QByteArray page = tmk::AnsiCodec::current().codePage();
    tmk::AnsiCodec::setCurrent("GBK");
    const QString zh(1, QChar(0x4E2D));
    struct Case { QString text; QString kept; };
    // Traces: 123 characters (246) plus "abc" is 249, kept whole; 124 (248) leaves room for one
    // "a"; "ab" (2) plus 123 (246) is 248, and one more character would reach 250.
    const Case cases[] = {
        {QString(300, u'x'), QString(249, u'x')},
        {zh.repeated(123) + QStringLiteral("abc"), zh.repeated(123) + QStringLiteral("abc")},
        {zh.repeated(124) + QStringLiteral("ab"), zh.repeated(124) + QStringLiteral("a")},
        {QStringLiteral("a") + zh.repeated(130), QStringLiteral("a") + zh.repeated(124)},
        {QStringLiteral("ab") + zh.repeated(130), QStringLiteral("ab") + zh.repeated(123)},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(cutQrText(c.text), c.kept);
        QrItems items;
        items[0] = {1, c.text};
        QByteArray block = defaultQrBlock();
        BuildQrBlock(block, QrSettings{}, items);
        QrItem found;
        ASSERT_TRUE(FindQrItem(block, 0, &found));
        EXPECT_EQ(found.text, c.kept);
        EXPECT_LE(tmk::toAnsi(found.text).size(), 249);
    }
    // The dialog's edit stops at the same limit.
    Tqrset dlg(nullptr);
    dlg.LoadQrDialog(defaultQrBlock());
    // The edit itself applies the cut, and items() returns the cut text.
    dlg.textEdit(2)->setText(zh.repeated(200));
    EXPECT_EQ(dlg.textEdit(2)->text(), zh.repeated(124));
    EXPECT_EQ(dlg.items()[2].text, zh.repeated(124));
    tmk::AnsiCodec::setCurrent(page);
}

TEST(QrDialog, AcceptRebuildsTheBlockCloseKeepsItAndThePreviewScans)
{
    Tqrset dlg(nullptr);
    QByteArray block = defaultQrBlock();
    dlg.LoadQrDialog(block);
    EXPECT_EQ(dlg.previewText(), QStringLiteral("ABC"));
    EXPECT_EQ(dlg.settingBox(1)->currentIndex(), 1);
    dlg.typeBox(1)->setCurrentIndex(3);
    dlg.textEdit(1)->setText(QStringLiteral("-X"));
    // Type 3 inserts " 8899" before the row's own text.
    EXPECT_EQ(dlg.previewText(), QStringLiteral("ABC 8899-X"));

    // Closed with the close box: the block stays.
    QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
    EXPECT_FALSE(dlg.edit(block, {}));
    EXPECT_EQ(block, defaultQrBlock());
    EXPECT_EQ(dlg.previewText(), QStringLiteral("ABC 8899-X"));

    // Accepted: the block carries the rows.
    QTimer::singleShot(0, &dlg, [&] { dlg.acceptButton()->click(); });
    EXPECT_TRUE(dlg.edit(block, {}));
    QrItem item;
    ASSERT_TRUE(FindQrItem(block, 1, &item));
    EXPECT_EQ(item, (QrItem{3, QStringLiteral("-X")}));

    // Too much content: the user is warned.
    for (int k = 0; k < kQrRows; ++k)
        dlg.textEdit(k)->setText(QString(100, u'x'));
    QStringList warnings;
    QTimer::singleShot(0, &dlg, [&] { dlg.acceptButton()->click(); });
    EXPECT_TRUE(dlg.edit(block, [&](const QString &w) { warnings << w; }));
    EXPECT_EQ(warnings.size(), 1);

    // The preview picture reads back as the preview text.
    dlg.LoadQrDialog(defaultQrBlock());
    dlg.textEdit(0)->setText(QStringLiteral("Fresh 42"));
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    testsupport::TempFolder dir;
    const QString png = dir.file("qr.png");
    ASSERT_TRUE(dlg.previewImage().save(png));
    QProcess p;
    // -q and --raw make zbarimg print only the decoded text.
    p.start(zbar, {QStringLiteral("-q"), QStringLiteral("--raw"), png});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("Fresh 42"));
}

TEST(QrDialog, EveryTypeShowsItsTextInEnglishAndChinese)
{
    for (const auto &[suffix, spare] : {std::pair{"_en", "no use"}, std::pair{"_cn", "未使用"}}) {
        SCOPED_TRACE(suffix);
        testsupport::TempFolder dir;
        // SYSTEM.CFG's lngstr picks which shipped language file is opened.
        dir.write("SYSTEM.CFG", QByteArray("[Language]\r\nlngstr=") + suffix + "\r\n");
        const QString lng = QStringLiteral("tagsmith%1.lng").arg(QLatin1String(suffix));
        dir.write(lng, testsupport::shippedLanguageFile("label_editor", qPrintable(lng)));
        const auto language = openEditorLanguage(readEditorStartup(dir.path()));
        Tqrset dlg(language.get());
        QComboBox *types = dlg.typeBox(1);
        ASSERT_EQ(types->count(), 20);
        for (int t = 0; t < types->count(); ++t) {
            // An "s__" prefix would mean the item text did not come from the language file.
            EXPECT_FALSE(types->itemText(t).startsWith(QStringLiteral("s__"))) << t << " " << types->itemText(t).toStdString();
            // Types 12 to 19 all show the language's unused text.
            if (t >= 12) {
                EXPECT_EQ(types->itemText(t), QString::fromUtf8(spare)) << t;
            }
        }
        // Type 12 and type 11 are selected before the dialog is saved as a screenshot in the
        // screens folder beside the test binary.
        types->setCurrentIndex(12);
        dlg.typeBox(2)->setCurrentIndex(11);
        const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
        QDir().mkpath(out);
        EXPECT_TRUE(dlg.grab().save(out + QStringLiteral("/qr_types%1.png").arg(QLatin1String(suffix))));
    }
}
