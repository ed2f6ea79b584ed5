#pragma once
// Departments with their GST rates and the package types travel to and from one scale in
// records of their own: departments 15 to a record (command 92 down, 93 up), GST rates 50 to a
// record and package types 14 codes of 5 characters (command 208 with a sub-code). The record
// builders and readers are pure; SideTableTransfer runs them over a ScaleLink with the scale
// number of the link dialog.
#include "plu_manager/department_list.h"
#include "plu_manager/scale_connection.h"

#include <QByteArray>
#include <QList>
#include <functional>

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

class SideTableTransfer {
public:
    explicit SideTableTransfer(ScaleLink &link) : m_link(link) {}

    // Sends the departments sorted by number, then (with GST, when a department has a rate)
    // their rates; block count of the rates = all departments / 50 rounded up.
    bool SendDepartments(const QList<Department> &departments, bool withGst);
    bool ReadDepartments(QList<Department> &departments, bool withGst);
    bool SendPackageTypes(const QByteArray &entries70);
    bool ReadPackageTypes(QByteArray &entries70);
    QString problem() const { return m_problem; }

private:
    ScaleLink &m_link;
    QString m_problem;
};

} // namespace itemdesk
