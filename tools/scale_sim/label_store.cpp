#include "label_store.h"

namespace scalesim {

namespace {

constexpr int kBackgroundBase = 768;

bool newFirmwareKm(const ScaleModel &m)
{
    return m.family == ScaleModel::KM && m.firmwareWord >= 0x1560;
}

int at16(const QByteArray &d, int at)
{
    return quint8(d[at]) | quint8(d[at + 1]) << 8;
}

} // namespace

int labelRowBytes(const ScaleModel &model, int width)
{
    const bool flagB = model.family == ScaleModel::KT ? (model.byte23 & 1) != 0 : true;
    if (flagB)
        return width / 8;
    return model.labelFlagA ? 56 : 72;
}

HeldLabel heldLabel(const SimScale &scale, int number)
{
    HeldLabel l;
    const ScaleModel &m = scale.model;
    QByteArray d;
    if (newFirmwareKm(m) || (m.family == ScaleModel::KT && number > 7)) {
        d = scale.block(commandArea(0x90), number - 6);
    } else {
        auto &formats = const_cast<SimScale &>(scale).state<LabelFormats>();
        d = formats.byNumber.value(number);
    }
    if (d.size() != 256 || quint8(d[0]) != number)
        return l;
    l.present = true;
    l.number = quint8(d[0]);
    l.width = at16(d, 1);
    l.height = at16(d, 3);
    for (int i = 0; i < 31; ++i) {
        const int p = 8 + 8 * i;
        l.parts[i] = {quint8(d[p]), at16(d, p + 1), at16(d, p + 3), quint8(d[p + 5]), quint8(d[p + 6]),
                      quint8(d[p + 7])};
    }
    l.barcode = d.mid(248, 8);
    l.rowBytes = labelRowBytes(m, l.width);
    const int size = l.rowBytes * l.height;
    for (int e = 0; e * 256 < size; ++e) {
        const QByteArray b = newFirmwareKm(m) ? scale.block(commandArea(0x91), (number - 6) + 256 * e)
                                              : scale.block(kRom, kBackgroundBase + (number - 6) * 96 + e);
        l.picture += b;
    }
    l.picture.truncate(size);
    return l;
}

void registerLabelCommands(CommandTable &table)
{
    // The label format block: kept in ROM at its address and by its label number.
    table.add(9, [](SimScale &scale, const Record &r) {
        const QByteArray d = r.bytes.mid(3, 256);
        scale.setBlock(kRom, r.address, d);
        scale.state<LabelFormats>().byNumber[quint8(d[0])] = d;
        return Reply::ack();
    });
}

} // namespace scalesim
