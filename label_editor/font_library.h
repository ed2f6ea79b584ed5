#pragma once
// The scale's single-byte font files as Tagsmith makes and sends them: the table of 27 files
// (name, glyph size, download command and address or font id, bold, made here or not), the
// maker that draws 256 glyphs per file with the scale font face through core's glyph
// renderer, and the download of every file in table order (commands 3, 4, 5 and 95h as
// ordinary records at address + block, 5Fh as a raw 262-byte record). A file is replaced only
// when its whole new content was made and written; a cancelled or failed build keeps it.
#include "core/base/ansi_codec.h"
#include "core/glyph_packer.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace tmk {
class TScaleBusComm;
}

namespace tagsmith {

struct FontFileRow {
    const char *file;
    int width, height;
    int command;      // 0: not sent
    quint32 address;  // first block address; for 5Fh the font id in the low byte
    bool bold;
    bool make;
};
constexpr int kFontFileRows = 27;
constexpr quint8 kFontRecordCommand = 0x5F;
constexpr int kFontRecordSize = 262;
const FontFileRow &fontFileRow(int row);

// One glyph of `text` fitted into w x h dots (through core's renderer). False when it cannot
// be made to fit; the raster is then blank.
bool RenderGlyph(tmk::GlyphRenderer &renderer, tmk::GlyphRaster &raster, const QString &text, const QString &face,
                 int h, int w, int weight);
// The h rows of ceil(w / 8) bytes of a glyph: dots of columns 0 .. 8 x ceil(w / 8) - 1, bit 7 the leftmost.
QByteArray packGlyphRows(const tmk::GlyphRaster &raster, int w, int h);
// The 256 glyphs of a font file row; a glyph that cannot be fitted is blank at its full size.
// `progress` gets each code; false from it stops the build (the result is then empty).
QByteArray makeFontFile(const FontFileRow &row, const QString &face, const tmk::AnsiCodec &codec,
                        tmk::GlyphRenderer &renderer, const std::function<bool(int)> &progress);
// The 5Fh record of block k of a file: [5Fh, id, k (2 bytes), 256 bytes, sum of bytes 0..259].
QByteArray fontRecord(quint8 fontId, int block, const QByteArray &data256);

class FontLibrary {
public:
    struct Env {
        QString programDir;
        QString face;                            // the scale font face
        tmk::AnsiCodec codec = tmk::AnsiCodec("windows-1252");   // the letters of codes 80h..FFh
        tmk::TScaleBusComm *comm = nullptr;
        // Status text and progress.
        std::function<void(const QString &text)> status;
        std::function<void(int)> total;
        std::function<void(int)> position;
        std::function<bool()> cancelled;         // the font-making cancel flag (Cancel)
        std::function<void()> clearCancel;
        std::function<QString(const char *key)> langStr;
    };
    explicit FontLibrary(Env env) : m_env(std::move(env)) {}

    // Writes the file of every row to be made. False when cancelled or a file could not be
    // written (lastError says which); files not yet rewritten keep their old content.
    bool MakeFontLibrary();
    // Sends the file of one row; true when it is missing, empty or not to be sent.
    bool DownloadFontFile(int row);
    // The optional making (`rebuild`), then every row in order; false at the first failure.
    bool DownloadFontLibraries(bool rebuild);

    QString lastError() const { return m_lastError; }

private:
    QString text(const char *key) const;
    Env m_env;
    QString m_lastError;
};

} // namespace tagsmith
