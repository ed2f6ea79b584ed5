#pragma once
// Where one scale is reached, read once from the address text of a grid row or a dialog and
// taken as it stands by every run: how the transport talks to the scale (UDP to its IPv4
// address, or the serial bus), the number the scale answers to on connect, and the COM port,
// baud rate and UDP port the link dialog chose. A text that names no scale gives a target that
// is not usable, and every run skips it with the same line.
//
// The link dialog (core/ui/comm_dlg) returns one; tmk::openScale (core/scale_requests) opens it.
// TMK5824's grid runs still take the port, baud rate and UDP port from their own settings.
#include <QString>
#include <QtGlobal>

namespace tmk {

class TScaleBusComm;

struct LinkTarget {
    enum class Mode { None, Serial, Network };

    Mode mode = Mode::None;  // None: no address, or a text that names no scale
    QString text;            // the address text without the blanks around it
    QString host;            // the dotted IPv4 address of a network scale; empty on the serial bus
    quint32 serialNumber = 0; // what the scale answers to: its serial number, or its IPv4 address
                              // as a number (first part in the most significant byte)
    int comPort = 0;          // serial bus: COM1..COM4 (0: none chosen)
    int baudIndex = 0;        // serial bus: 0..4 for 9600, 19200, 38400, 57600, 115200
    quint16 udpPort = 5001;   // network: the scale's UDP port

    // A target of a program's own choosing (not read from an address text): the serial bus on
    // a COM port at a baud index, or UDP to a host text as it stands.
    static LinkTarget serial(int comPort, int baudIndex, quint32 serialNumber);
    static LinkTarget network(const QString &host, quint16 udpPort, quint32 serialNumber);

    // The target of an address text. Blanks around the text are no part of it. A text with a
    // "." is a network address: four decimal parts 0..255, neither 0.0.0.0 nor 255.255.255.255.
    // Any other text is a serial number of 1 to 8 decimal digits (no sign: the scale takes its
    // number as 8 BCD digits).
    static LinkTarget fromAddressText(const QString &text);

    bool isEmpty() const { return text.isEmpty(); }
    bool usable() const { return mode != Mode::None; }
    bool isNetwork() const { return mode == Mode::Network; }
    bool isSerial() const { return mode == Mode::Serial; }

    // Points the transport at the scale: UDP to host:udpPort, or the serial bus.
    void applyTo(TScaleBusComm &comm, quint16 udpPort) const;

    // The line a run shows for a row whose address names no scale; empty for a usable target.
    // `pattern` (a language text taking the address as %s) when it has one, English otherwise.
    QString refusal(const QString &pattern = QString()) const;

    bool operator==(const LinkTarget &o) const
    {
        return mode == o.mode && text == o.text && host == o.host && serialNumber == o.serialNumber
               && comPort == o.comPort && baudIndex == o.baudIndex && udpPort == o.udpPort;
    }
};

} // namespace tmk
