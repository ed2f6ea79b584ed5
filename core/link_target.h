#pragma once
// Where one scale is reached, read once from the address text of a grid row or a dialog and
// taken as it stands by every run: how the transport talks to the scale (UDP to its IPv4
// address, or the serial bus) and the number the scale answers to on connect. A text that
// names no scale gives a target that is not usable, and every run skips it with the same line.
//
// The port, the baud rate and the UDP port still come from the run's settings; they are to join
// this value when the link dialog returns one.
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
    QString refusal() const;

    bool operator==(const LinkTarget &o) const
    {
        return mode == o.mode && text == o.text && host == o.host && serialNumber == o.serialNumber;
    }
};

} // namespace tmk
