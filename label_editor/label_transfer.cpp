#include "label_transfer.h"

#include "core/label_file.h"
#include "core/label_format_block.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "label_pack.h"

#include <algorithm>
#include <cstring>

namespace tagsmith {

void describeScale(const QByteArray &d, ScaleDescription &desc)
{
    const auto at = [&](int i) { return i < d.size() ? quint8(d[i]) : 0; };
    desc.memoryType = 1;
    for (int k = 1; k <= 255; ++k)
        if (at(k) != 256 - k) {
            desc.memoryType = 0;
            break;
        }
    if (d.mid(1, 6) == "KN1.00") {
        desc.memoryType = at(9) == 0xAE ? 3 : 2;
        desc.scaleType = at(8) == 0x50 ? QStringLiteral("KT") : QStringLiteral("KM");
    } else {
        desc.scaleType = QStringLiteral("KN");
    }
    desc.rowLayout = at(22) == 1 ? 0 : 1;
    desc.multiLabel = !(desc.scaleType.toUpper() == QLatin1String("KT") && (at(23) & 1) == 0);
}

bool usesExtendedCommands(const ScaleDescription &desc, int number)
{
    return (desc.scaleType == QLatin1String("KT") && number > 7) || desc.scaleType == QLatin1String("KM");
}

int labelIndex(int number)
{
    return number < 14 ? number - 6 : number - 14;
}

RecordAddress formatDownloadRecord(const ScaleDescription &desc, int number, const LabelAddresses &a)
{
    if (usesExtendedCommands(desc, number))
        return {quint8(number < 14 ? 0x90 : 0x55), quint16(labelIndex(number))};
    return {9, quint16(a.labelFormatBase + number / 2)};
}

RecordAddress blockDownloadRecord(const ScaleDescription &desc, int number, int block, const LabelAddresses &a)
{
    if (usesExtendedCommands(desc, number))
        return {quint8(number < 14 ? 0x91 : 0x56), quint16(labelIndex(number) + block * 256)};
    return {0, quint16(a.backgroundBase + (number - 6) * 96 + block)};
}

int pictureBlockCount(int width, int height, int layout)
{
    const qint64 product = qint64(height) * rowBytesOf(layout, width);
    return product <= 0 ? 0 : int((product + 255) / 256);
}

bool SkipCheck(Label &label, int backStep, const LabelEnv &env)
{
    for (int k = 0; k < kPartCount; ++k)
        if (label.present(k) && label.part(k).y + GetPartHeight(label, k, env) > label.height() - backStep)
            return false;
    return true;
}

bool ValidCheck(Label &label, const LabelEnv &env)
{
    for (int i = 0; i < kPartCount; ++i) {
        if (!label.present(i))
            continue;
        for (int j = i + 1; j <= PartRebate; ++j) {
            if (!label.present(j))
                continue;
            const PartRecord &a = label.part(i), &b = label.part(j);
            const int ax2 = a.x + GetPartWidth(label, i, env), ay2 = a.y + GetPartHeight(label, i, env);
            const int bx2 = b.x + GetPartWidth(label, j, env), by2 = b.y + GetPartHeight(label, j, env);
            if (std::max<int>(a.x, b.x) < std::min(ax2, bx2) && std::max<int>(a.y, b.y) < std::min(ay2, by2))
                return false;
        }
    }
    return true;
}

bool plausibleLabelSize(int width, int height)
{
    using F = tmk::LabelFile;
    return width >= F::MinWidth && width <= F::MaxWidth && width % 8 == 0 && height >= F::MinHeight
        && height <= F::MaxHeight;
}

// ---- the run ----

QString LabelTransfer::LangStr(const char *key) const
{
    const QString id = QString::fromLatin1(key);
    return m_env.language ? m_env.language->LangStr(id) : id;
}

void LabelTransfer::say(const QString &text)
{
    if (m_env.status)
        m_env.status(false, text);
}

void LabelTransfer::setTotal(int n)
{
    if (m_env.total)
        m_env.total(n);
}

void LabelTransfer::setPosition(int n)
{
    if (m_env.position)
        m_env.position(n);
}

bool LabelTransfer::failText(const QString &text)
{
    m_lastError = text;
    if (m_env.status)
        m_env.status(true, text);
    if (m_env.waitForUser)
        m_env.waitForUser();
    closeLink();
    return false;
}

bool LabelTransfer::fail(const char *stepKey)
{
    return failText(LangStr(stepKey) + QStringLiteral("...") + LangStr("sError"));
}

bool LabelTransfer::send(quint8 command, quint16 address, const QByteArray &data)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    c.FData.fill(0);
    std::memcpy(c.FData.data(), data.constData(), size_t(std::min<qsizetype>(data.size(), 256)));
    return c.SendRecord(command, address);
}

