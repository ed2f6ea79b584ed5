#pragma once
// The scale's weight units 0..12: fixed names, the number format of tare and fixed weight,
// and the divisor that turns a weight as the scale counts it (grams, tenths of an ounce,
// thousandths of a pound) into the unit. Also the money formats by number of decimals.
#include <QString>

namespace tmk {

constexpr int kWeightUnitCount = 13;
constexpr int kDefaultWeightUnit = 4; // kg: used wherever a unit is unknown

struct WeightUnit {
    const char *name;     // "50g", "g", ... "pcs(lb)"
    int decimals;         // of the number format "%6.<decimals>f"
    int divisor;          // 1, 10 or 1000
};

// The unit of a number; an unknown number gives kg.
const WeightUnit &weightUnit(int unit);
inline QString weightUnitName(int unit) { return QString::fromLatin1(weightUnit(unit).name); }
// "%6.0f", "%6.1f" or "%6.3f".
QString weightUnitFormat(int unit);
inline int weightUnitDivisor(int unit) { return weightUnit(unit).divisor; }
// A tare or fixed weight in the unit's format ("%6.3f" of 1.5 kg gives " 1.500").
QString formatWeight(double value, int unit);

// Money formats by number of decimals 0..3: "%7.0f", "%8.1f", "%8.2f", "%8.3f" (other values
// are taken as the nearest of these).
QString moneyFormat(int decimals);
QString formatMoney(double value, int decimals);

} // namespace tmk
