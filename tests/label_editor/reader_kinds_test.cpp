// Tagsmith's label open and its settings at start, against what no real file of the kind is: a
// device node, a pipe, a link to a device, a link to a pipe, a file of 2 GB. The label is
// refused within a second with the file named and the reason, the label on screen stays; the
// settings file is told instead of being read as empty.
#include "hostile_files.h"
#include "test_support.h"

#include "label_editor/editor_settings.h"
#include "label_editor/label_document.h"

#include <gtest/gtest.h>

using namespace tagsmith;
using testsupport::Hostile;

TEST(ReaderKinds, ALabelThatNoRealLabelIsIsRefusedAtOnceAndTheOpenLabelStays)
{
    LabelDocument doc;   // a new one for each row
    testsupport::expectEveryKindRefused(
        "label", QStringLiteral("a.scr"),
        [&](const testsupport::TempFolder &, const QString &p) {
            doc = LabelDocument{};
            doc.fileName = QStringLiteral("/somewhere/kept.scr");
            testsupport::HostileRead result;
            result.read = openLabelFile(doc, p, LabelEnv{}, &result.told);
            return result;
        },
        [&](const testsupport::HostileRead &, const QString &, const std::string &row) {
            EXPECT_EQ(doc.fileName, QStringLiteral("/somewhere/kept.scr")) << row;
        });
}

TEST(ReaderKinds, TagsmithTellsASettingsFileThatIsNoRegularFile)
{
    for (Hostile h : testsupport::kHostileKindsForWrittenFiles) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("SYSTEM.CFG"));
        QString pipe;
        if (!testsupport::makeHostile(h, path, &pipe))
            continue;   // a device node needs the right to make one
        EditorStartup startup;
        EXPECT_TRUE(testsupport::refusedInTime([&] { startup = readEditorStartup(folder.path()); }, pipe))
            << testsupport::hostileName(h);
        EXPECT_TRUE(startup.settingsProblem.contains(QStringLiteral("%1 cannot be read").arg(path)))
            << startup.settingsProblem.toStdString();
        EXPECT_TRUE(startup.settingsProblem.contains(testsupport::hostileReason(h))) << startup.settingsProblem.toStdString();
        EXPECT_EQ(startup.scaleType, QStringLiteral("KN"));
    }
}
