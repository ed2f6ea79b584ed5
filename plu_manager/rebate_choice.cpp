#include "plu_manager/rebate_choice.h"

#include "core/base/rtl.h"

namespace itemdesk {

RebateChoice rebateChoiceOf(int value)
{
    if (value >= 129 && value <= 138)
        return {RebateKind::Period, value - 129};
    if (value >= 139 && value <= 183)
        return {RebateKind::Date, value - 139};
    // 0..128 as it stands (128 is then refused as a percentage). Any other byte means no
    // rebate: FFh (255, or -1 where the byte is read signed) is what an erased record and an
    // update line's "unchanged" give, and the scale takes neither as a discount.
    if (value >= 0 && value <= 128)
        return {RebateKind::Fixed, value};
    return {RebateKind::Fixed, 0};
}

std::optional<int> rebateValueOf(RebateKind kind, const QString &boxText, int position)
{
    switch (kind) {
    case RebateKind::Fixed: {
        const auto v = tmk::rtl::tryStrToInt(boxText.trimmed());
        if (!v || *v < 0 || *v > MaxFixedRebate)
            return std::nullopt;
        return v;
    }
    case RebateKind::Period:
        // No mode chosen gives 128, the byte of the kind without a mode.
        if (position < -1 || position >= PeriodModes)
            return std::nullopt;
        return 129 + position;
    case RebateKind::Date:
        // No mode chosen has no value: 138 would read back as period mode 10.
        if (position < 0 || position >= DateModes)
            return std::nullopt;
        return 139 + position;
    }
    return std::nullopt;
}

} // namespace itemdesk
