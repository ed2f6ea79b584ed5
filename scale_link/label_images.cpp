#include "label_images.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/extract_label.h"
#include "core/label_format_block.h"
#include "scale_link/download_images.h"
#include "scale_link/transfer_run.h"

#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QByteArray ConvertOldLabelHeader(const QByteArray &old472)
{
    return tmk::LabelHeader::fromOlderBytes(old472).toBytes();
}

tmk::LabelRecordAddress LabelFormatRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number)
{
    return tmk::labelFormatRecord(profile.Family, profile.OldFirmware, number, map.labelFormatBase);
}

tmk::LabelRecordAddress LabelPictureRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number, int block)
{
    return tmk::labelPictureRecord(profile.Family, profile.OldFirmware, number, block, map.backgroundBase);
}

QByteArray BuildLabelFormatRecord(const tmk::LabelHeader &header, const QByteArray &barcode, quint8 command,
                                  quint16 address)
{
    tmk::LabelFormatBlock block;
    block.numberByte = header.number;
    block.width = header.width;
    block.height = header.height;
    for (int i = 0; i < tmk::LabelHeader::PartCount; ++i) {
        const tmk::PartRecord &p = header.parts[i];
        tmk::LabelFormatPart &out = block.parts[size_t(i)];
        out.present = p.enabled != 0;
        out.x = p.x;
        out.y = p.y;
        out.font = uint8_t(p.font);
        out.direction = p.direction;
        // Parts 1 and 2 (name lines) keep their alignment; part 4 its columns and alignment.
        if (i == 1 || i == 2)
            out.format = uint8_t(p.alignment);
        else if (i == 4)
            out.format = uint8_t(p.columns * 16 + p.alignment);
        else
            out.format = uint8_t(p.rows);
    }
    block.composition = barcode;
    return tmk::wire::record(command, address, block.toBytes());
}

quint32 LabelPictureMode(const ScaleProfile &profile)
{
    const quint32 layout = profile.LabelFlagB ? 2 : profile.LabelFlagA ? 1 : 0;
    return layout | (quint32(profile.LabelFlagC ? 1 : 0) << 16);
}

bool BuildLabelImage(const QByteArray &file, int number, const ScaleProfile &profile, const tmk::MemoryMap &map,
                     QByteArray &image, QString *error)
{
    image.clear();
    if (number != kLabelD0 && number != kLabelD1)
        return fail(error, QStringLiteral("Label %1 is neither D0 nor D1.").arg(number));
    if (file.isEmpty())
        return fail(error, QStringLiteral("The label file is empty."));
    if (file.size() > kMaxLabelFileSize)
        return fail(error, QStringLiteral("The label file is too large for a label (%1 bytes).").arg(file.size()));
    tmk::LabelFile label;
    QString why;
    if (!tmk::LabelFile::parse(file, label, &why, tmk::LabelFile::ScaleLinkRules))
        return fail(error, why);
    const int w = label.header.width, h = label.header.height;
    const bool rows56 = label.variant == tmk::LabelFile::Legacy
                        || label.header.printDirection == tmk::LabelFile::RowLayoutByte56;
    const int maxWidth = rows56 ? tmk::LabelFile::LegacyMaxWidth : tmk::LabelFile::MaxWidth;
    if (w < tmk::LabelFile::MinWidth || w > maxWidth)
        return fail(error, QStringLiteral("The label file gives a width of %1 dots; this label can be %2 to %3 dots "
                                          "wide.").arg(w).arg(tmk::LabelFile::MinWidth).arg(maxWidth));
    if (h < tmk::LabelFile::MinHeight || h > tmk::LabelFile::MaxHeight)
        return fail(error, QStringLiteral("The label file gives a height of %1 dots; a label is %2 to %3 dots "
                                          "high.").arg(h).arg(tmk::LabelFile::MinHeight).arg(tmk::LabelFile::MaxHeight));
    if (!label.complete)
        return fail(error, QStringLiteral("The label file ends before its picture does (%1 bytes); it is not sent.")
                               .arg(file.size()));

    label.header.number = uint8_t(number);
    const bool withBarcode = label.variant != tmk::LabelFile::Legacy;
    const tmk::LabelRecordAddress format = LabelFormatRecord(profile, map, number);
    image = BuildLabelFormatRecord(label.header, withBarcode ? label.barcode : QByteArray(), format.command,
                                   format.address);

    // The picture as the file stores it: rows of rowBytes, rowCount of them.
    tmk::TExtractLabel extract;
    extract.Width = label.rowBytes * 8;
    extract.Height = label.rowCount;
    if (!extract.Convert(label.picture, LabelPictureMode(profile))) {
        image.clear();
        return fail(error, QStringLiteral("The label picture cannot be re-packed for this scale."));
    }
    const QByteArray &bits = extract.Stream;
    const int blocks = int((bits.size() + 255) / 256);
    // 96 blocks a label with the plain command: a taller picture would go over the next
    // label's on the scale; 256 with the extended one, past which it goes over its own top.
    const QString overflow = tmk::extendedLabelPictures(profile.Family, profile.OldFirmware, number)
                                 ? tmk::extendedLabelOverflowText(number, blocks, 0)
                                 : tmk::labelAreaOverflowText(number, blocks);
    if (!overflow.isEmpty()) {
        image.clear();
        return fail(error, overflow + QStringLiteral(" It is not sent."));
    }
    for (int e = 0; qsizetype(e) * 256 < bits.size(); ++e) {
        const tmk::LabelRecordAddress picture = LabelPictureRecord(profile, map, number, e);
        image += tmk::wire::record(picture.command, picture.address, bits.mid(qsizetype(e) * 256, 256));
    }
    return true;
}

QString LabelImageName(int number)
{
    return number == kLabelD0 ? QStringLiteral("LABELD0.USR") : QStringLiteral("LABELD1.USR");
}

bool BuildLabelImages(const QString &programDir, const QString &labelPath, int number, const ScaleProfile &profile,
                      const tmk::MemoryMap &map, QString *error)
{
    const QString out = tmk::files::findNoCase(programDir, LabelImageName(number));
    QFile::remove(out);
    const QFileInfo info(labelPath);
    if (!info.isFile())
        return fail(error, QStringLiteral("The label file %1 does not exist.").arg(labelPath));
    if (info.size() > kMaxLabelFileSize)
        return fail(error, QStringLiteral("The label file %1 is too large for a label (%2 bytes).")
                               .arg(labelPath).arg(info.size()));
    QByteArray bytes;
    if (!tmk::files::readAll(labelPath, bytes, error, tmk::kinds::labelFile()))
        return false;
    QByteArray image;
    QString why;
    if (!BuildLabelImage(bytes, number, profile, map, image, &why))
        return fail(error, QStringLiteral("%1: %2").arg(QFileInfo(labelPath).fileName(), why));
    return tmk::files::writeAtomic(out, image, error);
}

bool SendLabel(ScaleTransfer &transfer, ScaleProfile &profile, const tmk::MemoryMap &map,
               const QString &programDir, const QString &labelPath, int number, StatusSink &status)
{
    if (profile.Family == QLatin1String("KM"))
        transfer.IsOldScaleFirmware();
    QString error;
    if (!BuildLabelImages(programDir, labelPath, number, profile, map, &error)) {
        status.addLine(error);
        return false;
    }
    return transfer.SendImageFile(number == kLabelD0 ? ImgLabelD0 : ImgLabelD1);
}

} // namespace tmk5824
