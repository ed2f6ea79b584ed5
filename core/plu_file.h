#pragma once
// The binary PLU file (.PLU), written once for the programs that keep sheets in it.
//
// Where the bytes live, little-endian throughout: "PL" (the magic, never tested), the version
// (16 bits), M (16 bits), M message texts of 256 bytes, N (16 bits), N PLU records, then the
// three information texts of 256 bytes. The version says the record: 251 is TMK5824's 136-byte
// record, 255 Itemdesk's 144-byte record (core/records.h), 241 an older 112-byte record without
// LF code (read only; the row number is the LF code). The programs do not exchange these files:
// each writes its own version (the `version` value of PluFile) and reads what it knows.
#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <array>

namespace tmk::wire {

constexpr quint16 kPluFileMagic = 0x4C50;   // the bytes "PL"
constexpr int kPluFileTextSize = 256;
constexpr int kPluFileTmk5824 = 251;        // written and read by TMK5824
constexpr int kPluFileItemdesk = 255;       // written and read by Itemdesk
constexpr int kPluFileOld = 241;            // read by Itemdesk

struct PluFile {
    int version = 0;
    QList<QByteArray> messages;            // each as its 256 bytes (a shorter one is padded with 00h)
    QList<TPlu> plus;
    std::array<QByteArray, 3> info;        // the same
};

// The record size of a version: 112, 136 or 144; 0 for a version this system does not know.
int pluFileRecordSize(int version);
// The file's bytes (version 251 or 255: the record of that version). Texts longer than 256 bytes
// are cut; the caller cuts earlier when it wants a 00h at the end.
QByteArray encodePluFile(const PluFile &file);
// The version the file states; -1 when it is too short to state one.
int pluFileVersion(const QByteArray &bytes);

struct PluFileRead {
    enum Fault { None, EndsInMessages, EndsInRecords } fault = None;
    int messageCount = 0;        // M (0..65535)
    int pluCount = 0;            // N, when the messages were all there
    qsizetype recordBytes = 0;   // the bytes from the first record to the end of the file
};
// Reads the file's parts into `file` with records of `recordVersion` (file.version is the version
// the file states). Information texts cut off by the end of the file read as far as they go, and
// so does the PLU count: a file that ends right after its messages holds no PLUs.
PluFileRead decodePluFile(const QByteArray &bytes, int recordVersion, PluFile &file);

} // namespace tmk::wire
