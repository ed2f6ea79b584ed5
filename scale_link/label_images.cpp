/*
 * Builds the record image for label D0 or D1 from a label file and sends it to the scale.
 * BuildLabelImage checks the parsed file and re-encodes it through labelForScale with the layout
 * taken from the profile's label flags. It then checks the block count against the label's area
 * and joins one format record with one record per 256-byte picture block. BuildLabelImages wraps
 * this with file checks, deletes the previous image first and writes the new one. SendLabel asks
 * KM scales their firmware age before building.
 */
#include "label_images.h"

#include "core/base/files.h"
#include "core/lang_fmt.h"
#include "core/file_kinds.h"
#include "core/label_codec.h"
#include "core/label_format_block.h"
#include "scale_link/download_images.h"
#include "scale_link/transfer_run.h"

#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

namespace {

// Stores the message when a sink was given and returns false, so callers can return its result
// directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QByteArray ConvertOldLabelHeader(const QByteArray &old472)
{
    // Parses the older header and serialises it in the current form.
    return tmk::LabelHeader::fromOlderBytes(old472).toBytes();
}

tmk::LabelRecordAddress LabelFormatRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number)
{
    // Where the record goes depends on family and firmware age as well as on the map's format
    // base.
    return tmk::labelFormatRecord(profile.Family, profile.OldFirmware, number, map.labelFormatBase);
}

tmk::LabelRecordAddress LabelPictureRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number, int block)
{
    return tmk::labelPictureRecord(profile.Family, profile.OldFirmware, number, block, map.backgroundBase);
}

quint32 LabelPictureMode(const ScaleProfile &profile)
{
    // The low 16 bits hold the row layout from flag A, and bit 16 holds flag C. For example,
    // layout 1 with flag C set gives 0x10001.
    return quint32(tmk::labelScaleRowLayout(profile.LabelFlagA)) | (quint32(profile.LabelFlagC ? 1 : 0) << 16);
}

bool BuildLabelImage(const QByteArray &file, int number, const ScaleProfile &profile, const tmk::MemoryMap &map,
                     QByteArray &image, QString *error, bool unitOnUnitPrice, const tmk::LanguageFile *language)
{
    // Cleared first, so a refused file leaves no partial image for the caller.
    image.clear();
    if (number != kLabelD0 && number != kLabelD1)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelNotD0D1"), QStringLiteral("Label %d is neither D0 nor D1."), {number}));
    if (file.isEmpty())
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelFileEmpty"), QStringLiteral("The label file is empty."), {}));
    if (file.size() > kMaxLabelFileSize)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelFileTooLarge"),
                                          QStringLiteral("The label file is too large for a label (%d bytes)."), {file.size()}));
    tmk::LabelFile label;
    QString why;
    if (!tmk::LabelFile::parse(file, label, &why, tmk::LabelFile::ScaleLinkRules))
        return fail(error, why);
    const int w = label.header.width, h = label.header.height;
    // Legacy files and files with 56-byte rows are limited by LegacyMaxWidth instead of MaxWidth.
    const bool rows56 = label.variant == tmk::LabelFile::Legacy || label.layoutByte56;
    const int maxWidth = rows56 ? tmk::LabelFile::LegacyMaxWidth : tmk::LabelFile::MaxWidth;
    if (w < tmk::LabelFile::MinWidth || w > maxWidth)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelWidthOutOfRange"),
                                          QStringLiteral("The label file gives a width of %d dots; this label can be %d to %d dots wide."),
                                          {w, int(tmk::LabelFile::MinWidth), maxWidth}));
    if (h < tmk::LabelFile::MinHeight || h > tmk::LabelFile::MaxHeight)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelHeightOutOfRange"),
                                          QStringLiteral("The label file gives a height of %d dots; a label is %d to %d dots high."),
                                          {h, int(tmk::LabelFile::MinHeight), int(tmk::LabelFile::MaxHeight)}));
    // Checked after the width and height limits, so a short file whose size is out of range is
    // reported by its size.
    if (!label.complete)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelFileShort"),
                                          QStringLiteral("The label file ends before its picture does (%d bytes); it is not sent."),
                                          {file.size()}));

    // The label as the label editor sends it: one codec builds the format block (from the
    // composition as the file holds it), the picture in the scale's rows and the QR block.
    label.header.number = uint8_t(number);
    // Only the low 16 bits (the layout) of the picture mode are passed, so flag C plays no part in
    // this call.
    const tmk::LabelForScale sent =
        tmk::labelForScale(label.header, tmk::compositionPanelOf(label.barcode), label.picture, label.rowBytes,
                           label.rowCount, label.qrBlock, int(LabelPictureMode(profile) & 0xFFFF), unitOnUnitPrice);
    // A picture that has rows but packs into no blocks means the re-packing failed.
    if (label.rowCount > 0 && sent.pictureBlocks == 0)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelRepackFailed"),
                                          QStringLiteral("The label picture cannot be re-packed for this scale."), {}));
    const int blocks = sent.blockCount();
    // 96 blocks a label with the plain command: a taller picture would go over the next
    // label's on the scale; 256 with the extended one, past which it goes over its own top.
    const QString overflow = tmk::extendedLabelPictures(profile.Family, profile.OldFirmware, number)
                                 ? tmk::extendedLabelOverflowText(number, blocks, tmk::kLabelQrBlocks)
                                 : tmk::labelAreaOverflowText(number, blocks);
    // A non-empty overflow text means the blocks do not fit, and the label is refused rather than
    // sent in part.
    if (!overflow.isEmpty())
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelOverflowNotSent"), QStringLiteral("%s It is not sent."),
                                          {overflow}));
    const tmk::LabelRecordAddress format = LabelFormatRecord(profile, map, number);
    // The format record comes first. Picture block e is then sliced from sent.blocks at e*256, so
    // block 2 is bytes 512 to 767.
    image = tmk::wire::record(format.command, format.address, sent.format);
    for (int e = 0; e < blocks; ++e) {
        const tmk::LabelRecordAddress picture = LabelPictureRecord(profile, map, number, e);
        image += tmk::wire::record(picture.command, picture.address, sent.blocks.mid(qsizetype(e) * 256, 256));
    }
    return true;
}

