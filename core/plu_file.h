#pragma once
// The binary PLU file (.PLU), written once for the programs that keep sheets in it.
//
// Where the bytes live, little-endian throughout: "PL" (the mark), the version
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

// What a file holds against what its counts state. A sheet is read only whole: a file that ends
// before the end its counts give, or goes on past it, is refused, so a cut file never reads as
// an empty or shorter sheet.
struct PluFileRead {
    enum Fault {
        None,
        NoMark,          // the file does not start with "PL"
        EndsInHeader,    // it ends before M (6 bytes)
        EndsInMessages,  // it ends inside its M messages
        EndsInCount,     // it ends before N
        EndsInRecords,   // it ends inside its N records
        EndsInInfo,      // it ends inside its three information texts
        Longer,          // it goes on past the end its counts give
    } fault = None;
    int messageCount = 0;        // M (0..65535), when the header is there
    int pluCount = 0;            // N, when the file holds it
    qsizetype size = 0;          // the file's bytes
    qsizetype statedSize = 0;    // the bytes its counts (as far as it holds them) and records make
};
// The size of a whole file of M messages and N records of `version`.
qsizetype pluFileSize(int messageCount, int pluCount, int version);
// The mark and the header: None, NoMark or EndsInHeader.
PluFileRead::Fault pluFileHeaderFault(const QByteArray &bytes);
// Checks the file against its counts with records of `recordVersion` (file.version is the
// version the file states) and, when it is whole, reads its parts into `file`; otherwise `file`
// stays empty. With RecordTexts::Viewed the records' texts (not the messages and information
// texts) are views of `bytes`, for a reader that is done with them before the bytes go.
PluFileRead decodePluFile(const QByteArray &bytes, int recordVersion, PluFile &file,
                          RecordTexts texts = RecordTexts::Copied);

} // namespace tmk::wire
