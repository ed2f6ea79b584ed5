#pragma once
// The sounds of a job's outcome (error.wav, ok.wav in the program's folder), played with Qt
// Multimedia without waiting for them. Where the file is missing, cannot be played or the system
// has no audio output, the system beep sounds instead.
#include <QObject>
#include <QString>

class QSoundEffect;

namespace romflash {

class JobSounds : public QObject {
    Q_OBJECT
public:
    explicit JobSounds(QObject *parent = nullptr);
    ~JobSounds() override;

    // Starts `path` and returns at once; a test records what is asked instead.
    virtual void play(const QString &path);

protected:
    virtual void beep();
    virtual bool hasAudioOutput() const;

private:
    QSoundEffect *m_effect = nullptr;   // made at the first sound
};

} // namespace romflash
