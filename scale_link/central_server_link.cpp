/*
 * Carries out the program's side of the server dialogue over one QTcpSocket. IPExchangeData
 * connects and sends the PLU request, then calls ReadIPData in a loop; ReadIPData cuts whole
 * messages out of m_buffer and hands each to ProcessReceiveData, which appends and acknowledges
 * PLUs. Afterwards each salelist.txt line is turned into server text through ParseSaleLine and
 * FormatSaleText. Every wait is bounded by the options' timeout, and m_buffer keeps the bytes of a
 * following message between reads, so it is cleared only when a new dialogue starts.
 */
#include "scale_link/central_server_link.h"

#include "core/base/event_wait.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/scale_packing.h"
#include "core/weight_units.h"
#include "scale_link/sales_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

using tmk::AnsiString;

namespace tmk5824 {

namespace {

// The longest message the program takes from a server (four length digits allow no more).
constexpr int kMaxMessage = 9999;

// Positions here count from 1, so field(text, 40, 6) reads the bytes at indexes 39 to 44, trimmed.
QString field(const AnsiString &text, int from, int length)
{
    return tmk::fromAnsi(tmk::rtl::trim(text.mid(from - 1, length)));
}

int intField(const AnsiString &text, int from, int length)
{
    // A field that is empty or is no whole number reads 0.
    return tmk::rtl::strToIntDef(field(text, from, length), 0);
}

double numberField(const QString &s)
{
    // The first try reads the machine's own format; the second only helps where the decimal
    // separator is not the point, turning "1.5" into "1,5" there.
    if (auto v = tmk::rtl::tryStrToFloat(s))
        return *v;
    // Servers write the point whatever separator this machine is set to.
    if (auto v = tmk::rtl::tryStrToFloat(QString(s).replace(u'.', tmk::rtl::decimalSeparator())))
        return *v;
    return 0;
}

// "yyyymmddhhmmss" as a day count; 0 when it is no such text.
double timeField(const QString &s)
{
    // Anything but exactly 14 characters, or a day or time Qt cannot read (a month 13, say), gives
    // 0.
    if (s.size() != 14)
        return 0;
    const QDate d = QDate::fromString(s.left(8), QStringLiteral("yyyyMMdd"));
    const QTime t = QTime::fromString(s.mid(8), QStringLiteral("HHmmss"));
    return d.isValid() && t.isValid() ? dateTimeValue(d, t) : 0;
}

} // namespace

ServerLinkSettings readServerLinkSettings(const tmk::IniFile &cfg)
{
    ServerLinkSettings s;
    s.useTcpIp = cfg.readBool(QStringLiteral("TCPIP"), QStringLiteral("UseTCPIP"), false);
    s.address = cfg.readString(QStringLiteral("TCPIP"), QStringLiteral("Address"), s.address);
    const int port = tmk::rtl::strToIntDef(cfg.readString(QStringLiteral("TCPIP"), QStringLiteral("Port"), QStringLiteral("5001")), 5001);
    // A port that is no number or lies outside 1..65535, such as "70000", falls back to 5001.
    s.port = port > 0 && port < 65536 ? quint16(port) : quint16(5001);
    return s;
}

CentralServerLink::CentralServerLink(const QString &workDir, StatusSink &status, const tmk::LanguageFile &language,
                                     const Options &options)
    : m_workDir(workDir), m_status(status), m_language(language), m_options(options)
{
}

tmk::TPlu CentralServerLink::ParseServerPluText(const AnsiString &text)
{
    tmk::TPlu p;
    // The direct mid calls take 0-based indexes, while intField and field take 1-based ones. So
    // the name is indexes 3..38, the LF code 39..44, the code text 45..54 and the barcode type
    // 55..56; the fields follow each other without overlap.
    p.Name = tmk::rtl::trim(text.mid(3, 36));
    p.LfCode = intField(text, 40, 6);
    AnsiString code = tmk::rtl::trim(text.mid(45, 10));
    // Leading zeros are dropped, so "0000012345" is stored as "12345"; a code made only of zeros
    // becomes empty.
    while (code.startsWith('0'))
        code.remove(0, 1);
    p.Code = code;
    p.BarcodeType = intField(text, 56, 2);
    p.UnitPrice = intField(text, 58, 8);
    // A single hex digit, so "A" gives 10; a character that is no hex digit gives 0.
    p.WeightUnit = tmk::rtl::tryHexToInt(field(text, 66, 1)).value_or(0);
    p.DeptNo = intField(text, 67, 2);
    p.Tare = numberField(field(text, 69, 6));
    p.ShelfTime = intField(text, 75, 3);
    p.PackageType = intField(text, 78, 1);
    p.FixedWeight = numberField(field(text, 79, 6));
    p.Tolerance = intField(text, 85, 2);
    p.MessageNo = intField(text, 87, 3);
    p.Message2No = quint8(intField(text, 90, 3));
    p.MultiLabel = quint8(intField(text, 93, 3));
    p.RebateNo = quint8(intField(text, 96, 3));
    return p;
}

QString CentralServerLink::UpdateSheetName(const AnsiString &text)
{
    // Indexes 1 and 2 are needed, so a text shorter than three bytes names no sheet.
    if (text.size() < 3)
        return {};
    const AnsiString name = text.mid(1, 2);
    // Any two characters name a sheet (" 7" gives " 7.TXU"), but for those that would take the
    // file out of the work folder (a path separator, a drive colon) or cut its name (a control
    // character).
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || quint8(c) < 0x20 || c == 0x7F)
            return {};
    return tmk::fromAnsi(name);
}

