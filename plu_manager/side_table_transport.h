#pragma once
// Departments with their GST rates and the package types travel to and from one scale in
// records of their own: departments 15 to a record (command 92 down, 93 up), GST rates 50 to a
// record and package types 14 codes of 5 characters (command 208 with a sub-code). The record
// builders and readers are pure (names are cut on character boundaries); SideTableTransfer runs
// them over a ScaleLink with the scale number of the link dialog.
#include "plu_manager/department_list.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/scale_connection.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace tmk::confirm {
class Confirmer;
}

namespace itemdesk {

constexpr int DepartmentsPerBlock = 15;
constexpr int GstPerBlock = 50;

// The 256 data bytes of department block `index` of `count` (address index x 256 + count).
QByteArray DepartmentBlock(const QList<Department> &entries);
// Entries of an uploaded department block (ids 0 and 255 left out); *blockCount from byte 1.
QList<Department> ParseDepartmentBlock(const QByteArray &data, int *blockCount);
// Record bytes 4.. of a GST block (block index, block count, 50 entries of 5 bytes).
QByteArray GstBlock(const QList<Department> &entries, int index, int count);
// Answer bytes 4.. of a GST read: (id, cgst, sgst) entries; *blockCount from answer byte 5.
QList<Department> ParseGstBlock(const QByteArray &fromByte4, int *blockCount);

// Nutrition: the list of 12 nutrients (command 89), the clear of the values (128) and the
// values of four PLUs a record (129).
struct NutrientItem {
    QString name;
    int unit = 0;
};
// Content of nutrient unit 2 or 3 goes times 10, unit 4 times 100.
int NutrientUnitFactor(int unit);
QList<NutrientItem> BuildNutrientList(const NutrientElementList &elements);
QByteArray NutrientListBlock(const QList<NutrientItem> &items);
struct NutritionPlu {
    qint32 lfCode = 0;
    QString name;
    QList<NutritionRow> rows;   // its values (ItemId 1..12)
};
// Why a row of a PLU's values cannot go in its slot (content x the nutrient's factor past 16
// bits, NRV x 100 past 15 bits, a negative value or one that is no number); empty when it can.
// A row of an element outside 1..12 is not sent and has no problem.
QString NutritionRowProblem(const NutritionRow &row, const QList<NutrientItem> &items);
// One 64-byte slot: the LF code packed as in PLU records (never cut to 6 digits), the name,
// NRV x 100 with 8000h for each nutrient the PLU has, content x the nutrient's factor.
QByteArray NutritionSlot(const NutritionPlu &plu, const QList<NutrientItem> &items, int lfcodeLen);

class SideTableTransfer {
public:
    explicit SideTableTransfer(ScaleLink &link) : m_link(link) {}

    // Sends the departments sorted by number, then (with GST, when a department has a rate)
    // their rates; block count of the rates = all departments / 50 rounded up. Each table is
    // read back and what the scale does not hold as sent goes again (a bounded number of
    // times); the package types are read back too. The nutrition records have no read: each
    // counts on an acknowledgement with the line quiet around it. Every read is confirmed
    // (core/transfer_confirm.h).
    bool SendDepartments(const QList<Department> &departments, bool withGst);
    bool ReadDepartments(QList<Department> &departments, bool withGst);
    bool SendPackageTypes(const QByteArray &entries70);
    bool ReadPackageTypes(QByteArray &entries70);
    // The nutrient list alone (command 89).
    bool SendNutrientList(const QList<NutrientItem> &items);
    // The clear of the scale's nutrition values (command 128; its answer is checked).
    bool ClearNutrition();
    // The values of the PLUs that have any, four to a record (command 129).
    bool SendNutritionValues(const QList<NutrientItem> &items, const QList<NutritionPlu> &plus, int lfcodeLen);
    QString problem() const { return m_problem; }

private:
    bool readDepartmentBlocks(tmk::confirm::Confirmer &confirmer, QList<Department> &read);
    bool readRateBlocks(tmk::confirm::Confirmer &confirmer, QList<Department> &read);

    ScaleLink &m_link;
    QString m_problem;
};

} // namespace itemdesk
