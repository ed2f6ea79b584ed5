// The upload from the main window's menu, against simulated scales.
#include "core/base/ansi_codec.h"
#include "core/data_module.h"
#include "core/startup.h"
#include "scale_link/ui/corvex_form.h"
#include "plu_fixture.h"
#include "read_only_folder.h"
#include "scale_link/ui/status_form.h"
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/simulator.h"

#include <QAction>
#include <QDir>
#include <functional>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(SalesCommands, UploadAccountFromTheMenu)
{
    testsupport::TempFolder dir;
    // Written before the startup is made from this folder.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    // Each test gives its simulated scale its own loopback address, which the grid row later
    // names.
    s.udpAddress = QStringLiteral("127.0.76.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    // Four generated sales, with today at 08:00 passed as their time, are held on the scale before
    // the simulator starts.
    scalesim::loadSales(s, scalesim::generateSales(4, QDateTime(QDate::currentDate(), QTime(8, 0))));
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    tmk::Startup startup = tmk::InitStartup(dir.path());
    // The database exists before the form is built; the checks later open a fresh TDM on the same
    // folder to read what the upload wrote.
    tmk::TDM(dir.path()).dataModuleCreate();
    TCorvexForm form(startup);
    // Row 1 of the grid is switched on with the flag "Y" and pointed at the simulated scale.
    form.scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    form.scaleGrid().setText(1, ScaleGrid::Address, QStringLiteral("127.0.76.1"));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UploadAccount1")));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UpdatePLU2")));
    // The checks follow the trigger directly, so the upload is done by the time it returns, and
    // the transfers are expected to be idle.
    form.action(QStringLiteral("UploadAccount1"))->trigger();

    tmk::TDM dm(dir.path());
    // Expects four distinct LF codes stored, no sales left held on the scale, and the sale list
    // written into the form's work folder.
    EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT count(DISTINCT Lfcode) FROM Sales")).toInt(), 4);
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldSales(x).size(); }), 0);
    EXPECT_TRUE(QFile::exists(QDir(form.workDir()).filePath(QStringLiteral("salelist.txt"))));
    EXPECT_FALSE(form.transfers().isBusy());
}

// The upload stamps its time only when a scale's sales came: a database that cannot take
// them leaves the sales on the scale, the row an error, and the day log without the time.
TEST(SalesCommands, OnlyAnUploadThatEndedOkOnAScaleStampsItsTime)
{
    // Each case spoils the database after it exists and runs the upload. It then expects either an
    // 'O' row with no held sales left, or an 'E' row with all three sales still on the scale, plus
    // the matching day-log line.
    struct Case {
        const char *what;
        // Spoils the database after it was made; returns what undoes it (or null).
        std::function<std::function<void()>(testsupport::TempFolder &)> spoil;
        bool stamped;
    };
    const Case cases[] = {
        {"a database folder that is a link to nothing",
         [](testsupport::TempFolder &dir) -> std::function<void()> {
             QDir(dir.file(QStringLiteral("DB"))).removeRecursively();
             // The DB folder becomes a symbolic link to a path that does not exist.
             EXPECT_TRUE(QFile::link(dir.file(QStringLiteral("gone")), dir.file(QStringLiteral("DB"))));
             return {};
         },
         false},
        {"a read-only database",
         [](testsupport::TempFolder &dir) -> std::function<void()> {
             const QString db = dir.file(QStringLiteral("DB/TMK5824.db"));
             QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             // The database file is made read-only, and a ReadOnlyFolder is placed over the DB
             // folder with the temp folder's path. The shared pointer lets the copied undo own
             // this guard, and resetting it destroys the guard.
             auto folder = std::make_shared<testsupport::ReadOnlyFolder>(dir.file(QStringLiteral("DB")),
                                                                         QStringList{dir.path()});
             // holds() must report that the guard took effect, or the case would pass with the
             // folder still writable.
             EXPECT_TRUE(folder->holds());
             return [folder]() mutable { folder.reset(); };
         },
         false},
        {"a database that takes the sales", [](testsupport::TempFolder &) -> std::function<void()> { return {}; }, true},
    };
    int net = 208;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
        const QString address = QStringLiteral("127.0.%1.1").arg(net++);
        scalesim::Simulator sim;
        scalesim::SimScale s;
        s.udpAddress = address;
        s.model.plu = scalesim::ScaleModel::PluUnlimited;
        s.model.family = scalesim::ScaleModel::KM;
        scalesim::loadSales(s, scalesim::generateSales(3, QDateTime(QDate::currentDate(), QTime(8, 0))));
        sim.addScale(s);
        ASSERT_TRUE(sim.start());
        tmk::Startup startup = tmk::InitStartup(dir.path());
        tmk::TDM(dir.path()).dataModuleCreate();
        TCorvexForm form(startup);
        form.scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        form.scaleGrid().setText(1, ScaleGrid::Address, address);
        {
            // The database is spoiled only after the startup, database and form were made. It is
            // undone right after the upload, before the checks and before the temp folder goes
            // away.
            const std::function<void()> undo = c.spoil(dir);
            form.action(QStringLiteral("UploadAccount1"))->trigger();
            if (undo)
                undo();
        }
        EXPECT_EQ(form.statusForm().rowMark(1), c.stamped ? 'O' : 'E') << form.statusForm().lines().join(u'\n').toStdString();
        EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldSales(x).size(); }), c.stamped ? 0 : 3);
        // Today's day log is read back; the stamp line appears only when the scale's sales were
        // stored, and the no-upload line appears otherwise.
        QFile log(form.dayLog().todayPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_EQ(text.count("Last uUpload Account time:"), c.stamped ? 1 : 0) << text.toStdString();
        EXPECT_EQ(text.count("No scale was uploaded:"), c.stamped ? 0 : 1) << text.toStdString();
    }
}