tmk::TAccount CentralServerLink::ParseSaleLine(const AnsiString &line) const
{
    // Columns are split on tabs; a missing trailing column reads as empty text and so as 0. Column
    // 3 is not read, and the scale id is kept untrimmed.
    const QList<AnsiString> cols = line.split('\t');
    const auto col = [&cols](int i) { return i < cols.size() ? tmk::fromAnsi(tmk::rtl::trim(cols[i])) : QString(); };
    // With two decimals, "12.34" becomes 1234; text that does not parse gives 0.
    const auto money = [&](int i) { return double(tmk::rtl::tryParseScaled(col(i), m_options.decimals).value_or(0)); };
    tmk::TAccount a;
    a.ScaleId = cols.value(0);
    a.User = tmk::rtl::strToIntDef(col(1), 0);
    a.LfCode = tmk::rtl::strToIntDef(col(2), 0);
    a.UnitPrice = money(4);
    a.WeightUnit = tmk::rtl::tryHexToInt(col(5)).value_or(0);
    a.TotalPrice = money(6);
    a.Weight = numberField(col(7));
    a.SaleTime = timeField(col(8));
    a.Rebate = tmk::rtl::strToIntDef(col(9), 0);
    a.OnlineTime = timeField(col(10));
    a.Quantity = tmk::rtl::strToIntDef(col(11), 0);
    a.Clerk = tmk::rtl::strToIntDef(col(12), 0);
    return a;
}

AnsiString CentralServerLink::FormatSaleText(const tmk::TAccount &sale)
{
    const QString id = tmk::fromAnsi(sale.ScaleId);
    // The scale id becomes a number, read as a network address when the text is one, else as a
    // serial number.
    const quint32 address = tmk::ParseScaleSN(id, tmk::isNetworkAddressText(id));
    // The widths are fixed: address 8, user 6, LF code 6, unit price 8 and total price 10, both
    // prices rounded to the nearest whole unit. The weight unit is hex without padding, and the
    // weight, the times and the rebate follow in their own formats.
    const QString text = tmk::rtl::format(QStringLiteral("%8u%6d%6d%8d%x%10d"),
                                          {address, sale.User, sale.LfCode, qint64(std::llround(sale.UnitPrice)),
                                           sale.WeightUnit, qint64(std::llround(sale.TotalPrice))})
        + tmk::formatWeight(sale.Weight, sale.WeightUnit) + dateTimeText(sale.SaleTime, 0)
        + QString::number(sale.Rebate) + dateTimeText(sale.OnlineTime, 0);
    return text.toLatin1();
}

