/*
 * Builds the scale's single-byte bitmap font files from a desktop face and sends them to the
 * scale. makeFontFile draws 256 glyphs for a table row through RenderGlyph and packs each one with
 * packGlyphRows. MakeFontLibrary writes that result for every row marked to be made into the
 * program folder. DownloadFontFile later reads a row's file back and cuts it into 256-byte blocks:
 * rows with command 5Fh go as raw records built by fontRecord, the others as ordinary records
 * through a confirmer. Status, progress and cancelling all go through the Env callbacks, and
 * m_lastError holds the reason for the last false result.
 */
#include "font_library.h"

#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/scale_bus_comm.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace tagsmith {

namespace {

// The row index is the order of both making and download. A row with command 0 is never sent. A
// row with make false but a command, such as the last one, is sent only from a file already
// present in the program folder.
const FontFileRow kRows[kFontFileRows] = {
    {"8x16.fnt", 8, 16, 3, 256, false, true},
    {"8x24.fnt", 8, 24, 4, 272, false, true},
    {"16x32.fnt", 16, 32, 5, 960, false, true},
    {"24x72.fnt", 24, 72, 0, 0, false, false},
    {"16x16.fnt", 16, 16, 0, 0, false, false},
    {"16x24.fnt", 16, 24, 0x5F, 1, false, true},
    {"32x32.fnt", 32, 32, 0, 0, false, false},
    {"32x24.fnt", 32, 24, 0x5F, 2, false, true},
    {"16x64.fnt", 16, 64, 0x5F, 4, false, true},
    {"16x48.fnt", 16, 48, 0x5F, 3, false, true},
    {"32x64.fnt", 32, 64, 0, 0, false, false},
    {"16x96.fnt", 16, 96, 0, 0, false, false},
    {"16x72.fnt", 16, 72, 0, 0, false, false},
    {"32x96.fnt", 32, 96, 0, 0, false, false},
    {"14x24.fnt", 14, 24, 0x5F, 5, false, true},
    {"48x48.fnt", 48, 48, 0, 0, false, false},
    {"24x12.fnt", 24, 12, 0, 0, false, false},
    {"16x24_b.fnt", 16, 24, 0x5F, 6, true, true},
    {"32x24_b.fnt", 32, 24, 0x5F, 7, true, true},
    {"16x48_b.fnt", 16, 48, 0x5F, 8, true, true},
    {"16x64_b.fnt", 16, 64, 0x5F, 9, true, true},
    {"14x24_b.fnt", 14, 24, 0x5F, 10, true, true},
    {"8x16_b.fnt", 8, 16, 0x5F, 11, true, true},
    {"8x24_b.fnt", 8, 24, 0x5F, 12, true, true},
    {"16x32_b.fnt", 16, 32, 0x5F, 13, true, true},
    {"12X24_b.fnt", 12, 24, 0x5F, 14, true, true},
    {"8H16.fnt", 8, 16, 0x95, 0, true, false},
};

} // namespace

const FontFileRow &fontFileRow(int row)
{
    // Out-of-range rows are clamped rather than refused, so row -1 gives row 0 and row 99 gives
    // the last row.
    return kRows[std::clamp(row, 0, kFontFileRows - 1)];
}

bool RenderGlyph(tmk::GlyphRenderer &renderer, tmk::GlyphRaster &raster, const QString &text, const QString &face,
                 int h, int w, int weight)
{
    // Only the argument order differs: height comes before width, as in the header's declaration.
    return tmk::DrawGlyphText(renderer, raster, text, face, h, w, weight);
}

QByteArray packGlyphRows(const tmk::GlyphRaster &raster, int w, int h)
{
    // Each row is padded to whole bytes, so a 14-dot glyph takes 2 bytes a row and, at 24 rows, 48
    // bytes. A file is then 256 × 48 = 12288 bytes.
    const int rowBytes = (w + 7) / 8;
    QByteArray out(qsizetype(rowBytes) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < rowBytes * 8; ++x)
            if (raster.dot(x, y))
                out[y * rowBytes + x / 8] = char(quint8(out[y * rowBytes + x / 8]) | (0x80 >> (x % 8)));
    return out;
}

QByteArray makeFontFile(const FontFileRow &row, const QString &face, const tmk::AnsiCodec &codec,
                        tmk::GlyphRenderer &renderer, const std::function<bool(int)> &progress)
{
    const int weight = row.bold ? 700 : 400;
    QByteArray file;
    file.reserve(256 * row.height * ((row.width + 7) / 8));
    // Every code from 0 to 255 adds exactly one glyph, so the glyph of code c always starts at c ×
    // glyph size in the file.
    for (int code = 0; code < 256; ++code) {
        // The callback sees the code before its glyph is drawn. A false from it drops everything
        // built so far, and the empty result is what tells the caller the build was cancelled.
        if (progress && !progress(code))
            return QByteArray();
        const QList<QString> chars = tmk::GlyphCharacters(QByteArray(1, char(code)), codec);
        // The single byte is turned into text through the codec, and only the last character it
        // yields is drawn. If no character comes back, the glyph stays blank.
        const QString text = chars.isEmpty() ? QString() : chars.last();
        tmk::GlyphRaster raster;
        if (text.isEmpty() || !RenderGlyph(renderer, raster, text, face, row.height, row.width, weight))
            raster = tmk::GlyphRaster(row.width, row.height); // blank, so later glyphs keep their place
        file += packGlyphRows(raster, row.width, row.height);
    }
    return file;
}

