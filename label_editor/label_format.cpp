#include "label_format.h"

namespace tagsmith {

CompositionPanel startingCompositionPanel()
{
    const uint8_t length = uint8_t(labelElements().BarcodeElementByCode(kConstantII >> 4).Length);
    CompositionPanel panel{};
    for (CompositionEntry &e : panel)
        e.digits = length;
    return panel;
}

QByteArray MakeLabelFormat(Label &label, const CompositionPanel &panel, const LabelEnv &env)
{
    return tmk::MakeLabelFormat(label.header, panel, labelGeometry(label, env));
}

} // namespace tagsmith