bool LabelTransfer::read(quint8 command, quint16 address, const QByteArray &request, QByteArray &answer,
                         bool keepRequest)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    if (!keepRequest)
        c.FData.fill(0);
    std::memcpy(c.FData.data(), request.constData(), size_t(std::min<qsizetype>(request.size(), 256)));
    if (!c.ReadRecord(command, address))
        return false;
    answer = QByteArray(reinterpret_cast<const char *>(c.FData.data()), 256);
    return true;
}

bool LabelTransfer::openLink(bool extraRead)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setBroadCast(false);
    c.setMode(m_env.link.mode == 0 ? tmk::tmCOM : tmk::tmTCPIP);
    c.setCommName(QStringLiteral("COM%1").arg(m_env.link.port));
    c.SetBaudRate(tmk::TBaudRate(std::clamp(m_env.link.baudIndex, 0, 4)));
    if (!c.SetActive(1, m_env.link.host, m_env.link.udpPort))
        return failText(c.lastStatus());
    say(LangStr("sConnect") + QStringLiteral("..."));
    if (!c.ConnectScale(m_env.link.serialNo))
        return fail("sConnect");
    QByteArray reply;
    if (!read(14, 3, QByteArray("\xFF\x0F\x00", 3), reply, false))
        return fail("sConnect");
    if (m_env.model)
        describeScale(reply, *m_env.model);
    if (extraRead) {
        QByteArray unused;
        read(14, 16, QByteArray("\xFF\x0F\x00", 3), unused, false); // the answer is not used
    }
    return true;
}

void LabelTransfer::closeLink()
{
    m_env.comm->SetActive(0, m_env.link.host, m_env.link.udpPort);
}

bool LabelTransfer::download(Label &label, const CompositionPanel &panel)
{
    if (!openLink(true))
        return false;
    const ScaleDescription model = m_env.model ? *m_env.model : ScaleDescription{};
    setTotal(0);
    say(LangStr("sDownloadLabelFormat") + QStringLiteral("..."));
    bool cropped = false;
    QByteArray picture = BuildLabelBitmap(label, model.rowLayout, m_env.labelEnv, &cropped);
    Label copy = label;
    const int number = copy.header.number;
    if (number > 7 && !model.multiLabel)
        return failText(LangStr("multiInfoCaption"));
    if (cropped && m_env.ask
        && !m_env.ask(QStringLiteral("The label is %1 mm wide; this scale prints pictures only %2 mm wide, so "
                                     "the right-hand part of the picture is lost. Download anyway?")
                          .arg(label.width() / kDotsPerMm)
                          .arg(rowBytesOf(model.rowLayout, label.width()))) ) {
        closeLink();
        return false;
    }
    setTotal(0);
    say(LangStr("sDownloadLabelFormat") + QStringLiteral("..."));
    const int n = pictureBlockCount(copy.width(), copy.height(), model.rowLayout);
    // With the plain block command a label keeps 96 blocks (picture and QR block): more would
    // go over the next label's picture on the scale.
    const QString overflow = usesExtendedCommands(model, number) ? QString() : tmk::labelAreaOverflowText(number, n + 4);
    if (!overflow.isEmpty()) {
        if (!m_env.ask)
            return failText(overflow);
        if (!m_env.ask(overflow + QStringLiteral(" Download anyway?"))) {
            closeLink();
            return false;
        }
    }
    picture.resize(qsizetype(n) * 256, '\0');
    const QByteArray format = MakeLabelFormat(copy, panel, m_env.labelEnv);
    const RecordAddress fr = formatDownloadRecord(model, number, m_env.addresses);
    if (isCancelled() || !send(fr.command, fr.address, format))
        return fail("sDownloadLabelFormat");
    QByteArray qr = copy.qrBlock;
    qr.resize(kQrBlockSize, '\0');
    setTotal(n + 4);
    say(LangStr("sDownloadLabel") + QStringLiteral("..."));
    for (int i = 0; i < n + 4; ++i) {
        setPosition(i);
        const QByteArray data = i < n ? picture.mid(qsizetype(i) * 256, 256) : qr.mid(qsizetype(i - n) * 256, 256);
        const RecordAddress br = blockDownloadRecord(model, number, i, m_env.addresses);
        if (isCancelled() || !send(br.command, br.address, data))
            return fail("sDownloadLabel");
    }
    say(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!m_env.comm->DisconnectScale(m_env.link.serialNo))
        return fail("sDisconnect");
    closeLink();
    return true;
}

