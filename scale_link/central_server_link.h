#pragma once
// The dialogue with a central server over TCP: the program asks for PLUs (201), appends each
// PLU that arrives (110) to an update sheet in the work folder and acknowledges it (202);
// after the server's end of PLUs (120) it sends the sale lines of salelist.txt (210), each
// answered by the server, deletes the file and ends (220).
//
// A message is "%4d%4d%s" of Length, Command and Text, where Length counts the whole message.
// Messages are cut out of the byte stream by that length, so a message split over several
// reads, or several messages in one read, are taken as they are meant; zero bytes between
// messages are passed over.
#include "core/plu_line.h"
#include "core/records.h"
#include "core/language.h"
#include "scale_link/transfer_run.h"

#include <QTcpSocket>

namespace tmk {
class IniFile;
}

namespace tmk5824 {

// [TCPIP] of SYSTEM.CFG, read each time the dialogue runs.
struct ServerLinkSettings {
    bool useTcpIp = false;
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 5001;
};
ServerLinkSettings readServerLinkSettings(const tmk::IniFile &cfg);

class CentralServerLink {
public:
    struct Options {
        int decimals = 2;                 // [Decimal] Position
        tmk::PluLineOptions pluLine;      // how the update sheets' lines are written
        int timeoutMs = 6000;             // for the connection and for each server message
    };

    CentralServerLink(const QString &workDir, StatusSink &status, const tmk::LanguageFile &language, const Options &options);

    // Runs the whole dialogue when the settings switch it on. Always true: the job that runs
    // it goes on with its PLU update whatever the server did; failures are status lines.
    bool IPExchangeData(const ServerLinkSettings &settings);

    // The PLU of a 110 message's text (byte positions; a field that is no number reads 0).
    static tmk::TPlu ParseServerPluText(const tmk::AnsiString &text);
    // Characters 2 and 3 of a 110 message's text name its update sheet (<name>.TXU in the work
    // folder); a name that would leave the folder or cut the file name (a path separator, a
    // colon, a control byte) gives an empty one, and that PLU is neither written nor answered.
    static QString UpdateSheetName(const tmk::AnsiString &text);
    // One line of salelist.txt as the sale list store writes it: prices become whole numbers
    // of the smallest currency unit, the times day counts. A field that is no number reads 0.
    tmk::TAccount ParseSaleLine(const tmk::AnsiString &line) const;
    static tmk::AnsiString FormatSaleText(const tmk::TAccount &sale);

private:
    bool SendIPData(qint32 command, const tmk::AnsiString &text);
    // The command of the next server message, handled; -1 when none came in time, the
    // connection ended or the message was malformed.
    int ReadIPData();
    int ProcessReceiveData(const tmk::AnsiString &message);
    bool waitForData();
    void errorLine(const QString &key);
    QString LangStr(const char *key) const { return m_language.LangStr(QLatin1String(key)); }

    QString m_workDir;
    StatusSink &m_status;
    const tmk::LanguageFile &m_language;
    Options m_options;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace tmk5824
