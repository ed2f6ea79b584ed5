/*
 * Echoes back every non-NUL byte that arrives on a serial port opened by open(). readyRead drives
 * received(), which sets the receiving status and writes the bytes back. When the write queue
 * drains, sent() beeps and shows the waiting text with a counter.
 */
#include "scale_link/reverse_test.h"

#include <QSerialPort>

namespace tmk5824 {

ReverseEcho::ReverseEcho(Texts texts, std::function<void(const QString &)> status, std::function<void()> beep,
                         QObject *parent)
    : QObject(parent), m_texts(std::move(texts)), m_status(std::move(status)), m_beep(std::move(beep)),
      m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, [this] { received(); });
    // bytesWritten can fire several times for one write, so sent() runs only once nothing is left
    // queued.
    connect(m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port->bytesToWrite() == 0)
            sent();
    });
}

ReverseEcho::~ReverseEcho() { close(); }

bool ReverseEcho::open(const QString &devicePath, QString *error)
{
    m_port->setPortName(devicePath);
    m_port->setBaudRate(9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::SoftwareControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        if (error)
            *error = m_port->errorString();
        return false;
    }
    // A pseudo-terminal has no modem lines: their failure does not stop the test.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(true);
    // The counter restarts with each open, so the first echo shows the waiting text with no ">>>".
    m_counter = 0;
    return true;
}

void ReverseEcho::close()
{
    if (m_port->isOpen())
        m_port->close();
}

void ReverseEcho::received()
{
    QByteArray bytes = m_port->readAll();
    bytes.replace(QByteArray(1, '\0'), QByteArray());   // NUL bytes are dropped on receipt
    if (bytes.isEmpty())
        return;
    if (m_status)
        m_status(m_texts.receiving);
    m_port->write(bytes);
}

void ReverseEcho::sent()
{
    if (m_beep)
        m_beep();
    if (m_status)
        m_status(m_texts.waiting + QString(QStringLiteral(">>>")).repeated(m_counter));
    // The counter cycles 0..8: the status grows from no ">>>" up to eight repeats, then starts
    // again empty.
    m_counter = (m_counter + 1) % 9;
}

} // namespace tmk5824
