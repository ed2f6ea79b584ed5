#pragma once
// The rebate value of a PLU and the three kinds the rebate picker shows it as: 0..127 a fixed
// percentage, 129..138 period mode 1..10, 139..183 date mode 1..45.
#include <QString>
#include <optional>

namespace itemdesk {

enum class RebateKind { Fixed = 0, Period = 1, Date = 2 };

struct RebateChoice {
    RebateKind kind = RebateKind::Fixed;
    int number = 0;   // the percentage (fixed) or the 0-based mode position
};

constexpr int PeriodModes = 10;
constexpr int DateModes = 45;
constexpr int MaxFixedRebate = 127;

// The kind and number a cell value opens the picker on: 0..128 fixed, as it stands; a value
// outside every range (255 among them) no rebate, fixed 0.
RebateChoice rebateChoiceOf(int value);
// The cell value of a choice: the box's text for a fixed rebate, 129 + position for a period
// mode (128 when none is chosen, position -1), 139 + position for a date mode. Nothing for a
// box that is not a number in 0..127 or a date kind with no mode chosen (138 would read back as
// period mode 10).
std::optional<int> rebateValueOf(RebateKind kind, const QString &boxText, int position);

} // namespace itemdesk