bool LabelTransfer::upload(int number, Label &out)
{
    if (!openLink(true))
        return false;
    const ScaleDescription model = m_env.model ? *m_env.model : ScaleDescription{};
    const int L = number;
    LabelHeader header;
    header.number = uint8_t(L);
    setTotal(0);
    say(LangStr("sUploadLabelFormat") + QStringLiteral("..."));

    QByteArray block;
    bool ok;
    if (L <= 7 && (model.scaleType == QLatin1String("KN") || model.scaleType == QLatin1String("KT"))) {
        QByteArray req(3, '\0');
        if (model.memoryType == 2) {
            req[0] = char(L);
            req[2] = char(0x81);
        } else {
            const int a = m_env.addresses.labelFormatBase + L / 2;
            req[0] = char(a & 0xFF);
            req[1] = char((a >> 8) & 0xFF);
        }
        ok = read(14, 3, req, block, true);
    } else {
        ok = read(quint8(L < 14 ? 0xA0 : 0x57), quint16(labelIndex(L)), QByteArray(), block, true);
    }
    if (isCancelled() || !ok)
        return fail("sUploadLabelFormat");
    QByteArray composition;
    ExtractLabelFormat(block, model.memoryType, header, composition);
    if (!plausibleLabelSize(header.width, header.height))
        return failText(LangStr("sUploadLabel") + QStringLiteral("...") + LangStr("sError")
                        + QStringLiteral(" (the scale gives a label of %1 x %2 dots)").arg(header.width).arg(header.height));

    const int n = pictureBlockCount(header.width, header.height, model.rowLayout);
    QByteArray picture(qsizetype(n) * 256, '\0');
    QByteArray qr(kQrBlockSize, '\0');
    setTotal(n + 4);
    say(LangStr("sUploadLabel") + QStringLiteral("..."));
    for (int i = 0; i < n + 4; ++i) {
        setPosition(i);
        QByteArray answer;
        if (L <= 7) {
            QByteArray req(3, '\0');
            if (model.memoryType == 2) {
                req[0] = char(L);
                req[1] = char(i + 1);
                req[2] = char(0x81);
            } else {
                const int a = m_env.addresses.backgroundBase + (L - 6) * 96 + i;
                req[0] = char(a & 0xFF);
                req[1] = char((a >> 8) & 0xFF);
            }
            ok = read(14, 3, req, answer, true);
        } else {
            ok = read(quint8(L < 14 ? 0xA1 : 0x58), quint16(labelIndex(L) + i * 256), QByteArray(), answer, true);
        }
        if (isCancelled() || !ok)
            return fail("sUploadLabel");
        if (i < n)
            picture.replace(qsizetype(i) * 256, 256, answer);
        else
            qr.replace(qsizetype(i - n) * 256, 256, answer);
    }
    say(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!m_env.comm->DisconnectScale(m_env.link.serialNo))
        return fail("sDisconnect");
    closeLink();

    // Everything came: the label as the scale holds it.
    Label next;
    next.header = header;
    for (int p = 0; p < kPartCount; ++p) {
        PartRecord &r = next.part(p);
        const int defaults = partDefaults(p, m_env.labelEnv).columns;
        if ((p == PartUnitPrice || p == PartPrice) ? r.columns < 1 : r.columns < 3)
            r.columns = int16_t(defaults);
    }
    next.part(PartName).columns = next.part(PartName).rows;
    next.composition = composition;
    next.qrBlock = hasQrMarker(qr) ? qr : defaultQrBlock();
    next.fitBitmap();
    next.bitmap.fill(Qt::white);
    DrawBitmapBuffer(next.bitmap, picture, rowBytesOf(model.rowLayout, header.width), header.height);
    out = next;
    return true;
}

} // namespace tagsmith
