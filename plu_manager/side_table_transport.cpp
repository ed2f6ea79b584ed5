#include "side_table_transport.h"

#include "plu_manager/sheet_value.h"

#include "core/base/ansi_codec.h"
#include "core/plu_wire.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace itemdesk {

namespace {

const QByteArray kGstDown = QByteArray::fromHex("D0000001");
const QByteArray kGstUp = QByteArray::fromHex("D0000002");
const QByteArray kPackDown = QByteArray::fromHex("D0000004");
const QByteArray kPackUp = QByteArray::fromHex("D0000005");

qint64 safeTrunc(double v) { return qint64((v < 0 ? -1 : 1) * std::floor(std::fabs(v) + 0.0000001)); }

void putBcd(char *at, qint64 value, int digits)
{
    quint8 tmp[5];
    tmk::IntToBcd(value, digits, tmp);
    std::copy_n(reinterpret_cast<const char *>(tmp), (digits + 1) / 2, at);
}

qint64 getBcd(const char *at, int digits) { return tmk::BcdToInt(reinterpret_cast<const quint8 *>(at), digits); }

} // namespace

QByteArray DepartmentBlock(const QList<Department> &entries)
{
    QByteArray d(256, '\0');
    for (int i = 0; i < std::min<int>(entries.size(), DepartmentsPerBlock); ++i) {
        const Department &e = entries[i];
        d[16 * i] = char((e.printId ? 0x10 : 0) + (e.printName ? 1 : 0));
        d[16 * i + 1] = char(e.id);
        // Cut on a character boundary: a lead byte alone would show as another character.
        const QByteArray name = tmk::AnsiCodec::current().cut(sheetAnsi(e.name), 14);
        d.replace(16 * i + 2, name.size(), name);
    }
    return d;
}

QList<Department> ParseDepartmentBlock(const QByteArray &data, int *blockCount)
{
    QList<Department> out;
    const QByteArray d = data.leftJustified(256, '\0', true);
    *blockCount = quint8(d[1]);
    const int count = std::min<int>(quint8(d[2]), DepartmentsPerBlock);
    for (int i = 0; i < count; ++i) {
        const QByteArray e = d.mid(3 + 16 * i, 16);
        if (e.size() < 16)
            break;
        const int id = quint8(e[1]);
        if (id == 0 || id == 255)
            continue;
        QByteArray name = e.mid(2, 14);
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name.truncate(nul);
        Department dep;
        dep.id = id;
        dep.name = sheetText(name);
        dep.printId = (quint8(e[0]) >> 4) == 1;
        dep.printName = (quint8(e[0]) & 15) == 1;
        out << dep;
    }
    return out;
}

QByteArray GstBlock(const QList<Department> &entries, int index, int count)
{
    QByteArray d(255, '\0');
    d[0] = char(index);
    d[1] = char(count);
    for (int i = 0; i < std::min<int>(entries.size(), GstPerBlock); ++i) {
        char *e = d.data() + 2 + 5 * i;
        putBcd(e, entries[i].id, 2);
        putBcd(e + 1, safeTrunc(entries[i].cgst * 100), 4);
        putBcd(e + 3, safeTrunc(entries[i].sgst * 100), 4);
    }
    return d;
}

QList<Department> ParseGstBlock(const QByteArray &fromByte4, int *blockCount)
{
    QList<Department> out;
    const QByteArray d = fromByte4.leftJustified(255, '\0', true);
    *blockCount = quint8(d[1]);
    const int count = std::min<int>(quint8(d[2]), GstPerBlock);
    for (int i = 0; i < count; ++i) {
        const char *e = d.constData() + 3 + 5 * i;
        Department dep;
        dep.id = int(getBcd(e, 2));
        dep.cgst = double(getBcd(e + 1, 4)) / 100;
        dep.sgst = double(getBcd(e + 3, 4)) / 100;
        out << dep;
    }
    return out;
}

namespace {

const quint8 *bytes(const QByteArray &r) { return reinterpret_cast<const quint8 *>(r.constData()); }

// The departments of a block as the scale gives them back, from the 256 bytes sent (entries
// from byte 0): the reader of the answers reads them.
QList<Department> departmentsSent(const QByteArray &block)
{
    QByteArray shaped(3, '\0');
    shaped[2] = char(DepartmentsPerBlock);
    int unused = 0;
    return ParseDepartmentBlock(shaped + block, &unused);
}

// The rates of a block as the scale gives them back, from the 255 bytes sent (index, count,
// entries from byte 2).
QList<Department> ratesSent(const QByteArray &block)
{
    int unused = 0;
    return ParseGstBlock(block.left(2) + char(GstPerBlock) + block.mid(2), &unused);
}

bool sameDepartment(const Department &a, const Department &b)
{
    return a.id == b.id && a.name == b.name && a.printId == b.printId && a.printName == b.printName;
}

QString idList(const QList<int> &ids)
{
    QStringList out;
    for (int id : ids)
        out << QString::number(id);
    return out.join(QStringLiteral(", "));
}

} // namespace

