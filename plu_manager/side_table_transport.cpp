#include "side_table_transport.h"

#include "plu_manager/sheet_value.h"

#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"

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

QByteArray fdata(tmk::TScaleBusComm &c, int n) { return QByteArray(reinterpret_cast<const char *>(c.FData.data()), n); }

void setFdata(tmk::TScaleBusComm &c, const QByteArray &bytes)
{
    c.FData.fill(0);
    std::copy_n(reinterpret_cast<const quint8 *>(bytes.constData()), std::min<qsizetype>(bytes.size(), 256), c.FData.begin());
}

} // namespace

QByteArray DepartmentBlock(const QList<Department> &entries)
{
    QByteArray d(256, '\0');
    for (int i = 0; i < std::min<int>(entries.size(), DepartmentsPerBlock); ++i) {
        const Department &e = entries[i];
        d[16 * i] = char((e.printId ? 0x10 : 0) + (e.printName ? 1 : 0));
        d[16 * i + 1] = char(e.id);
        const QByteArray name = sheetAnsi(e.name).left(14);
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

bool SideTableTransfer::SendDepartments(const QList<Department> &departments, bool withGst)
{
    QList<Department> sorted = departments;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Department &a, const Department &b) { return a.id < b.id; });
    tmk::TScaleBusComm &c = m_link.comm();
    const int blocks = int((sorted.size() + DepartmentsPerBlock - 1) / DepartmentsPerBlock);
    for (int i = 0; i < blocks; ++i) {
        setFdata(c, DepartmentBlock(sorted.mid(i * DepartmentsPerBlock, DepartmentsPerBlock)));
        if (!c.SendRecord(92, quint16(i * 256 + blocks))) {
            m_problem = c.lastStatus();
            return false;
        }
    }
    const bool anyRate = std::any_of(sorted.begin(), sorted.end(), [](const Department &d) { return d.cgst != 0 || d.sgst != 0; });
    if (!withGst || !anyRate)
        return true;
    // Every department goes in the rate blocks, so the count is taken over all of them.
    const int gstBlocks = int((sorted.size() + GstPerBlock - 1) / GstPerBlock);
    for (int j = 0; j < gstBlocks; ++j) {
        setFdata(c, GstBlock(sorted.mid(j * GstPerBlock, GstPerBlock), j, gstBlocks));
        if (!c.SendRecordWithHeader(kGstDown)) {
            m_problem = c.lastStatus();
            return false;
        }
    }
    return true;
}

bool SideTableTransfer::ReadDepartments(QList<Department> &departments, bool withGst)
{
    QList<Department> read;
    tmk::TScaleBusComm &c = m_link.comm();
    int blocks = 1;
    for (int i = 0; i < blocks && i < 256; ++i) {
        c.FData.fill(0);
        if (!c.ReadRecord(93, quint16(i * 256))) {
            m_problem = c.lastStatus();
            return false;
        }
        read += ParseDepartmentBlock(fdata(c, 256), &blocks);
    }
    if (withGst) {
        int gstBlocks = 1;
        for (int j = 0; j < gstBlocks && j < 256; ++j) {
            c.FData.fill(0);
            c.FData[0] = quint8(j);
            if (!c.ReadRecordWithHeader(kGstUp)) {
                m_problem = c.lastStatus();
                return false;
            }
            for (const Department &g : ParseGstBlock(fdata(c, 255), &gstBlocks))
                for (Department &d : read)
                    if (d.id == g.id && g.id != 0 && (g.cgst > 0 || g.sgst > 0)) {
                        d.cgst = g.cgst;
                        d.sgst = g.sgst;
                    }
        }
    }
    departments = read;
    return true;
}

bool SideTableTransfer::SendPackageTypes(const QByteArray &entries70)
{
    tmk::TScaleBusComm &c = m_link.comm();
    setFdata(c, entries70.left(70));
    if (c.SendRecordWithHeader(kPackDown))
        return true;
    m_problem = c.lastStatus();
    return false;
}

bool SideTableTransfer::ReadPackageTypes(QByteArray &entries70)
{
    tmk::TScaleBusComm &c = m_link.comm();
    c.FData.fill(0);
    if (!c.ReadRecordWithHeader(kPackUp)) {
        m_problem = c.lastStatus();
        return false;
    }
    entries70 = fdata(c, 70);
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

// The name, 00h when it is shorter than the field, then blanks.
void putName(char *at, const QString &name, int width)
{
    const QByteArray n = sheetAnsi(name).left(width);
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

QByteArray NutritionSlot(const NutritionPlu &plu, const QList<NutrientItem> &items, int lfcodeLen)
{
    QByteArray d(64, '\0');
    quint8 lf[5] = {};
    tmk::PackLfCode(plu.lfCode, lfcodeLen, lf);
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
    tmk::TScaleBusComm &c = m_link.comm();
    setFdata(c, NutrientListBlock(items));
    if (!c.SendRecord(89, 0)) {
        m_problem = c.lastStatus();
        return false;
    }
    return true;
}

bool SideTableTransfer::SendNutrition(const QList<NutrientItem> &items, const QList<NutritionPlu> &plus, int lfcodeLen)
{
    tmk::TScaleBusComm &c = m_link.comm();
    if (!SendNutrientList(items))
        return false;
    // The clear takes the scale a while: one try, a long wait, and its answer counts.
    const int retries = c.retryCount(), interval = c.retryInterval();
    c.setRetryCount(0);
    c.setRetryInterval(8000);
    c.FData.fill(0);
    const bool cleared = c.SendRecord(128, 0);
    c.setRetryCount(retries);
    c.setRetryInterval(interval);
    if (!cleared) {
        m_problem = c.lastStatus();
        return false;
    }
    QList<NutritionPlu> with;
    for (const NutritionPlu &p : plus)
        if (!p.rows.isEmpty())
            with << p;
    for (int i = 0; i < with.size(); i += 4) {
        QByteArray record(256, '\0');
        for (int k = 0; k < 4 && i + k < with.size(); ++k)
            record.replace(64 * k, 64, NutritionSlot(with[i + k], items, lfcodeLen));
        setFdata(c, record);
        if (!c.SendRecord(129, 0)) {
            m_problem = c.lastStatus();
            return false;
        }
        m_link.ui().pump();
    }
    return true;
}

} // namespace itemdesk