bool CentralServerLink::SendIPData(qint32 command, const AnsiString &text)
{
    // The length counts its own 4 digits and the 4 command digits too, so an empty 201 request has
    // length 8.
    const AnsiString bytes = tmk::IPDataToText({qint32(text.size() + 8), command, text});
    if (m_socket.write(bytes) != bytes.size())
        return false;
    QDeadlineTimer deadline(m_options.timeoutMs);
    // Waits until the socket has passed every byte on, the connection drops or the timeout ends;
    // the result is true only when nothing is left to write.
    while (m_socket.bytesToWrite() > 0 && m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        tmk::waitForSignal(&m_socket, &QTcpSocket::bytesWritten, int(deadline.remainingTime()));
    return m_socket.bytesToWrite() == 0;
}

bool CentralServerLink::waitForData()
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    tmk::EventWait w;
    const auto wake = [&w] { w.wake(); };
    // Either signal ends the wait; the disconnect has to wake it as well, or a server that closes
    // would cost the full timeout.
    const auto c1 = QObject::connect(&m_socket, &QTcpSocket::readyRead, wake);
    const auto c2 = QObject::connect(&m_socket, &QTcpSocket::disconnected, wake);
    const bool woke = w.wait(m_options.timeoutMs);
    // The connections capture the local wait object, so they are removed before it goes out of
    // scope.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    // Bytes are taken even after a timeout, so part of a message is not lost.
    m_buffer += m_socket.readAll();
    return woke;
}

int CentralServerLink::ReadIPData()
{
    // The deadline covers one whole message, however many reads it takes.
    QDeadlineTimer deadline(m_options.timeoutMs);
    for (;;) {
        m_buffer += m_socket.readAll();
        while (m_buffer.startsWith('\0'))
            m_buffer.remove(0, 1);
        if (m_buffer.size() >= 8) {
            // The length is read only once eight bytes are in, the size of the shortest message:
            // "0008" followed by "0120" is a complete 120 with empty text.
            const int length = tmk::rtl::strToIntDef(QString::fromLatin1(m_buffer.left(4)), -1);
            // A length that is no number, shorter than its own header or longer than kMaxMessage
            // leaves no way to find where the next message starts.
            if (length < 8 || length > kMaxMessage)
                return -1;
            if (m_buffer.size() >= length) {
                const AnsiString message = m_buffer.left(length);
                // Bytes after this message stay in m_buffer for the next call.
                m_buffer.remove(0, length);
                return ProcessReceiveData(message);
            }
        }
        if (deadline.hasExpired() || !waitForData())
            return -1;
    }
}