// The department blocks the scale holds (93), each read confirmed; the entries in *read.
bool SideTableTransfer::readDepartmentBlocks(tmk::confirm::Confirmer &confirmer, QList<Department> &read)
{
    tmk::TScaleBusComm &c = m_link.comm();
    read.clear();
    int blocks = 1;
    for (int i = 0; i < blocks && i < 256; ++i) {
        const std::optional<QByteArray> b = confirmer.read([&] { return tmk::req::readRecord(c, 93, quint16(i * 256)); });
        if (!b)
            return false;
        read += ParseDepartmentBlock(*b, &blocks);
    }
    return true;
}

// The GST rate blocks the scale holds (208/2), each read confirmed; the entries in *read.
bool SideTableTransfer::readRateBlocks(tmk::confirm::Confirmer &confirmer, QList<Department> &read)
{
    tmk::TScaleBusComm &c = m_link.comm();
    read.clear();
    int blocks = 1;
    for (int j = 0; j < blocks && j < 256; ++j) {
        const char request[2] = {char(kGstUp[3]), char(j)};
        const std::optional<QByteArray> b = confirmer.read([&] { return tmk::req::readRecord(c, 208, 0, QByteArrayView(request, 2)); });
        if (!b)
            return false;
        read += ParseGstBlock(b->mid(1), &blocks);
    }
    return true;
}

bool SideTableTransfer::SendDepartments(const QList<Department> &departments, bool withGst)
{
    QList<Department> sorted = departments;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Department &a, const Department &b) { return a.id < b.id; });
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c);
    const auto failed = [&] {
        m_problem = c.lastStatus();
        return false;
    };
    // The scale holds what was sent when reading the table back gives every department as its
    // block carried it and no other. A department not as sent is sent again with its block; one
    // the scale holds beyond them, or one of the first block (which starts the list anew), sends
    // every block again.
    const int blocks = int((sorted.size() + DepartmentsPerBlock - 1) / DepartmentsPerBlock);
    QList<QByteArray> records;
    QMap<int, Department> expected;
    QHash<int, int> blockOf;
    for (int i = 0; i < blocks; ++i) {
        const QByteArray data = DepartmentBlock(sorted.mid(i * DepartmentsPerBlock, DepartmentsPerBlock));
        records << tmk::wire::record(92, quint16(i * 256 + blocks), data);
        for (const Department &d : departmentsSent(data)) {
            expected.insert(d.id, d);
            blockOf.insert(d.id, i);
        }
    }
    const auto sendDepartment = [&](int i) { return confirmer.send(bytes(records[i])); };
    const auto departmentsDiffer = [&](QString *what) -> std::optional<QList<int>> {
        QList<Department> held;
        if (!readDepartmentBlocks(confirmer, held))
            return std::nullopt;
        QMap<int, Department> byId;
        for (const Department &d : held)
            byId.insert(d.id, d);
        QList<int> wrong, extra;
        QSet<int> again;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (!byId.contains(it.key()) || !sameDepartment(byId.value(it.key()), it.value())) {
                wrong << it.key();
                again.insert(blockOf.value(it.key()));
            }
        for (auto it = byId.cbegin(); it != byId.cend(); ++it)
            if (!expected.contains(it.key()))
                extra << it.key();
        if (!wrong.isEmpty())
            *what = QStringLiteral("departments %1 not as sent").arg(idList(wrong));
        if (!extra.isEmpty())
            *what += (what->isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("departments %1 not sent").arg(idList(extra));
        QList<int> out;
        if (!extra.isEmpty() || again.contains(0)) {
            for (int i = 0; i < blocks; ++i)
                out << i;
        } else {
            out = again.values();
            std::sort(out.begin(), out.end());
        }
        return out;
    };
    if (blocks > 0
        && !tmk::confirm::confirmTable(c, blocks, sendDepartment, departmentsDiffer, QStringLiteral("departments")))
        return failed();
    const bool anyRate = std::any_of(sorted.begin(), sorted.end(), [](const Department &d) { return d.cgst != 0 || d.sgst != 0; });
    if (!withGst || !anyRate)
        return true;
    // Every department goes in the rate blocks, so the count is taken over all of them. The
    // scale holds what was sent when every department sent has its rates as its block carried
    // them (a department the scale lists without rates has none).
    const int gstBlocks = int((sorted.size() + GstPerBlock - 1) / GstPerBlock);
    QList<QByteArray> rateRecords;
    QMap<int, Department> rates;
    QHash<int, int> rateBlockOf;
    for (int j = 0; j < gstBlocks; ++j) {
        const QByteArray data = GstBlock(sorted.mid(j * GstPerBlock, GstPerBlock), j, gstBlocks);
        rateRecords << tmk::wire::record(208, 0, QByteArray(1, kGstDown[3]) + data);
        for (const Department &d : ratesSent(data))
            if (d.id != 0 && expected.contains(d.id)) {
                rates.insert(d.id, d);
                rateBlockOf.insert(d.id, j);
            }
    }
    const auto sendRates = [&](int j) { return confirmer.send(bytes(rateRecords[j])); };
    const auto ratesDiffer = [&](QString *what) -> std::optional<QList<int>> {
        QList<Department> held;
        if (!readRateBlocks(confirmer, held))
            return std::nullopt;
        QHash<int, std::pair<double, double>> byId;
        for (const Department &d : held)
            if (d.id != 0)
                byId.insert(d.id, {d.cgst, d.sgst});
        QList<int> wrong;
        QSet<int> again;
        for (auto it = rates.cbegin(); it != rates.cend(); ++it)
            if (byId.value(it.key(), {0.0, 0.0}) != std::make_pair(it.value().cgst, it.value().sgst)) {
                wrong << it.key();
                again.insert(rateBlockOf.value(it.key()));
            }
        if (!wrong.isEmpty())
            *what = QStringLiteral("the rates of departments %1 not as sent").arg(idList(wrong));
        QList<int> out = again.values();
        std::sort(out.begin(), out.end());
        return out;
    };
    if (!tmk::confirm::confirmTable(c, gstBlocks, sendRates, ratesDiffer, QStringLiteral("GST rates")))
        return failed();
    return true;
}

