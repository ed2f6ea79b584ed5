#include "label_transfer.h"

#include "core/base/rtl.h"

#include "core/label_file.h"
#include "core/label_format_block.h"
#include "core/scale_memory_map.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "label_pack.h"

#include <algorithm>
#include <cstring>

namespace tagsmith {

void describeScale(const tmk::ScaleIdentity &id, ScaleDescription &desc)
{
    desc.scaleType = id.family;
    desc.memoryType = tmk::labelMemoryType(id);
    // Pictures go in rows of 56 bytes unless the scale asks 72 (byte 22 = 01h).
    desc.rowLayout = tmk::labelScaleRowLayout(id.labelFlagA);
    desc.multiLabel = id.labelFlagB;
}

void describeScale(const QByteArray &reply, ScaleDescription &desc)
{
    describeScale(tmk::decodeIdentity(reply), desc);
}

namespace {

bool extendedRecords(const ScaleDescription &desc, int number)
{
    return tmk::extendedLabelFormat(desc.scaleType, desc.oldFirmware, number);
}

} // namespace

RecordAddress formatDownloadRecord(const ScaleDescription &desc, int number, const LabelAddresses &a)
{
    return tmk::labelFormatRecord(desc.scaleType, desc.oldFirmware, number, a.labelFormatBase);
}

RecordAddress blockDownloadRecord(const ScaleDescription &desc, int number, int block, const LabelAddresses &a)
{
    return tmk::labelPictureRecord(desc.scaleType, desc.oldFirmware, number, block, a.backgroundBase);
}

int pictureBlockCount(int width, int height, int layout)
{
    return tmk::labelPictureBlocks(width, height, layout);
}

int labelAreaBlocks(const ScaleDescription &desc, int number)
{
    return extendedRecords(desc, number) ? tmk::kExtendedLabelBlocks : tmk::LabelPictureAreaBlocks;
}

tmk::ScaleAreaPlan labelEditorAreaPlan(const ScaleDescription &desc, const tmk::MemoryMap &map,
                                       const LabelAddresses &a, int number)
{
    tmk::ScaleAreaPlan p;
    p.map = map;
    p.map.labelFormatBase = a.labelFormatBase;
    p.map.backgroundBase = a.backgroundBase;
    // The label editor's fonts go to fixed blocks.
    p.map.font8x16 = 256;
    p.map.font8x24 = 272;
    p.map.font16x32 = 960;
    p.pluType = desc.memoryType >= 2 ? 2 : desc.memoryType;
    p.fixedFonts = true;
    if (desc.scaleType != QLatin1String("KT"))
        p.inputMethodBlocks = tmk::kInputMethodBlocks;
    // Scales without limit keep the plain labels in their label region; the others take D0 and
    // D1 (TMK5824's) and the label sent at the background base.
    if (p.pluType != 2) {
        p.plainLabels = {6, 7};
        if (number > 7 && !extendedRecords(desc, number))
            p.plainLabels << number;
    }
    return p;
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

QString LabelTransfer::LangFmt(const char *key, std::initializer_list<tmk::rtl::FmtArg> args) const
{
    const QString id = QString::fromLatin1(key);
    return m_env.language ? m_env.language->LangFmt(id, args) : id;
}

QString LabelTransfer::noLabelText(const QString &kind) const
{
    QString pattern = LangStr("sNoLabelOnScale");
    if (pattern == QLatin1String("sNoLabelOnScale"))
        pattern = QStringLiteral("The scale holds no label %s: download one there first.");
    return tmk::rtl::format(pattern, {kind});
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

bool LabelTransfer::failConfirm(const tmk::confirm::Confirmer &confirmer, const char *stepKey)
{
    // A block that never read back as sent is named; the transport's own failures keep the
    // step's words alone.
    const QString why = confirmer.confirmationFailed() && !isCancelled() ? m_env.comm->lastStatus() : QString();
    return failText(LangStr(stepKey) + QStringLiteral("...") + LangStr("sError") + (why.isEmpty() ? QString() : u' ' + why));
}

bool LabelTransfer::openLink(bool extraRead)
{
    tmk::OpenOptions options;
    options.firmware = extraRead;
    options.connecting = [this] { say(LangStr("sConnect") + QStringLiteral("...")); };
    m_portFailed = false;
    const tmk::OpenedScale opened = tmk::openScale(*m_env.comm, m_env.link, options);
    if (opened.failure == tmk::OpenedScale::Failure::Port) {
        // The command ends before the progress window shows; the caller shows the message.
        m_lastError = opened.status;
        m_portFailed = true;
        closeLink();
        return false;
    }
    if (!opened.ok())
        return fail("sConnect");
    // The firmware word of the extra read tells whether a KM scale takes the extended label
    // commands.
    if (m_env.model) {
        describeScale(*opened.identity, *m_env.model);
        if (extraRead)
            m_env.model->oldFirmware = tmk::req::isOldFirmware(opened.firmware);
    }
    return true;
}

bool LabelTransfer::areasFit(int number)
{
    const ScaleDescription model = m_env.model ? *m_env.model : ScaleDescription{};
    const QString overlap =
        tmk::ScaleMemoryMapOverlap(labelEditorAreaPlan(model, m_env.map, m_env.addresses, number));
    return overlap.isEmpty() || failText(overlap);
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
    // The label's own rows; the codec re-packs them into the scale's.
    const QByteArray rows = BuildLabelBitmap(label, RowsOfWidth, m_env.labelEnv);
    const bool cropped = tmk::labelPictureCropped(label.width(), model.rowLayout);
    Label copy = label;
    const int number = copy.header.number;
    if (number > 7 && !model.multiLabel)
        return failText(LangStr("multiInfoCaption"));
    if (cropped && m_env.ask
        && !m_env.ask(LangFmt("sPictureCropped", {label.width() / kDotsPerMm, rowBytesOf(model.rowLayout, label.width())}))) {
        closeLink();
        return false;
    }
    setTotal(0);
    say(LangStr("sDownloadLabelFormat") + QStringLiteral("..."));
    const int n = pictureBlockCount(copy.width(), copy.height(), model.rowLayout);
    // With the extended commands a label keeps 256 blocks (picture and QR block): the 257th
    // would go over its own first block, so a larger label is not sent.
    const bool extended = extendedRecords(model, number);
    if (extended) {
        const QString wrap = tmk::extendedLabelOverflowText(number, n + 4, kQrBlockSize / 256);
        if (!wrap.isEmpty())
            return failText(wrap + QStringLiteral(" It is not sent."));
    }
    if (!areasFit(number))
        return false;
    // With the plain block command a label keeps 96 blocks (picture and QR block): more would
    // go over the next label's picture on the scale.
    const QString overflow = extended ? QString() : tmk::labelAreaOverflowText(number, n + 4);
    if (!overflow.isEmpty()) {
        if (!m_env.ask)
            return failText(overflow);
        if (!m_env.ask(overflow + QStringLiteral(" Download anyway?"))) {
            closeLink();
            return false;
        }
    }
    const tmk::LabelForScale sent = tmk::labelForScale(copy.header, panel, rows, std::max(copy.width(), 0) / 8,
                                                       std::max<int>(copy.height(), 0), copy.qrBlock, model.rowLayout,
                                                       m_env.labelEnv.unitOnUnitPrice);
    QByteArray format = sent.format;
    // Every record is read back and compared before it counts as sent: the format, then the
    // picture blocks and the QR block.
    tmk::confirm::Confirmer confirmer(*m_env.comm, tmk::confirm::labelRule(number, tmk::labelFormatsPaired(model.memoryType)));
    const RecordAddress formatTo = formatDownloadRecord(model, number, m_env.addresses);
    if (tmk::labelFormatWrittenOverHeld(formatTo.command, model.memoryType)) {
        // The pair's other label keeps its half of the block as the scale holds it.
        tmk::TScaleBusComm &c = *m_env.comm;
        const std::optional<QByteArray> held =
            confirmer.read([&] { return tmk::req::readBlock(c, formatTo.address, tmk::req::Rom); });
        const std::optional<QByteArray> shared =
            held ? tmk::sharedLabelFormat(format, *held, number) : std::nullopt;
        if (!shared)
            return fail("sDownloadLabelFormat");
        format = *shared;
    }
    const auto build = [&](int r, quint8 *record) {
        quint8 bytes[tmk::wire::kDataSize] = {};
        const RecordAddress to = r == 0 ? formatTo : blockDownloadRecord(model, number, r - 1, m_env.addresses);
        const QByteArray &from = r == 0 ? format : sent.blocks;
        const qsizetype at = r == 0 ? 0 : qsizetype(r - 1) * 256;
        std::memcpy(bytes, from.constData() + at, size_t(std::clamp<qsizetype>(from.size() - at, 0, tmk::wire::kDataSize)));
        tmk::wire::BuildRecord(record, to.command, to.address, bytes);
        return true;
    };
    const auto before = [&](int r) {
        if (r == 1) {
            setTotal(n + 4);
            say(LangStr("sDownloadLabel") + QStringLiteral("..."));
        }
        if (r >= 1)
            setPosition(r - 1);
    };
    int failed = 0;
    if (!tmk::confirm::sendRecords(confirmer, n + 5, build, before, &failed, [this] { return isCancelled(); }))
        return failConfirm(confirmer, failed == 0 ? "sDownloadLabelFormat" : "sDownloadLabel");
    say(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!m_env.comm->DisconnectScale(m_env.link.serialNumber))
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

    // Every request of the upload sends, after the bytes it names, what the last answer left in
    // the data buffer: the scale reads only the named ones.
    tmk::TScaleBusComm &c = *m_env.comm;
    const auto rest = [&c] { return tmk::req::lastData(c).mid(3); };
    // Every read is believed only when no stray answer came around it (core/transfer_confirm.h).
    tmk::confirm::Confirmer confirmer(c);
    // The label is read where the download puts it: the extended records with their reads, the
    // plain ones from the scale's label area (memory type 2) or the blocks they went to.
    const bool extended = extendedRecords(model, L);
    const std::optional<QByteArray> block = confirmer.read([&]() -> std::optional<QByteArray> {
        if (!extended) {
            if (model.memoryType == 2)
                return tmk::req::readLabelAreaBlock(c, L, 0, rest());
            return tmk::req::readBlock(c, formatDownloadRecord(model, L, m_env.addresses).address, tmk::req::Rom, rest());
        }
        const RecordAddress from = tmk::labelFormatRead(L);
        return tmk::req::readRecord(c, from.command, from.address, tmk::req::lastData(c));
    });
    const bool ok = block.has_value();
    if (isCancelled())
        return fail("sUploadLabelFormat");
    if (!ok) {
        // A scale that refuses the read holds no label of that number: say so, not just
        // "error". Any other failure keeps the transport's own words.
        QString why = c.lastResult() == tmk::rcRefused ? noLabelText(tmk::labelKindText(L)) : c.lastStatus();
        return failText(LangStr("sUploadLabelFormat") + QStringLiteral("...") + LangStr("sError")
                        + (why.isEmpty() ? QString() : u' ' + why));
    }
    QByteArray composition;
    std::array<bool, kPartCount> rightEdge{};
    ExtractLabelFormat(*block, model.memoryType, header, composition, &rightEdge);
    if (!plausibleLabelSize(header.width, header.height))
        return failText(LangStr("sUploadLabel") + QStringLiteral("...") + LangStr("sError")
                        + QStringLiteral(" (the scale gives a label of %1 x %2 dots)").arg(header.width).arg(header.height));

    const int n = pictureBlockCount(header.width, header.height, model.rowLayout);
    QByteArray picture(qsizetype(n) * 256, '\0');
    QByteArray qr(kQrBlockSize, '\0');
    // Only the label's own area is read: past it lie the next label's blocks (or, with the
    // extended commands, its own first ones again).
    const int area = labelAreaBlocks(model, L);
    const int blocks = std::min(n + 4, area);
    m_notice.clear();
    if (blocks < n + 4)
        m_notice = LangFmt("sUploadAreaNotice", {tmk::labelKindText(L), n + 4, area, area});
    setTotal(blocks);
    say(LangStr("sUploadLabel") + QStringLiteral("..."));
    for (int i = 0; i < blocks; ++i) {
        setPosition(i);
        const std::optional<QByteArray> answer = confirmer.read([&]() -> std::optional<QByteArray> {
            if (!extended) {
                if (model.memoryType == 2)
                    return tmk::req::readLabelAreaBlock(c, L, i + 1, rest());
                return tmk::req::readBlock(c, blockDownloadRecord(model, L, i, m_env.addresses).address, tmk::req::Rom,
                                           rest());
            }
            const RecordAddress from = tmk::labelPictureRead(L, i);
            return tmk::req::readRecord(c, from.command, from.address, tmk::req::lastData(c));
        });
        const bool got = answer.has_value();
        if (isCancelled() || !got)
            return fail("sUploadLabel");
        if (i < n)
            picture.replace(qsizetype(i) * 256, 256, *answer);
        else
            qr.replace(qsizetype(i - n) * 256, 256, *answer);
    }
    say(LangStr("sDisconnect") + QStringLiteral("..."));
    if (!m_env.comm->DisconnectScale(m_env.link.serialNumber))
        return fail("sDisconnect");
    closeLink();
    if (!m_notice.isEmpty())
        say(m_notice);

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
    next.qrBlock = blocks == n + 4 && hasQrMarker(qr) ? qr : defaultQrBlock();
    // A right-aligned part went with its right edge as x: take its width off again, measured on
    // the label as it came, so that the next download sends the same edge.
    for (int p = 0; p < kPartCount; ++p)
        if (rightEdge[size_t(p)])
            next.part(p).x = int16_t(next.part(p).x - GetPartWidth(next, p, m_env.labelEnv));
    next.fitBitmap();
    next.bitmap.fill(Qt::white);
    DrawBitmapBuffer(next.bitmap, picture, rowBytesOf(model.rowLayout, header.width), header.height);
    out = next;
    return true;
}

} // namespace tagsmith
