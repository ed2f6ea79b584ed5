#pragma once
// The reverse test: the program's own serial port echoes every byte a test device sends
// (9600 8N1, XON/XOFF both ways, NUL bytes dropped) and says so in its status text; each time
// the echo has left the port it beeps and shows "Waiting" with a growing ">>>" counter.
#include <QObject>
#include <QString>
#include <functional>

class QSerialPort;

namespace tmk5824 {

class ReverseEcho : public QObject {
public:
    struct Texts {
        QString receiving = QStringLiteral("Receive&Send data...");
        QString waiting = QStringLiteral("Waiting...");
    };
    ReverseEcho(Texts texts, std::function<void(const QString &)> status, std::function<void()> beep,
                QObject *parent = nullptr);
    ~ReverseEcho() override;

    // Opens the device; false with *error when it cannot be opened.
    bool open(const QString &devicePath, QString *error);
    void close();
    // The status text as it starts.
    static QString initialStatus() { return QStringLiteral("Waiting..."); }

private:
    void received();
    void sent();

    Texts m_texts;
    std::function<void(const QString &)> m_status;
    std::function<void()> m_beep;
    QSerialPort *m_port;
    int m_counter = 0;
};

} // namespace tmk5824