bool SideTableTransfer::ReadDepartments(QList<Department> &departments, bool withGst)
{
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c);
    QList<Department> read;
    if (!readDepartmentBlocks(confirmer, read)) {
        m_problem = c.lastStatus();
        return false;
    }
    if (withGst) {
        QList<Department> rates;
        if (!readRateBlocks(confirmer, rates)) {
            m_problem = c.lastStatus();
            return false;
        }
        for (const Department &g : rates)
            for (Department &d : read)
                if (d.id == g.id && g.id != 0 && (g.cgst > 0 || g.sgst > 0)) {
                    d.cgst = g.cgst;
                    d.sgst = g.sgst;
                }
    }
    departments = read;
    return true;
}

bool SideTableTransfer::SendPackageTypes(const QByteArray &entries70)
{
    // The record is read back (sub-code 5) and sent again while it differs.
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c, tmk::confirm::blockRule({}));
    const QByteArray r = tmk::wire::record(208, 0, QByteArray(1, kPackDown[3]) + entries70.left(70));
    if (confirmer.send(bytes(r)))
        return true;
    m_problem = c.lastStatus();
    return false;
}

bool SideTableTransfer::ReadPackageTypes(QByteArray &entries70)
{
    tmk::TScaleBusComm &c = m_link.comm();
    const std::optional<QByteArray> b =
        tmk::confirm::readConfirmed(c, [&] { return tmk::req::readRecord(c, 208, 0, kPackUp.mid(3)); });
    if (!b) {
        m_problem = c.lastStatus();
        return false;
    }
    entries70 = b->mid(1, 70);
    return true;
}

int NutrientUnitFactor(int unit) { return unit == 2 || unit == 3 ? 10 : unit == 4 ? 100 : 1; }

QList<NutrientItem> BuildNutrientList(const NutrientElementList &elements)
{
    QList<NutrientItem> items;
    for (int i = 0; i < 12; ++i)
        items << (i < elements.rows.size() ? NutrientItem{elements.rows[i].name.left(35), elements.rows[i].unit} : NutrientItem{});
    return items;
}

namespace {

// The name, 00h when it is shorter than the field, then blanks. A double-byte character that
// would not fit whole is left out, never cut in half.
void putName(char *at, const QString &name, int width)
{
    const QByteArray n = tmk::AnsiCodec::current().cut(sheetAnsi(name), width);
    QByteArray f = n;
    if (f.size() < width)
        f += '\0';
    f = f.leftJustified(width, ' ');
    std::copy_n(f.constData(), width, at);
}

void putWord(char *at, qint64 v)
{
    at[0] = char(v);
    at[1] = char(v >> 8);
}

} // namespace