QString LabelImageName(int number)
{
    // Any number other than kLabelD0 gives the D1 name.
    return number == kLabelD0 ? QStringLiteral("LABELD0.USR") : QStringLiteral("LABELD1.USR");
}

bool BuildLabelImages(const QString &programDir, const QString &labelPath, int number, const ScaleProfile &profile,
                      const tmk::MemoryMap &map, QString *error, bool unitOnUnitPrice, const tmk::LanguageFile *language)
{
    const QString out = tmk::files::findNoCase(programDir, LabelImageName(number));
    // Deleted before any check, so a refused file leaves no image to send.
    QFile::remove(out);
    const QFileInfo info(labelPath);
    if (!info.isFile())
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelFileMissing"),
                                          QStringLiteral("The label file %s does not exist."), {labelPath}));
    // The size is checked before reading, so a file over the limit is not loaded.
    if (info.size() > kMaxLabelFileSize)
        return fail(error, tmk::LangFmtOr(language, QStringLiteral("sLabelFileTooLargeNamed"),
                                          QStringLiteral("The label file %s is too large for a label (%d bytes)."),
                                          {labelPath, info.size()}));
    QByteArray bytes;
    if (!tmk::files::readAll(labelPath, bytes, error, tmk::kinds::labelFile()))
        return false;
    QByteArray image;
    QString why;
    if (!BuildLabelImage(bytes, number, profile, map, image, &why, unitOnUnitPrice, language))
        return fail(error, QStringLiteral("%1: %2").arg(QFileInfo(labelPath).fileName(), why));
    return tmk::files::writeAtomic(out, image, error);
}

bool SendLabel(ScaleTransfer &transfer, ScaleProfile &profile, const tmk::MemoryMap &map,
               const QString &programDir, const QString &labelPath, int number, StatusSink &status,
               bool unitOnUnitPrice)
{
    // Only KM scales are asked their firmware age, and the answer is not used in this function.
    if (profile.Family == QLatin1String("KM"))
        transfer.IsOldScaleFirmware();
    QString error;
    if (!BuildLabelImages(programDir, labelPath, number, profile, map, &error, unitOnUnitPrice, transfer.language())) {
        status.addLine(error);
        return false;
    }
    // Sent only after the image was written; the download item follows the label number.
    return transfer.SendImageFile(number == kLabelD0 ? ImgLabelD0 : ImgLabelD1);
}

} // namespace tmk5824
