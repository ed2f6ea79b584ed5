#pragma once
// The label images LABELD0.USR and LABELD1.USR (download items 5 and 6): one label format
// record, then the records of the label's background picture re-packed for the scale and of its
// QR block, all of them complete 261-byte scale records. Built from a label file of the label editor (BL, AL,
// the older 472-byte header, or the legacy form) for label D0 (number 6) or D1 (number 7).
//
// A label file is outside input: a file that is empty, too large, ends early, or gives a size
// no label has is refused with a message, and no image is left behind to be sent.
#include "core/label_file.h"
#include "core/label_records.h"
#include "core/startup.h"
#include "scale_link/scale_transfer.h"

#include <QByteArray>
#include <QString>

namespace tmk5824 {

constexpr int kLabelD0 = 6, kLabelD1 = 7;
// Largest label file read: a header, the largest picture and the QR block fit many times over.
constexpr qint64 kMaxLabelFileSize = 1024 * 1024;

// The older 472-byte header in the 504-byte form (part alignments 0).
QByteArray ConvertOldLabelHeader(const QByteArray &old472);

// Command and address of the label format record of label `number` (6 or 7) and of its picture
// block `block` on the scale of `profile`, as core/label_records places them.
tmk::LabelRecordAddress LabelFormatRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number);
tmk::LabelRecordAddress LabelPictureRecord(const ScaleProfile &profile, const tmk::MemoryMap &map, int number, int block);

// The re-packing mode of the scale's label flags: the layout in the low 16 bits (1, rows of 56
// bytes, with flag A; else 0, rows of 72 bytes: the rows the label editor sends the scale too,
// flag B changes nothing) and flag C in the high 16 bits.
quint32 LabelPictureMode(const ScaleProfile &profile);

// The whole image of a label file's bytes for label `number`; false with `error` for a file
// that is refused (nothing is then to be sent), also for a picture that needs more blocks than
// the label keeps on a scale of the plain block command (it would overwrite the next label's).
// The records are what the label editor sends of the same label file (core/label_codec.h): the
// format block, the picture blocks and the four blocks of the file's QR block (the defaults when
// the file has none); `unitOnUnitPrice` is [Default] "Print weight unit of unit price", which
// measures a right-aligned unit price.
bool BuildLabelImage(const QByteArray &file, int number, const ScaleProfile &profile, const tmk::MemoryMap &map,
                     QByteArray &image, QString *error, bool unitOnUnitPrice = true,
                     const tmk::LanguageFile *language = nullptr);

// Writes LABELD0.USR (6) or LABELD1.USR (7) in the program folder from the label file at
// `labelPath`. The old image is deleted first, so a refused file leaves none. False with
// `error` when the file is refused or the image cannot be written.
bool BuildLabelImages(const QString &programDir, const QString &labelPath, int number, const ScaleProfile &profile,
                      const tmk::MemoryMap &map, QString *error, bool unitOnUnitPrice = true,
                      const tmk::LanguageFile *language = nullptr);
QString LabelImageName(int number);

// Label D0 or D1 to the connected, identified scale: a KM scale is first asked its firmware
// age (the label commands depend on it), then the image is built from the label file and sent
// as download item 5 or 6. False, with the reason in the status lines, when the file is refused
// (nothing is then sent) or a record was not acknowledged; the caller marks the row 'E'.
bool SendLabel(ScaleTransfer &transfer, ScaleProfile &profile, const tmk::MemoryMap &map,
               const QString &programDir, const QString &labelPath, int number, StatusSink &status,
               bool unitOnUnitPrice = true);

} // namespace tmk5824
