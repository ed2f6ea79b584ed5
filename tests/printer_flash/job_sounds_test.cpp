// The outcome sounds: which file a job's end asks for, through the window's real job path,
// and the player's beep where no sound can be played. Runs without an audio device.
#include "printer_flash/ui/job_sounds.h"
#include "printer_flash/ui/main_form.h"
#include "tools/printer_loader_sim/printer_loader_sim.h"
#include "worker_support.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

// Records the files asked for instead of playing them.
class RecordedSounds : public JobSounds {
public:
    explicit RecordedSounds(QStringList *asked) : m_asked(asked) {}
    void play(const QString &path) override { *m_asked << path; }

private:
    QStringList *m_asked;
};

// The real player with the beep counted and, where a test says so, no audio output.
class CountedBeeps : public JobSounds {
public:
    std::optional<bool> output;   // the system's answer when not set
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
    bool hasAudioOutput() const override { return output ? *output : JobSounds::hasAudioOutput(); }
};

// A PCM wave file, 16 bits mono at 8 kHz.
QByteArray wave(int samples)
{
    const QByteArray pcm(samples * 2, '\0');   // silence: a machine with sound hears nothing
    QByteArray w("RIFF");
    const auto le32 = [&w](quint32 v) { char c[4]; qToLittleEndian(v, c); w.append(c, 4); };
    const auto le16 = [&w](quint16 v) { char c[2]; qToLittleEndian(v, c); w.append(c, 2); };
    le32(quint32(36 + pcm.size()));
    w += "WAVEfmt ";
    le32(16);
    le16(1);        // PCM
    le16(1);        // mono
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    w += "data";
    le32(quint32(pcm.size()));
    return w + pcm;
}

} // namespace

TEST(JobSounds, AJobsEndAsksForTheFileOfItsOutcome)
{
    testsupport::TempFolder folder;
    sim::PrinterLoaderSim::Options options;
    options.serial = false;
    options.udp = true;
    options.udpAddress = QStringLiteral("127.0.0.35");
    options.udpPort = 0;
    sim::PrinterLoaderSim printer(options);
    ASSERT_TRUE(printer.start());
    TfrmMain window(folder.path());
    QStringList asked;
    window.setJobSounds(new RecordedSounds(&asked));
    window.findChild<QComboBox *>(QStringLiteral("comboPort"))->setCurrentText(kUdpPortName);
    window.findChild<QLineEdit *>(QStringLiteral("editIp"))->setText(options.udpAddress);
    window.findChild<QLineEdit *>(QStringLiteral("editUdpPort"))->setText(QString::number(printer.udpPort()));
    const auto trigger = [&](const char *name) { window.findChild<QAction *>(QString::fromLatin1(name))->trigger(); };
    const auto lastLine = [&] {
        return window.findChild<QPlainTextEdit *>(QStringLiteral("memo"))->toPlainText().split(u'\n').last();
    };

    trigger("actTest");
    ASSERT_EQ(asked, QStringList{folder.file(QStringLiteral("ok.wav"))}) << lastLine().toStdString();

    // A job that fails: the error sound.
    window.findChild<QLineEdit *>(QStringLiteral("editUdpPort"))->setText(QStringLiteral("port"));
    trigger("actTest");
    EXPECT_TRUE(lastLine().startsWith(QStringLiteral("ERROR:"))) << lastLine().toStdString();
    EXPECT_EQ(asked, (QStringList{folder.file(QStringLiteral("ok.wav")), folder.file(QStringLiteral("error.wav"))}));
}

TEST(JobSounds, NoSoundToPlayBeepsAndPlayingNeverWaits)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("ok.wav"), wave(800));
    folder.write(QStringLiteral("error.wav"), "not a wave file at all");
    struct Case {
        const char *file;
        std::optional<bool> output;
        bool beeps;   // else a beep or the sound, as the system's audio output allows
    } cases[] = {
        {"missing.wav", std::nullopt, true},
        {"ok.wav", false, true},          // no audio output
        {"ok.wav", std::nullopt, false},
        {"error.wav", true, true},        // a file that cannot be played
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CountedBeeps sounds;
        sounds.output = c.output;
        const QString path = folder.file(QString::fromLatin1(c.file));
        for (int round = 1; round <= 2; ++round) {   // the same sound again
            QElapsedTimer started;
            started.start();
            sounds.play(path);
            EXPECT_LT(started.elapsed(), 2000);
            if (c.beeps)
                EXPECT_TRUE(QTest::qWaitFor([&] { return sounds.beeps == round; }, 10000)) << sounds.beeps;
            else
                QTest::qWait(200);
        }
        if (!c.beeps) {
            EXPECT_LE(sounds.beeps, 2);
        }
    }
}
