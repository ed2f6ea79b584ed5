/*
 * Looks up the scale's weight units in a fixed table of 13 entries and builds the printf-style
 * formats and fixed-width texts for weights and money. Every unit lookup goes through weightUnit,
 * which falls back to kDefaultWeightUnit for a number outside the table, and money decimals are
 * clamped to 0..3 before the width and precision are chosen.
 */
#include "weight_units.h"
#include "core/base/rtl.h"

#include <algorithm>

namespace tmk {

namespace {
const WeightUnit kUnits[kWeightUnitCount] = {
    {"50g", 0, 1},     {"g", 0, 1},       {"10g", 0, 1},     {"100g", 0, 1},  {"kg", 3, 1000},
    {"oz", 1, 10},     {"lb", 3, 1000},   {"500g", 0, 1},    {"600g", 0, 1},  {"pcs(g)", 0, 1},
    {"pcs(kg)", 3, 1000}, {"pcs(oz)", 1, 10}, {"pcs(lb)", 3, 1000},
};

int moneyDecimals(int decimals) { return std::clamp(decimals, 0, 3); }
int moneyWidth(int decimals) { return moneyDecimals(decimals) == 0 ? 7 : 8; }
} // namespace

const WeightUnit &weightUnit(int unit)
{
    return (unit >= 0 && unit < kWeightUnitCount) ? kUnits[unit] : kUnits[kDefaultWeightUnit];
}

QString weightUnitFormat(int unit)
{
    return QStringLiteral("%6.%1f").arg(weightUnit(unit).decimals);
}

QString formatWeight(double value, int unit)
{
    return rtl::formatFixed(value, 6, weightUnit(unit).decimals);
}

QString moneyFormat(int decimals)
{
    // The first arg fills %1 after the literal "%", the second fills %2: 2 decimals give width 8
    // and "%8.2f", 0 decimals give "%7.0f".
    return QStringLiteral("%%1.%2f").arg(moneyWidth(decimals)).arg(moneyDecimals(decimals));
}

QString formatMoney(double value, int decimals)
{
    return rtl::formatFixed(value, moneyWidth(decimals), moneyDecimals(decimals));
}

} // namespace tmk
