#pragma once
// Label files made byte by byte from the label file layout, for the label image tests: a
// 504-byte header with a few parts placed, the barcode block, a patterned picture, the QR block.
#include <QByteArray>

namespace labelfixture {

inline QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// One 16-byte part: enabled, x, y, columns, rows, font, direction, alignment.
inline QByteArray part16(int enabled, int x, int y, int columns, int rows, int font, int direction, int alignment)
{
    QByteArray p(16, '\0');
    p[0] = char(enabled);
    p.replace(2, 2, le16(x));
    p.replace(4, 2, le16(y));
    p.replace(6, 2, le16(columns));
    p.replace(8, 2, le16(rows));
    p.replace(10, 2, le16(font));
    p[12] = char(direction);
    p.replace(14, 2, le16(alignment));
    return p;
}

// Parts 0, 1, 4, 12 and 30 placed, each with values of its own.
inline QByteArray header504(int number, int width, int height, int layoutByte = 0)
{
    QByteArray h(504, '\0');
    h[0] = char(number);
    h.replace(2, 2, le16(width));
    h.replace(4, 2, le16(height));
    h.replace(6 + 16 * 0, 16, part16(1, 10, 20, 8, 3, 2, 1, 0));
    h.replace(6 + 16 * 1, 16, part16(255, 300, 40, 12, 2, 5, 0x13, 1));
    h.replace(6 + 16 * 4, 16, part16(1, 0x1234, 0x0567, 9, 1, 7, 2, 2));
    h.replace(6 + 16 * 12, 16, part16(1, 64, 128, 4, 6, 3, 0, 0));
    h.replace(6 + 16 * 30, 16, part16(1, 1, 2, 3, 4, 5, 6, 7));
    h[502] = char(layoutByte);
    h[503] = char(9);
    return h;
}

inline QByteArray picture(int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}

inline QByteArray barcode() { return QByteArray("\xA6\x35\x66\x91\xD0\x00\x00\x00", 8); }

inline QByteArray alFile(int width, int height)
{
    return "AL" + header504(3, width, height) + barcode() + picture(width / 8 * height) + QByteArray(1024, 'q');
}

inline QByteArray blFile(int width, int height)
{
    return "BL" + le16(514) + header504(3, width, height) + barcode() + picture(width / 8 * height)
           + QByteArray(1024, 'q');
}

} // namespace labelfixture