TEST(SalesCommands, ChineseNamesSoldOnTheScaleComeBackAsDownloaded)
{
    testsupport::TempFolder dir;
    // Chinese language and area are set in the configuration before InitStartup reads it.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    // Two characters are in the character list, the others get user glyphs with the images.
    dir.write(QStringLiteral("LFZK.DAT"), tmk::toAnsi(QStringLiteral("鸡蛋猪肉")));
    const QStringList names{QStringLiteral("鸡蛋"), QStringLiteral("苹果 fresh"), QStringLiteral("猪肉苹果汁"),
                            QStringLiteral("Fish 鱼"), QStringLiteral("Plain")};
    // Five PLUs from the fixture take these names, ANSI-encoded, and go into the shop.TXP sheet
    // that both grid rows point at.
    QList<tmk::TPlu> plus = plufixture::makePlus(int(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        plus[i].Name = tmk::toAnsi(names[i]);
    dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plus));

    // The simulator runs on its own thread here, so the test reaches scale data only through
    // withScale.
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    const QString addresses[2] = {QStringLiteral("127.0.79.1"), QStringLiteral("127.0.79.2")};
    for (int i : {0, 1}) {
        scalesim::SimScale s;
        s.udpAddress = addresses[i];
        // Scale 0 is built with Plu1024 and scale 1 with Plu5120, so name codes of both PLU types
        // pass through the upload.
        s.model.plu = i == 0 ? scalesim::ScaleModel::Plu1024 : scalesim::ScaleModel::Plu5120;
        s.model.family = scalesim::ScaleModel::KN;
        sim.addScale(s);
    }
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::TDM(dir.path()).dataModuleCreate();
    TCorvexForm form(startup);
    for (int row : {1, 2}) {
        form.scaleGrid().setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        form.scaleGrid().setText(row, ScaleGrid::Address, addresses[row - 1]);
        form.scaleGrid().setText(row, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    }
    // Downloading first leaves each scale holding the PLUs under its own name codes, which the
    // sales then reuse.
    form.action(QStringLiteral("DownloadPLU1"))->trigger();
    for (int row : {1, 2})
        ASSERT_EQ(form.statusForm().rowMark(row), 'O') << form.statusForm().lines().join(u'\n').toStdString();

    // Each scale sells every PLU under the name codes its PLU records carry.
    const QDateTime soldAt(QDate::currentDate(), QTime(9, 0));
    for (int i : {0, 1}) {
        // Sells every held PLU at 09:00 today and holds those records as sales; the returned bytes
        // are the 36-byte name field of the third record, starting at byte 32.
        const QByteArray held = sim.withScale(i, [&](scalesim::SimScale &x) {
            const QList<QByteArray> sales = scalesim::sellHeldPlus(x, soldAt);
            scalesim::loadSales(x, sales);
            return sales.value(2).mid(32, 36);
        });
        // The first ten bytes differ from the ANSI text of the third name, so the upload has to
        // map the codes back.
        ASSERT_NE(held.left(10), tmk::toAnsi(names[2]).left(10)) << "the scale holds its own codes, not the characters";
    }
    form.action(QStringLiteral("UploadAccount1"))->trigger();
    for (int row : {1, 2})
        ASSERT_EQ(form.statusForm().rowMark(row), 'O') << form.statusForm().lines().join(u'\n').toStdString();

    tmk::TDM dm(dir.path());
    // ORDER BY Lfcode is expected to give the names in the order they were assigned to the PLUs.
    for (const QString &address : addresses) {
        QStringList stored;
        tmk::SqlStatement st = dm.connection().prepare(QStringLiteral("SELECT PluName FROM Sales WHERE ScaleId = ? ORDER BY Lfcode"));
        st.bindAll({address});
        while (st.next())
            stored << st.text(0);
        EXPECT_EQ(stored, names) << address.toStdString();
    }
    // Each name appears twice in the sale list, once per scale; the tabs around it stop one name
    // from matching inside another.
    const QByteArray list = dir.read(QStringLiteral("salelist.txt"));
    for (const QString &name : names)
        EXPECT_EQ(list.count('\t' + tmk::toAnsi(name) + '\t'), 2) << name.toStdString();
}