QByteArray fontRecord(quint8 fontId, int block, const QByteArray &data256)
{
    QByteArray r(kFontRecordSize, '\0');
    r[0] = char(kFontRecordCommand);
    r[1] = char(fontId);
    r[2] = char(block & 0xFF);
    r[3] = char((block >> 8) & 0xFF);
    // Data longer than 256 bytes is cut off; shorter data leaves zeros in the rest of the payload.
    r.replace(4, std::min<qsizetype>(data256.size(), 256), data256.left(256));
    quint32 sum = 0;
    // The sum covers the command, id, block number and payload (bytes 0..259). It is stored
    // little-endian, and only its low 16 bits are kept.
    for (int i = 0; i < 260; ++i)
        sum += quint8(r[i]);
    r[260] = char(sum & 0xFF);
    r[261] = char((sum >> 8) & 0xFF);
    return r;
}

QString FontLibrary::text(const char *key) const
{
    // Without a language callback, the key itself is shown as the text.
    return m_env.langStr ? m_env.langStr(key) : QString::fromLatin1(key);
}

bool FontLibrary::MakeFontLibrary()
{
    tmk::GlyphRenderer renderer;
    if (m_env.clearCancel)
        m_env.clearCancel();
    // The progress bar spans the codes 0..255 that the per-glyph callback reports, and it restarts
    // for each row.
    if (m_env.total)
        m_env.total(255);
    for (int row = 0; row < kFontFileRows; ++row) {
        const FontFileRow &r = kRows[row];
        // Rows not to be made keep whatever file already exists.
        if (!r.make)
            continue;
        if (m_env.status)
            m_env.status(text("sMakingFont").replace(QStringLiteral("%s"), QString::fromLatin1(r.file)));
        const QByteArray file = makeFontFile(r, m_env.face, m_env.codec, renderer, [&](int code) {
            if (m_env.position)
                m_env.position(code);
            // A cancel is taken up between glyphs and clears the flag, so the next command does
            // not start out cancelled.
            if (m_env.cancelled && m_env.cancelled()) {
                if (m_env.clearCancel)
                    m_env.clearCancel();
                return false;
            }
            return true;
        });
        // Earlier rows have already been rewritten at this point. This row and the ones after it
        // are left untouched, because nothing is written before the whole file exists.
        if (file.isEmpty()) {
            m_lastError = QStringLiteral("Making the font files was cancelled; %1 and the files after it keep their "
                                         "previous content.").arg(QString::fromLatin1(r.file));
            return false;
        }
        // The file name is matched without regard to case, so an existing file with different
        // capitals is the one replaced.
        const QString path = tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(r.file));
        QString error;
        if (!tmk::files::writeAtomic(path, file, &error)) {
            m_lastError = error;
            return false;
        }
    }
    return true;
}

bool FontLibrary::DownloadFontFile(int row)
{
    const FontFileRow &r = fontFileRow(row);
    const QString path = tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(r.file));
    const QFileInfo info(path);
    // Missing, empty and unsent rows count as success, so DownloadFontLibraries goes on to the
    // next row.
    if (!info.isFile() || info.size() == 0 || r.command == 0)
        return true;
    QByteArray bytes;
    if (!tmk::files::readAll(path, bytes, &m_lastError, tmk::kinds::downloadImage()))
        return false;
    // The block count rounds up, so 12288 bytes give 48 blocks and 12289 bytes give 49.
    const int blocks = int((bytes.size() + 255) / 256);
    if (m_env.total)
        m_env.total(blocks);
    if (m_env.status)
        m_env.status(text("sDownloadFile").replace(QStringLiteral("%s"), QString::fromLatin1(r.file)));
    tmk::TScaleBusComm &c = *m_env.comm;
    // Fonts kept at blocks of the scale's memory (3, 4, 5) are read back and compared before
    // they count as sent; the others have no read.
    tmk::confirm::Confirmer confirmer(c, tmk::confirm::blockRule({}));
    for (int k = 0; k < blocks; ++k) {
        if (m_env.position)
            m_env.position(k + 1);
        QByteArray data = bytes.mid(qsizetype(k) * 256, 256);
        // The last block is padded with zeros to a full 256 bytes.
        data.append(256 - data.size(), '\0');
        bool ok;
        // 5Fh records carry the font id and block number in the record itself and go out raw,
        // without a confirmer. The other commands address block k at r.address + k.
        if (r.command == kFontRecordCommand) {
            const QByteArray rec = fontRecord(quint8(r.address & 0xFF), k, data);
            ok = c.SendRawRecord(reinterpret_cast<const quint8 *>(rec.constData()), int(rec.size()));
        } else {
            quint8 record[tmk::wire::kRecordSize];
            tmk::wire::BuildRecord(record, quint8(r.command), quint16(r.address + k), reinterpret_cast<const quint8 *>(data.constData()));
            ok = confirmer.send(record);
        }
        if (!ok) {
            m_lastError = QStringLiteral("%1: block %2 was not sent (%3).")
                              .arg(QString::fromLatin1(r.file)).arg(k).arg(c.lastStatus());
            return false;
        }
    }
    return true;
}

bool FontLibrary::DownloadFontLibraries(bool rebuild)
{
    if (rebuild && !MakeFontLibrary())
        return false;
    // This clears any cancel left over from before, so the download does not stop at its first
    // row. Making clears its own flag when it is cancelled.
    if (m_env.clearCancel)
        m_env.clearCancel();
    for (int row = 0; row < kFontFileRows; ++row) {
        // Cancelling is checked only between rows; a row already being sent runs to its last block
        // or its first failure.
        if (m_env.cancelled && m_env.cancelled()) {
            if (m_env.clearCancel)
                m_env.clearCancel();
            m_lastError = QStringLiteral("The font download was cancelled.");
            return false;
        }
        if (!DownloadFontFile(row))
            return false;
    }
    return true;
}

} // namespace tagsmith
