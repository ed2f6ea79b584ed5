/*
 * Moves labels between file bytes and the LabelDocument the editor holds. readLabelBytes and
 * labelFileBytes convert in each direction through core's LabelFile. openLabelFile and
 * saveLabelFile wrap them with the file system and with resetting the document's bookkeeping. Both
 * work on a copy of the label and only copy it back on success, so a failed open or save leaves
 * the document as it was. AskSaveChanges turns the save question into a go-on or stop answer.
 */
#include "label_document.h"

#include "label_pack.h"

#include "core/base/files.h"
#include "core/file_kinds.h"

#include <QDir>
#include <QFileInfo>

namespace tagsmith {

using tmk::LabelFile;

bool readLabelBytes(const QByteArray &bytes, Label &label, const LabelEnv &env, QString *error)
{
    LabelFile file;
    if (!LabelFile::parse(bytes, file, error, LabelFile::LabelEditorRules))
        return false;
    // Building into a copy lets a later refusal leave the caller's label unchanged. Parts the file
    // does not carry are taken over from the label held.
    Label next = label;
    LabelHeader h = file.header;
    if (file.variant == LabelFile::Legacy) {
        // A legacy file does not carry parts 18 onward, so the held label's values stay in place
        // there.
        for (int p = 18; p < kPartCount; ++p)
            h.parts[size_t(p)] = label.header.parts[size_t(p)];
    } else {
        if (file.olderHeader)
            for (int p = 0; p < kPartCount; ++p)
                h.parts[size_t(p)].alignment = label.header.parts[size_t(p)].alignment;
        // Label numbers below kFirstLabelNumber are raised to it.
        if (h.number < kFirstLabelNumber)
            h.number = kFirstLabelNumber;
    }
    // Barcode columns and rows always come from the defaults of the current environment, whatever
    // the file says.
    h.parts[PartBarcode].columns = int16_t(partDefaults(PartBarcode, env).columns);
    h.parts[PartBarcode].rows = int16_t(partDefaults(PartBarcode, env).rows);
    // Only on a KT scale are the two rebate parts' widths also reset to their defaults.
    if (env.scaleType == QLatin1String("KT")) {
        h.parts[PartRebate].columns = int16_t(partDefaults(PartRebate, env).columns);
        h.parts[PartUnitPriceRebate].columns = int16_t(partDefaults(PartUnitPriceRebate, env).columns);
    }
    next.header = h;
    next.composition = file.barcode;
    // Dropping the old picture before fitBitmap makes the bitmap be made fresh at the file's
    // header size. The white fill means the file's picture is drawn onto a clean page, not over
    // the previous label.
    next.bitmap = QImage();
    next.fitBitmap();
    next.bitmap.fill(Qt::white);
    DrawBitmapBuffer(next.bitmap, file.picture, file.rowBytes, file.rowCount);
    // A QR block of the wrong size is replaced by the default one, so the block always has
    // kQrBlockSize bytes.
    next.qrBlock = file.qrBlock.size() == kQrBlockSize ? file.qrBlock : defaultQrBlock();
    label = next;
    return true;
}

// The label is taken by reference because building the picture may update its header (byte 503),
// so the header that is written and the caller's label stay the same.
QByteArray labelFileBytes(Label &label, LabelFile::Variant variant, const LabelEnv &env)
{
    LabelFile file;
    file.picture = BuildLabelBitmap(label, RowsOfWidth, env);
    file.variant = variant;
    file.header = label.header;
    file.barcode = label.composition;
    file.qrBlock = label.qrBlock;
    return file.toBytes();
}

bool openLabelFile(LabelDocument &doc, const QString &path, const LabelEnv &env, QString *error)
{
    // What a save stopped part way left beside the label is of no use.
    tmk::files::removeStaleTemporaries(path);
    // No label is larger than about 123 KB: a device, a pipe or a much larger file is refused
    // unread (the kind is learnt before the file is read).
    QByteArray bytes;
    QString why;
    if (!tmk::files::readAll(path, bytes, &why, tmk::kinds::labelFile())) {
        // A refusal of the read names the file already.
        if (error)
            *error = why.contains(QDir::toNativeSeparators(path)) ? why : QStringLiteral("Cannot open %1: %2").arg(path, why);
        return false;
    }
    Label label = doc.label;
    if (QString reason; !readLabelBytes(bytes, label, env, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    doc.label = label;
    // Undo snapshots belong to the previous picture and are dropped. savedQr is reset so that
    // needsSaveQuestion is false right after opening.
    doc.undo.clear();
    doc.fileName = QFileInfo(path).absoluteFilePath();
    doc.savedQr = doc.label.qrBlock;
    doc.modified = false;
    doc.workState = 0;
    // If the current part is absent in the new label, the first present part is chosen. When no
    // part is present at all, the old index is kept.
    if (!doc.label.present(doc.currentPart)) {
        const int first = firstPresentPart(doc.label);
        if (first >= 0)
            doc.currentPart = first;
    }
    return true;
}

bool saveLabelFile(LabelDocument &doc, const QString &path, LabelFile::Variant variant, const LabelEnv &env,
                   QString *error)
{
    // Saving works on a copy whose header the packing may change. The copy is only put back after
    // the file has been written, so a failed save leaves the document as it was.
    Label label = doc.label;
    const QByteArray bytes = labelFileBytes(label, variant, env);
    QString why;
    tmk::files::removeStaleTemporaries(path);
    if (!tmk::files::writeAtomic(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("The label cannot be saved: %1").arg(why);
        return false;
    }
    doc.label = label; // header byte 503 as written
    doc.fileName = QFileInfo(path).absoluteFilePath();
    doc.savedQr = doc.label.qrBlock;
    doc.modified = false;
    return true;
}

bool AskSaveChanges(const LabelDocument &doc, const std::function<SaveAnswer()> &ask,
                    const std::function<bool()> &save)
{
    if (!doc.needsSaveQuestion())
        return true;
    switch (ask()) {
    case SaveAnswer::Yes: return save();
    case SaveAnswer::No: return true;
    case SaveAnswer::Cancel: break;
    }
    // Cancel falls out of the switch to false, the only answer that stops the caller.
    return false;
}

} // namespace tagsmith