QByteArray NutrientListBlock(const QList<NutrientItem> &items)
{
    QByteArray d(256, '\0');
    for (int i = 0; i < 12; ++i) {
        const NutrientItem it = i < items.size() ? items[i] : NutrientItem{};
        d[16 * i] = char(i + 1);
        if (it.name.isEmpty())
            d.replace(16 * i + 1, 14, QByteArray(14, ' '));
        else
            putName(d.data() + 16 * i + 1, it.name, 14);
        d[16 * i + 15] = char(it.unit);
    }
    return d;
}

QString NutritionRowProblem(const NutritionRow &row, const QList<NutrientItem> &items)
{
    if (row.itemId < 1 || row.itemId > 12)
        return {};   // not sent
    const int factor = NutrientUnitFactor(row.itemId <= items.size() ? items[row.itemId - 1].unit : 0);
    const auto fits = [](double v, double times, qint64 max) {
        return std::isfinite(v) && v >= 0 && safeTrunc(v * times) <= max;
    };
    QStringList why;
    if (!fits(row.content, factor, 0xFFFF))
        why << QStringLiteral("the content %1 is not from 0 to %2").arg(row.content).arg(65535.0 / factor);
    if (!fits(row.nrv, 100, 0x7FFF))
        why << QStringLiteral("the NRV% %1 is not from 0 to 327.67").arg(row.nrv);
    return why.join(QStringLiteral("; "));
}

QByteArray NutritionSlot(const NutritionPlu &plu, const QList<NutrientItem> &items, int lfcodeLen)
{
    QByteArray d(64, '\0');
    // The LF code goes as 6 BCD digits; a code they cannot hold (1000000 and up with 7-digit
    // LF codes) goes as the PLU record carries it, a 24-bit number.
    quint8 lf[5] = {};
    if (!tmk::PackLfCode(plu.lfCode, plu.lfCode >= 0 && plu.lfCode < 1000000 ? 6 : lfcodeLen, lf))
        return d;   // the run refuses such a PLU before anything is sent; never a wrapped code
    std::copy_n(reinterpret_cast<const char *>(lf), 3, d.data());
    putName(d.data() + 4, plu.name, 12);
    for (const NutritionRow &r : plu.rows) {
        if (r.itemId < 1 || r.itemId > 12)
            continue;
        const int j = r.itemId - 1;
        const int factor = NutrientUnitFactor(j < items.size() ? items[j].unit : 0);
        putWord(d.data() + 16 + 2 * j, (safeTrunc(r.nrv * 100) & 0x7FFF) | 0x8000);
        putWord(d.data() + 40 + 2 * j, safeTrunc(r.content * factor) & 0xFFFF);
    }
    return d;
}

bool SideTableTransfer::SendNutrientList(const QList<NutrientItem> &items)
{
    // No read gives the list back: it counts on its acknowledgement.
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c);
    if (!confirmer.send(bytes(tmk::wire::record(89, 0, NutrientListBlock(items))))) {
        m_problem = c.lastStatus();
        return false;
    }
    return true;
}

bool SideTableTransfer::ClearNutrition()
{
    // No read gives the values back: the clear counts on its acknowledgement. It takes the
    // scale a while: one try at a time, a long wait, and its answer counts.
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c);
    const int retries = c.retryCount(), interval = c.retryInterval();
    c.setRetryCount(0);
    c.setRetryInterval(8000);
    const bool cleared = confirmer.send(bytes(tmk::wire::record(128, 0, {})));
    c.setRetryCount(retries);
    c.setRetryInterval(interval);
    if (!cleared) {
        m_problem = c.lastStatus();
        return false;
    }
    return true;
}

bool SideTableTransfer::SendNutritionValues(const QList<NutrientItem> &items, const QList<NutritionPlu> &plus, int lfcodeLen)
{
    // No read gives the values back: each record counts on its acknowledgement.
    tmk::TScaleBusComm &c = m_link.comm();
    tmk::confirm::Confirmer confirmer(c);
    QList<NutritionPlu> with;
    for (const NutritionPlu &p : plus)
        if (!p.rows.isEmpty())
            with << p;
    const int records = int((with.size() + 3) / 4);
    const bool sent = tmk::confirm::sendRecords(
        confirmer, records,
        [&](int n, quint8 *r) {
            QByteArray data(256, '\0');
            for (int k = 0; k < 4 && 4 * n + k < with.size(); ++k)
                data.replace(64 * k, 64, NutritionSlot(with[4 * n + k], items, lfcodeLen));
            std::copy_n(bytes(tmk::wire::record(129, 0, data)), tmk::wire::kRecordSize, r);
            return true;
        },
        [&](int n) {
            if (n > 0)
                m_link.ui().pump();
        });
    if (!sent) {
        m_problem = c.lastStatus();
        return false;
    }
    m_link.ui().pump();
    return true;
}

} // namespace itemdesk
