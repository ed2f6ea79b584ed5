/*
 * Checks a scale model's settings against each other, builds its 256-byte identification block and
 * parses key/value settings into the model. set() accepts named choices and numbers in decimal or
 * hex, but checks no combination. conflict() is the check for combinations, such as two settings
 * that both need byte 8. identificationBlock() writes byte 8 in the same order of precedence, so
 * it assumes conflict() has passed.
 */
#include "scale_model.h"

#include <limits>

namespace scalesim {

QString ScaleModel::conflict() const
{
    // Returns the first rule broken, in this order, or an empty string when none is.
    if (plu != PluUnlimited && family != KN)
        return QStringLiteral("1024 and 5120 PLU scales are of the KN family");
    if (plu == PluUnlimited && family == KN)
        return QStringLiteral("an unlimited scale is of the KT or the KM family");
    if (plu == Plu5120) {
        // Bytes 1..255 are the descending pattern; only byte 0 is free.
        if (messages == Msg20000 || messages == MsgMapped || statedMessages > 0 || subType != 0 || nameLength != 0
            || !labelFlagA || labelFlagC || byte23 != 0)
            return QStringLiteral("a 5120 PLU scale's block is the fixed pattern; only 197 or 1221 messages");
        // A 5120 scale skips all checks below.
        return QString();
    }
    // Each bool adds 0 or 1, counting the settings that would write byte 8.
    const int byte8Users = (family == KT) + (messages == MsgMapped) + (subType != 0);
    if (byte8Users > 1)
        return QStringLiteral("the family KT, mapped messages and a sub-type all need byte 8");
    if (subType != 0 && subType != 3 && subType != 4)
        return QStringLiteral("the sub-type is 0, 3 or 4");
    if (nameLength < 0 || nameLength > 255 || statedMessages < 0 || statedMessages > 65535 || byte23 < 0 || byte23 > 255)
        return QStringLiteral("a value is out of range");
    if (labelMemory3 && (plu != PluUnlimited || statedMessages > 0))
        return QStringLiteral("label memory type 3 is an unlimited scale's byte 9 (AEh)");
    return QString();
}

QByteArray ScaleModel::identificationBlock() const
{
    QByteArray b(256, '\0');
    if (plu == Plu5120) {
        // Bytes 1..255 get 255 down to 1.
        for (int i = 0; i < 255; ++i)
            b[1 + i] = char(255 - i);
    } else if (plu == PluUnlimited) {
        b.replace(1, 6, "KN1.00");
    }
    if (messages == Msg1221 || messages == Msg20000)
        b[0] = char(0xAA);
    // A 5120 block holds nothing but byte 0 and the pattern.
    if (plu == Plu5120)
        return b;
    if (messages == Msg20000)
        b[7] = char(0xAA);
    // Only the first matching case is written; conflict() allows just one of them.
    if (family == KT)
        b[8] = 'P';
    else if (messages == MsgMapped)
        b[8] = 0x02;
    else if (subType == 3)
        b[8] = 0x12;
    else if (subType == 4)
        b[8] = 0x75;
    if (statedMessages > 0) {
        b[9] = char(0xAB);
        b[10] = char(statedMessages >> 8);
        b[11] = char(statedMessages);
    }
    // Overwrites an ABh written above; conflict() rejects that pair.
    if (labelMemory3)
        b[9] = char(0xAE);
    // Inverted: 0 when flag A is set, 1 when it is not.
    b[22] = labelFlagA ? 0 : 1;
    b[23] = char(byte23);
    b[24] = labelFlagC ? char(0xAC) : 0;
    b[25] = char(nameLength);
    return b;
}

int ScaleModel::labelMemoryType() const
{
    // A 1024 scale gives 0.
    if (plu == Plu5120)
        return 1;
    if (plu == PluUnlimited)
        return labelMemory3 ? 3 : 2;
    return 0;
}

namespace {

// Sets `out` to the value named `v` (case ignored); false when no name matches.
template <typename E>
bool pick(const QString &v, std::initializer_list<std::pair<const char *, E>> names, E &out)
{
    // The first matching name wins; `out` is unchanged when none matches.
    for (const auto &[name, value] : names)
        if (v.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            out = value;
            return true;
        }
    return false;
}

} // namespace

std::optional<int> parseNumber(const QString &text)
{
    // Accepts one optional sign, then "$" or "0x" for hex. "-$1F" gives -31, and a second sign is
    // rejected as a non-digit.
    QStringView t = QStringView(text).trimmed();
    const bool negative = t.startsWith(u'-');
    if (negative || t.startsWith(u'+'))
        t = t.mid(1);
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    // At most ten digits, so even ten hex digits fit in qint64 before the range check.
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    qint64 v = 0;
    for (const QChar c : t) {
        const char16_t u = QChar::toLower(c.unicode());
        // Digits are checked against the base: "1a" fails in decimal.
        const int d = u >= u'0' && u <= u'9' ? u - u'0' : u >= u'a' && u <= u'f' ? u - u'a' + 10 : -1;
        if (d < 0 || d >= base)
            return std::nullopt;
        v = v * base + d;
    }
    if (negative)
        v = -v;
    // Example: "0x80000000" is 2147483648, above int, so nullopt; "-2147483648" passes.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

bool ScaleModel::set(const QString &key, const QString &value)
{
    // Keys ignore case; the value is trimmed before it is matched or parsed.
    const QString k = key.toLower();
    const QString v = value.trimmed();
    const auto number = parseNumber(v);
    const auto flag = [&](bool &out) {
        // Flags accept only 0 or 1 and stay unchanged otherwise.
        if (!number || (*number != 0 && *number != 1))
            return false;
        out = *number == 1;
        return true;
    };
    if (k == QLatin1String("plu")) {
        if (!pick(v, {{"1024", Plu1024}, {"5120", Plu5120}, {"unlimited", PluUnlimited}}, plu))
            return false;
        // Choosing unlimited moves a KN scale to KM; choosing 1024 or 5120 leaves the family as it
        // is.
        if (plu == PluUnlimited && family == KN)
            family = KM;
        return true;
    }
    if (k == QLatin1String("family"))
        return pick(v, {{"KN", KN}, {"KT", KT}, {"KM", KM}}, family);
    if (k == QLatin1String("messages"))
        return pick(v, {{"197", Msg197}, {"1221", Msg1221}, {"20000", Msg20000}, {"mapped", MsgMapped}}, messages);
    if (k == QLatin1String("flaga"))
        return flag(labelFlagA);
    if (k == QLatin1String("flagc"))
        return flag(labelFlagC);
    if (k == QLatin1String("labelmem3"))
        return flag(labelMemory3);
    if (k == QLatin1String("maps"))
        return flag(usageMaps);
    // Numeric keys need a non-negative number; upper ranges are left to conflict().
    if (!number || *number < 0)
        return false;
    if (k == QLatin1String("stated"))
        statedMessages = *number;
    else if (k == QLatin1String("subtype"))
        subType = *number;
    else if (k == QLatin1String("name"))
        nameLength = *number;
    else if (k == QLatin1String("byte23"))
        byte23 = *number;
    else if (k == QLatin1String("firmware"))
        firmwareWord = quint16(*number);
    else
        return false;
    return true;
}

} // namespace scalesim
