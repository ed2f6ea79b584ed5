#include "printer_flash/ui/job_sounds.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace romflash {

JobSounds::JobSounds(QObject *parent) : QObject(parent) {}

JobSounds::~JobSounds() = default;

void JobSounds::play(const QString &path)
{
    if (!QFileInfo(path).isFile() || !hasAudioOutput()) {
        beep();
        return;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        // A file that cannot be decoded or played still gives a sound.
        connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
            if (m_effect->status() == QSoundEffect::Error)
                beep();
        });
    }
    m_effect->stop();
    const QUrl source = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (m_effect->source() != source) {
        m_effect->setSource(source);   // loads in the background and plays once loaded
    } else if (m_effect->status() == QSoundEffect::Error) {
        beep();   // the same file again, which could not be played
        return;
    }
    m_effect->play();
}

void JobSounds::beep()
{
    QApplication::beep();
}

bool JobSounds::hasAudioOutput() const
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

} // namespace romflash
