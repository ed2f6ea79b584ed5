/*
 * Builds the built-in barcode element tables from constant rows and answers lookups on them by
 * name, code and Id. builtIn picks a row array by Kind and passes it through build, which turns
 * each row into a TSetBarCode with a GBK-encoded name. The lookups walk the resulting list in
 * order and take the first match. Those that return a whole element fall back to the table's NULL
 * row (code 0, length 0) when nothing matches.
 */
#include "barcode_elements.h"
#include "core/base/rtl.h"

namespace tmk {

namespace {
// A row as written in source; a nullptr name marks the one row that has no UTF-8 text, whose name
// build sets as a raw byte.
struct Row {
    const char *name; // UTF-8 source text, stored as GBK bytes
    int code;
    int length;
    quint8 digits;
    quint8 extraFlag;
    int enabled;
};

// TMK5824's 43 elements, Id = index + 1.
const Row kScaleLinkRows[] = {
    {"数(重)量", 0x00, 6, 0, 1, 1},   {"部门", 0x04, 3, 0, 0, 1},      {"货号", 0x05, 10, 0, 0, 1},
    {"总价", 0x06, 7, 0, 0, 1},       {"单价", 0x07, 7, 0, 0, 1},      {"常数", 0x08, 9, 0, 0, 1},
    {"条码校验和", 0x09, 1, 0, 0, 1}, {"生鲜码", 0x0A, 6, 0, 0, 1},    {"折扣", 0x0B, 2, 0, 0, 1},
    {"常数II", 0xC0, 9, 0, 0, 1},     {"计价方式", 0xE0, 1, 1, 0, 1},  {"序号", 0x0F, 5, 0, 0, 1},
    {"日期", 0x04, 6, 6, 0, 1},       {"NULL", 0x00, 0, 0, 0, 1},      {"3103WWW.WWW", 0x08, 6, 10, 0, 1},
    {"13YYMMDD", 0x09, 6, 8, 0, 1},   {"93IIIII", 0x0A, 5, 7, 0, 1},   {"#", 0x18, 1, 0, 0, 1},
    {"!", 0x19, 1, 0, 0, 0},          {"$", 0x1A, 1, 0, 0, 1},         {"%", 0x1B, 1, 0, 0, 1},
    {"&", 0x1C, 1, 0, 0, 1},          {"(", 0x1D, 1, 0, 0, 0},         {")", 0x1E, 1, 0, 0, 0},
    {"*", 0x1F, 1, 0, 0, 0},          {"+", 0x28, 1, 0, 0, 1},         {"-", 0x29, 1, 0, 0, 0},
    {"/", 0x2A, 1, 0, 0, 0},          {"<", 0x2B, 1, 0, 0, 0},         {"=", 0x2C, 1, 0, 0, 0},
    {">", 0x2D, 1, 0, 0, 0},          {"?", 0x2E, 1, 0, 0, 0},         {"@", 0x2F, 1, 0, 0, 1},
    {"[", 0x38, 1, 0, 0, 0},          {"\\", 0x39, 1, 0, 0, 0},        {"]", 0x3A, 1, 0, 0, 0},
    {"^", 0x3B, 1, 0, 0, 0},          {"_", 0x3C, 1, 0, 0, 0},         {"{", 0x3D, 1, 0, 0, 0},
    {"}", 0x3E, 1, 0, 0, 0},          {nullptr, 0x41, 1, 0, 0, 1},     {"PT", 0x40, 5, 0, 0, 1},
    {"条码校验和2", 0x4E, 1, 0, 0, 1},
};

// The PluManager table: the first 14 rows of the ScaleLink table, with length 8 instead of 7 for
// the rows of codes 06h and 07h.
const Row kPluManagerRows[] = {
    {"数(重)量", 0x00, 6, 0, 1, 1},   {"部门", 0x04, 3, 0, 0, 1},      {"货号", 0x05, 10, 0, 0, 1},
    {"总价", 0x06, 8, 0, 0, 1},       {"单价", 0x07, 8, 0, 0, 1},      {"常数", 0x08, 9, 0, 0, 1},
    {"条码校验和", 0x09, 1, 0, 0, 1}, {"生鲜码", 0x0A, 6, 0, 0, 1},    {"折扣", 0x0B, 2, 0, 0, 1},
    {"常数II", 0xC0, 9, 0, 0, 1},     {"计价方式", 0xE0, 1, 1, 0, 1},  {"序号", 0x0F, 5, 0, 0, 1},
    {"日期", 0x04, 6, 6, 0, 1},       {"NULL", 0x00, 0, 0, 0, 1},
};

// The LabelEditor table: 13 rows, with no row of code 04h and length 6, and with the row of code
// 0Eh not enabled.
const Row kLabelEditorRows[] = {
    {"数(重)量", 0x00, 6, 0, 1, 1},   {"部门", 0x04, 3, 0, 0, 1},      {"货号", 0x05, 10, 0, 0, 1},
    {"总价", 0x06, 8, 0, 0, 1},       {"单价", 0x07, 8, 0, 0, 1},      {"常数", 0x08, 9, 0, 0, 1},
    {"条码校验和", 0x09, 1, 0, 0, 1}, {"生鲜码", 0x0A, 6, 0, 0, 1},    {"折扣", 0x0B, 2, 0, 0, 1},
    {"常数II", 0x0C, 9, 0, 0, 1},     {"计价方式", 0x0E, 1, 1, 0, 0},  {"序号", 0x0F, 5, 0, 0, 1},
    {"NULL", 0x00, 0, 0, 0, 1},
};

// Copies each row into a TSetBarCode, keeping order. Ids are 1-based positions only when withId is
// set; otherwise every Id is 0. Option is not taken from the row and keeps its default.
template <size_t N>
QList<TSetBarCode> build(const Row (&rows)[N], bool withId)
{
    // One GBK codec, made on the first call, serves every table, so built-in names are GBK bytes
    // whatever AnsiCodec::current() is.
    static const AnsiCodec gbk("GBK");
    QList<TSetBarCode> out;
    out.reserve(int(N));
    for (size_t i = 0; i < N; ++i) {
        const Row &r = rows[i];
        TSetBarCode e;
        e.Id = withId ? int(i) + 1 : 0;
        // A null name cannot go through QString::fromUtf8, so that row's name is set directly as
        // one byte.
        e.Name = r.name ? gbk.fromUnicode(QString::fromUtf8(r.name)) : AnsiString("\x80");
        e.Code = r.code;
        e.Length = r.length;
        e.Digits = r.digits;
        e.ExtraFlag = r.extraFlag;
        e.Enabled = r.enabled;
        out.append(e);
    }
    return out;
}
} // namespace

// A Kind outside the three cases leaves the table empty. Every lookup then fails, and nullElement
// returns a default-constructed element.
BarcodeElementTable BarcodeElementTable::builtIn(Kind kind)
{
    BarcodeElementTable t;
    switch (kind) {
    case Kind::ScaleLink: t.m_rows = build(kScaleLinkRows, true); break;
    case Kind::PluManager: t.m_rows = build(kPluManagerRows, false); break;
    case Kind::LabelEditor: t.m_rows = build(kLabelEditorRows, false); break;
    }
    return t;
}

// The pointer points into m_rows; each caller here reads or copies it at once.
const TSetBarCode *BarcodeElementTable::findByName(const AnsiString &name) const
{
    for (const TSetBarCode &e : m_rows)
        if (rtl::trim(e.Name) == name)
            return &e;
    return nullptr;
}

const TSetBarCode *BarcodeElementTable::findByCode(int code) const
{
    for (const TSetBarCode &e : m_rows)
        if (e.Code == code)
            return &e;
    return nullptr;
}

// First row with code 0 and length 0. In the ScaleLink table the first row also has code 0 but
// length 6, so it is passed over and row 14 is returned. A table without such a row yields an
// all-default element.
TSetBarCode BarcodeElementTable::nullElement() const
{
    for (const TSetBarCode &e : m_rows)
        if (e.Code == 0 && e.Length == 0)
            return e;
    return TSetBarCode{};
}

// The result is 0 both when no row matches and for a row whose code is 0, such as the first row
// and the NULL row.
int BarcodeElementTable::BarcodeCodeByName(const AnsiString &name) const
{
    const TSetBarCode *e = findByName(name);
    return e ? e->Code : 0;
}

quint8 BarcodeElementTable::BarcodeExtraFlagByName(const AnsiString &name) const
{
    const TSetBarCode *e = findByName(name);
    return e ? e->ExtraFlag : 0;
}

quint8 BarcodeElementTable::BarcodeExtraFlagByCode(int code) const
{
    const TSetBarCode *e = findByCode(code);
    return e ? e->ExtraFlag : 0;
}

AnsiString BarcodeElementTable::BarcodeNameByCode(int code, const AnsiString &notFound) const
{
    const TSetBarCode *e = findByCode(code);
    return e ? e->Name : notFound;
}

TSetBarCode BarcodeElementTable::BarcodeElementByName(const AnsiString &name) const
{
    const TSetBarCode *e = findByName(name);
    return e ? *e : nullElement();
}

// In the PluManager and LabelEditor tables every Id is 0, so id 0 returns their first row and any
// other id returns the NULL row.
TSetBarCode BarcodeElementTable::BarcodeElementById(int id) const
{
    for (const TSetBarCode &e : m_rows)
        if (e.Id == id)
            return e;
    return nullElement();
}

// Code 0 matches the first row (length 6), which comes before the NULL row.
TSetBarCode BarcodeElementTable::BarcodeElementByCode(int code) const
{
    const TSetBarCode *e = findByCode(code);
    return e ? *e : nullElement();
}

} // namespace tmk
