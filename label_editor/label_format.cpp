/*
 * Passes the header, panel and label geometry to core's label codec.
 */
#include "label_format.h"

namespace tagsmith {

QByteArray MakeLabelFormat(Label &label, const CompositionPanel &panel, const LabelEnv &env)
{
    return tmk::MakeLabelFormat(label.header, panel, labelGeometry(label, env));
}

} // namespace tagsmith
