/*
 * Reads and writes the other-barcode table file, checks its patterns and turns them into element
 * formats sent to a scale. ReadBarcodeSet and WriteBarcodeSet map the table's four fields to
 * OtherBarcodeRecord. LoadOtherBarcodes runs each record through AcceptedOtherBarcode and then
 * PatternToFormat. EncodeOtherBarcodes packs five formats into a 256-byte block that
 * SendOtherBarcodes sends, and DownloadOtherBarcodes sends two such blocks. OtherBarcodeKey and
 * CheckOtherBarcodeFormat apply the same pattern rules to single keys and to whole patterns while
 * a pattern is edited.
 */
#include "scale_link/other_barcodes.h"

#include "core/scale_requests.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/mem_table_file.h"
#include "core/scale_bus_comm.h"
#include "scale_link/function_block.h"

#include <QDir>
#include <QFile>
#include <algorithm>

using tmk::TSetBarCode;

namespace tmk5824 {

namespace {

QList<tmk::MemTableField> barcodeSetFields()
{
    using F = tmk::MemTableField;
    // The field order matters, because readers take the values by index 0..3.
    return {{QStringLiteral("BarcordNo"), F::Integer, 4},
            {QStringLiteral("BarcodeKind"), F::Integer, 4},
            {QStringLiteral("barcodeFormat"), F::Text, 26},
            {QStringLiteral("QtyWeightoff"), F::Integer, 4}};
}

// The element id of a format character; 0 for none.
int formatCharId(char c, bool showPt)
{
    switch (c) {
    case 'W': return 1;
    case 'D': return 2;
    case 'I': return 3;
    case 'P': return 4;
    case 'U': return 5;
    case 'C': return 7;
    case 'L': return 8;
    case 'R': return 9;
    case '#': return 18;
    case '$': return 20;
    case '%': return 21;
    case '&': return 22;
    case '+': return 26;
    case '@': return 33;
    case '\x80': return 41;
    // 'T' names an element only when showPt is set; otherwise it names none.
    case 'T': return showPt ? 42 : 0;
    case 'J': return 43;
    // Every digit maps to the same id 10; PatternToFormat makes the digit's value the field's
    // digit count.
    default: return c >= '0' && c <= '9' ? 10 : 0;
    }
}

bool isSingleChar(char c) { return c == '#' || c == '$' || c == '%' || c == '&' || c == '+' || c == '@' || c == '\x80'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

const QList<int> &otherBarcodeKinds()
{
    static const QList<int> kinds{8, 9, 10, 13, 18, 26};
    return kinds;
}

bool ReadBarcodeSet(const QString &path, QList<OtherBarcodeRecord> &records, QString *error)
{
    records.clear();
    // A missing file reads as an empty table, not an error; a link to nothing in its place still
    // goes on to readAll and fails there.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QByteArray bytes;
    if (!tmk::files::readAll(path, bytes, error, tmk::kinds::tableFile())) {
        if (error)
            *error = tmk::files::namedReadError(path, *error);
        return false;
    }
    tmk::MemTable table;
    if (!tmk::readMemTable(bytes, barcodeSetFields(), table, error))
        return false;
    for (const QVariantList &row : table.rows) {
        OtherBarcodeRecord r;
        r.number = row.value(0).toInt();
        // A null kind reads as 13, the pattern is cut to 26 bytes and the offset is clamped to
        // 0..3.
        r.kind = row.value(1).isNull() ? 13 : row.value(1).toInt();
        r.pattern = row.value(2).toByteArray().left(26);
        r.offset = qBound(0, row.value(3).toInt(), 3);
        records.append(r);
    }
    return true;
}

bool WriteBarcodeSet(const QString &path, const QList<OtherBarcodeRecord> &records, QString *error)
{
    tmk::MemTable table;
    table.fields = barcodeSetFields();
    for (const OtherBarcodeRecord &r : records)
        table.rows.append({r.number, r.kind, r.pattern.left(26), r.offset});
    const QByteArray bytes = tmk::writeMemTable(table);
    return tmk::files::writeAtomic(path, bytes, error);
}

bool BarcodeElementByFormatChar(char c, const tmk::BarcodeElementTable &elements, bool showPt, TSetBarCode &slot)
{
    const int id = formatCharId(c, showPt);
    if (id == 0)
        return false;
    slot = elements.BarcodeElementById(id);
    return true;
}

OtherBarcodeFormat PatternToFormat(const OtherBarcodeRecord &record, const tmk::BarcodeElementTable &elements,
                                   bool showPt, QStringList *warnings)
{
    OtherBarcodeFormat f{};
    const QByteArray pattern = record.pattern.trimmed();
    const QByteArray zeros(qMax(0, record.kind), '0');
    // A blank pattern, or one of only kind zeros, leaves every slot empty, so nothing is sent for
    // it.
    if (pattern.isEmpty() || pattern == zeros)
        return f;
    int slot = -1;
    char current = 0;
    bool cut = false;
    QByteArray unknown;
    for (int i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // For kind 13, a 'C' at index 12 is skipped and takes no slot.
        if (record.kind == 13 && c == 'C' && i == 12)
            continue;
        // A repeated letter extends its slot rather than opening a new one, up to the element's
        // Length: WWWW gives one W slot with Digits 4 when Length allows it. Digits never repeat
        // this way; each opens its own slot.
        if (!isDigit(c) && c == current) {
            if (slot >= 0 && f[size_t(slot)].Digits < f[size_t(slot)].Length)
                ++f[size_t(slot)].Digits;
            continue;
        }
        TSetBarCode e;
        if (!BarcodeElementByFormatChar(c, elements, showPt, e)) {
            unknown.append(c);
            continue;
        }
        // A seventh element stops the scan and sets cut; unknown characters seen before it are
        // already collected.
        if (slot == 5) {
            cut = true;
            break;
        }
        ++slot;
        // A digit's slot holds its value as the count, so '2' gives Digits 2; a letter starts at
        // 1.
        e.Digits = isDigit(c) ? quint8(c - '0') : 1;
        if (e.Id == 1)
            e.Option = record.offset;
        f[size_t(slot)] = e;
        if (!isDigit(c))
            current = c;
    }
    if (warnings && !unknown.isEmpty())
        warnings->append(QStringLiteral("Barcode %1: the characters \"%2\" name no barcode element and are passed over")
                             .arg(record.number).arg(tmk::fromAnsi(unknown)));
    if (warnings && cut)
        warnings->append(QStringLiteral("Barcode %1: more than six fields; only the first six are sent").arg(record.number));
    return f;
}

OtherBarcodeFormats LoadOtherBarcodes(const QString &programDir, const tmk::BarcodeElementTable &elements, bool showPt,
                                      const tmk::LanguageFile &language, QStringList *warnings, QStringList *refused)
{
    OtherBarcodeFormats formats{};
    QList<OtherBarcodeRecord> records;
    QString error;
    if (!ReadBarcodeSet(QDir(programDir).filePath(QLatin1String(kBarcodeSetFile)), records, &error)) {
        if (warnings)
            warnings->append(error);
        return formats;
    }
    for (int i = 0; i < kOtherBarcodeCount && i < records.size(); ++i) {
        // A pattern the form would not store is never sent: its format stays empty.
        QString why;
        const std::optional<QByteArray> kept = AcceptedOtherBarcode(records[i], showPt, language, elements, &why);
        // A refused record leaves its formats entry empty, so the scale still gets zero bytes in
        // that position.
        if (!kept) {
            if (refused)
                refused->append(language.LangFmt(QStringLiteral("sBarcodeNotSent"), {records[i].number, why}));
            continue;
        }
        OtherBarcodeRecord r = records[i];
        r.pattern = *kept;
        formats[size_t(i)] = PatternToFormat(r, elements, showPt, warnings);
    }
    return formats;
}

QByteArray EncodeOtherBarcodes(const OtherBarcodeFormats &formats, int first, const tmk::BarcodeElementTable &elements)
{
    // Five formats of six bytes each fill the first 30 bytes at offset 6 * n + s; the rest of the
    // 256 bytes stays zero.
    QByteArray block(256, '\0');
    for (int n = 0; n < 5 && first + n < kOtherBarcodeCount; ++n) {
        const OtherBarcodeFormat &f = formats[size_t(first + n)];
        // A slot with Id 0 ends that format's bytes, so the slots after it are not sent.
        for (int s = 0; s < 6 && f[size_t(s)].Id != 0; ++s)
            block[6 * n + s] = char(BarcodeSlotByte(f[size_t(s)], elements));
    }
    return block;
}

bool SendOtherBarcodes(tmk::TScaleBusComm &comm, const OtherBarcodeFormats &formats, int first, quint16 address,
                       quint8 command, const tmk::BarcodeElementTable &elements)
{
    return tmk::req::sendRecord(comm, command, address, EncodeOtherBarcodes(formats, first, elements));
}

bool DownloadOtherBarcodes(tmk::TScaleBusComm &comm, const QString &programDir, const tmk::BarcodeElementTable &elements,
                           bool showPt, const tmk::LanguageFile &language, QStringList *warnings, QStringList *refused)
{
    const OtherBarcodeFormats formats = LoadOtherBarcodes(programDir, elements, showPt, language, warnings, refused);
    // Formats starting at 0 go with command 90 and those starting at 5 with command 91; the second
    // send runs only when the first succeeded.
    return SendOtherBarcodes(comm, formats, 0, 0, 90, elements) && SendOtherBarcodes(comm, formats, 5, 256, 91, elements);
}

QList<OtherBarcodeRecord> LoadFormats(const QString &path, QString *error)
{
    QList<OtherBarcodeRecord> records;
    ReadBarcodeSet(path, records, error);
    // An empty table gets 101..110; one of five records or fewer gets 106..110 after them (so
    // three records give eight); a longer one stays as it is.
    if (records.size() > 5)
        return records;
    for (int i = records.isEmpty() ? 0 : 5; i < kOtherBarcodeCount; ++i) {
        OtherBarcodeRecord r;
        r.number = kFirstOtherBarcode + i;
        records.append(r);
    }
    return records;
}

char OtherBarcodeKey(const QByteArray &pattern, int kind, char key, bool showPt)
{
    const char up = (key >= 'a' && key <= 'z') ? char(key - 'a' + 'A') : key;
    if (up == 'C' && pattern.toUpper().contains('C'))
        return 0;
    // A pattern allows at most one C, three digits and two single-character elements; a key past
    // these limits is refused even when the pattern is short.
    if (isDigit(key) && std::count_if(pattern.begin(), pattern.end(), isDigit) >= 3)
        return 0;
    if (isSingleChar(key) && std::count_if(pattern.begin(), pattern.end(), isSingleChar) >= 2)
        return 0;
    // Backspace is never a digit, a single character or C, so it always gets here and passes, even
    // at full length, and a full pattern can still be shortened.
    if (key == '\b')
        return key;
    // Once the pattern has kind characters, no key but backspace is taken, Enter included.
    if (pattern.size() >= kind)
        return 0;
    if (key == '\r' || isDigit(key) || isSingleChar(key))
        return key;
    static const QByteArray letters("CDIJLPRUW");
    if (letters.contains(up) || (up == 'T' && showPt))
        return up;
    return 0;
}

std::optional<QByteArray> CheckOtherBarcodeFormat(const QByteArray &pattern, int kind, bool showPt,
                                                  const tmk::LanguageFile &language,
                                                  const tmk::BarcodeElementTable &elements, QString *message)
{
    QByteArray p = pattern.toUpper();
    if (p.isEmpty())
        return p;
    // A short pattern is refused; a longer one is cut to kind characters below.
    if (p.size() < kind) {
        *message = language.LangFmt(QStringLiteral("sBarcodeLenNotLess"), {kind});
        return std::nullopt;
    }
    p = p.left(kind);
    int fields = 0;
    char previous = 0;
    int run = 0;
    for (char c : p) {
        // Each digit and single-character element is a field of its own, while a letter counts
        // once per run: 21IIIIIWWWWWC has 2 + 3 = 5 fields.
        if (isDigit(c) || isSingleChar(c)) {
            ++fields;
            continue;
        }
        const int id = formatCharId(c, showPt);
        if (id == 0) {
            *message = language.LangStr(QStringLiteral("sBarcodeFormatErr"));
            return std::nullopt;
        }
        if (c != previous) {
            ++fields;
            previous = c;
            run = 1;
            continue;
        }
        const TSetBarCode e = elements.BarcodeElementById(id);
        // A letter's run may not be longer than its element's Length.
        if (++run > e.Length) {
            *message = language.LangFmt(QStringLiteral("sBarcodeLenErr"), {tmk::fromAnsi(e.Name), e.Length});
            return std::nullopt;
        }
    }
    if (fields > 6) {
        *message = language.LangFmt(QStringLiteral("sBarcodeMaxFieldsMore"), {fields, 6});
        return std::nullopt;
    }
    return p;
}

QString CheckLengths(const QList<OtherBarcodeRecord> &records, const tmk::LanguageFile &language)
{
    for (const OtherBarcodeRecord &r : records) {
        const QByteArray p = r.pattern.trimmed();
        // Only the first mismatched record is reported; blank patterns are ignored.
        if (!p.isEmpty() && p.size() != r.kind)
            return language.LangFmt(QStringLiteral("sBarcodeLenNotEqual"), {r.number, r.kind});
    }
    return {};
}

std::optional<QByteArray> AcceptedOtherBarcode(const OtherBarcodeRecord &record, bool showPt,
                                               const tmk::LanguageFile &language,
                                               const tmk::BarcodeElementTable &elements, QString *message)
{
    const QByteArray p = record.pattern.trimmed();
    // Blank and all-zero patterns are accepted as an empty pattern, which PatternToFormat leaves
    // empty.
    if (p.isEmpty() || p == QByteArray(qMax(0, record.kind), '0'))
        return QByteArray();
    QString why;
    const std::optional<QByteArray> kept = CheckOtherBarcodeFormat(p, record.kind, showPt, language, elements, &why);
    if (!kept) {
        *message = why;
        return std::nullopt;
    }
    // The cell cuts a longer pattern as it is left; a stored one is not exactly the barcode.
    if (p.size() != record.kind) {
        *message = language.LangFmt(QStringLiteral("sBarcodeLenNotEqual"), {record.number, record.kind});
        return std::nullopt;
    }
    return kept;
}

} // namespace tmk5824