int CentralServerLink::ProcessReceiveData(const AnsiString &message)
{
    const tmk::TIPData data = tmk::TextToIPData(message);
    // Any other command, such as 120 or the answer to a sale, is returned without further
    // handling.
    if (data.Command != 110)
        return data.Command;
    const QString sheet = UpdateSheetName(data.Text);
    const tmk::TPlu plu = ParseServerPluText(data.Text);
    if (sheet.isEmpty()) {
        // Not acknowledged: the PLU was not written anywhere.
        m_status.addLine(m_language.LangFmt(QStringLiteral("sInvalidUpdateSheet"), {plu.LfCode}));
        return 110;
    }
    // The sheet is looked up with findNoCase in the work folder, and the line is appended to that
    // file.
    const QString path = tmk::files::findNoCase(m_workDir, sheet + QStringLiteral(".TXU"));
    QFile f(path);
    const AnsiString line = tmk::FormatPluLine(plu, m_options.pluLine) + "\r\n";
    QString error;
    if (!tmk::files::openWritable(f, QIODevice::WriteOnly | QIODevice::Append, &error)) {
        m_status.addLine(error);
        return 110;
    }
    if (f.write(line) != line.size() || !f.flush()) {
        m_status.addLine(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return 110;
    }
    f.close();
    // For LF code 42 the acknowledgement text is "0110" + "    42" + "0000". Every branch returns
    // 110 so that the receive loop goes on.
    SendIPData(202, tmk::rtl::format(QStringLiteral("%4.4d%6d%4.4d"), {110, plu.LfCode, 0}).toLatin1());
    return 110;
}

void CentralServerLink::errorLine(const QString &key)
{
    m_status.addLine(m_language.LangStr(key) + QStringLiteral("...") + LangStr("sError"));
}

bool CentralServerLink::IPExchangeData(const ServerLinkSettings &settings)
{
    // When the link is switched off, the socket is not touched.
    if (!settings.useTcpIp)
        return true;
    // Leftover bytes from an earlier dialogue must not be read as the first message of this one.
    m_buffer.clear();
    m_status.addLine(LangStr("sConnectToServer") + QStringLiteral("..."));
    // Drops any connection left from before.
    m_socket.abort();
    m_socket.connectToHost(settings.address, settings.port);
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        tmk::waitForSignal(&m_socket, &QTcpSocket::stateChanged, 0); // let a refusal show at once
    QDeadlineTimer deadline(m_options.timeoutMs);
    while (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.state() != QAbstractSocket::UnconnectedState
           && !deadline.hasExpired())
        tmk::waitForSignal(&m_socket, &QTcpSocket::stateChanged, int(deadline.remainingTime()));
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        errorLine(QStringLiteral("sConnectToServer"));
        m_socket.abort();
        return true;
    }

    const QString receiving = LangStr("sReceivePLUFromServer");
    // The 201 asks for the PLUs; messages are then read until the server sends 120.
    SendIPData(201, {});
    m_status.addLine(receiving + QStringLiteral("..."));
    // The count includes every message, the closing 120 too; 110 messages are written and
    // acknowledged inside ReadIPData.
    for (int count = 1;; ++count) {
        const int command = ReadIPData();
        if (command < 0) {
            errorLine(QStringLiteral("sReceivePLUFromServer"));
            m_socket.abort();
            return true;
        }
        m_status.showCount(receiving, count, 0);
        if (command == 120)
            break;
    }

    const QString sending = LangStr("sTransferAccountDataToServer");
    m_status.addLine(sending + QStringLiteral("..."));
    const QString saleList = tmk::files::findNoCase(m_workDir, QStringLiteral("salelist.txt"));
    // Without a sale list, the dialogue goes straight on to its end message.
    if (QFile::exists(saleList)) {
        QList<AnsiString> lines;
        tmk::files::readAnsiLines(saleList, lines, nullptr, tmk::kinds::saleList());
        // The header line and empty lines carry no sale.
        QList<AnsiString> sales;
        for (const AnsiString &l : lines)
            if (!tmk::rtl::trim(l).isEmpty() && !l.startsWith("ScaleId"))
                sales << l;
        for (int i = 0; i < sales.size(); ++i) {
            // Each sale waits for one server message, of any command, before the next is sent. On
            // a failure the file is kept whole, so a later run sends all its sales again, the ones
            // already answered too.
            if (!SendIPData(210, FormatSaleText(ParseSaleLine(sales[i]))) || ReadIPData() < 0) {
                errorLine(QStringLiteral("sTransferAccountDataToServer"));
                m_socket.abort();
                return true;
            }
            m_status.showCount(sending, i + 1, int(sales.size()));
        }
        // The file is deleted only after every sale was answered.
        QFile::remove(saleList);
    }
    SendIPData(220, {});
    m_socket.disconnectFromHost();
    // Waits up to the timeout for the server to close before the socket is dropped.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        tmk::waitForSignal(&m_socket, &QTcpSocket::disconnected, m_options.timeoutMs);
    m_socket.abort();
    m_status.addLine(LangStr("sDisconnectFromServer") + QStringLiteral("..."));
    return true;
}

} // namespace tmk5824
