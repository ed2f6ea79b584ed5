/*
 * Builds the target of a scale link from address text, from serial settings or from a network
 * host, and words the refusal for a target that is not usable. fromAddressText trims the text,
 * parses it as a scale address and chooses network or serial from the form of the text.
 */
#include "link_target.h"

#include "core/base/rtl.h"
#include "core/scale_packing.h"

namespace tmk {

LinkTarget LinkTarget::fromAddressText(const QString &text)
{
    LinkTarget t;
    t.text = rtl::trim(text);
    const std::optional<quint32> value = ParseScaleAddressText(t.text);
    if (!value)
        return t;
    t.serialNumber = *value;
    // The parsed value is the serial number in both modes; the form of the text alone decides
    // network or serial, and a network target uses the text as its host.
    if (isNetworkAddressText(t.text)) {
        t.mode = Mode::Network;
        t.host = t.text;
    } else {
        t.mode = Mode::Serial;
    }
    return t;
}

LinkTarget LinkTarget::serial(int comPort, int baudIndex, quint32 serialNumber)
{
    LinkTarget t;
    t.mode = Mode::Serial;
    t.text = QString::number(serialNumber);
    t.serialNumber = serialNumber;
    t.comPort = comPort;
    t.baudIndex = baudIndex;
    return t;
}

LinkTarget LinkTarget::network(const QString &host, quint16 udpPort, quint32 serialNumber)
{
    LinkTarget t;
    t.mode = Mode::Network;
    t.text = host;
    t.host = host;
    t.serialNumber = serialNumber;
    t.udpPort = udpPort;
    return t;
}

QString LinkTarget::refusal(const QString &pattern) const
{
    if (usable())
        return {};
    // A pattern holding %s gets the address text; any other pattern gives the fixed English
    // sentence.
    if (pattern.contains(QLatin1String("%s")))
        return rtl::format(pattern, {text});
    return QStringLiteral("\"%1\" is no usable scale address; nothing is sent to it.").arg(text);
}

} // namespace tmk
