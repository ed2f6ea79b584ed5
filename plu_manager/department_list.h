#pragma once
// The department list of the PLU manager (DB/DeptSet.db, one list for all sheets; the sales
// upload of TMK5824 reads the same file): at most 60 departments with a number, a name, the two
// print flags and the two GST rates. The list form edits a copy and saves it whole; reading a
// hand-edited file keeps what is sound and says what was left out.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tmk {
struct MemTable;
}

namespace itemdesk {

struct Department {
    int id = 0;                // 1..99
    QString name;              // at most 14 characters
    bool printId = true;
    bool printName = false;
    double cgst = 0;           // percent, 0..99.99
    double sgst = 0;
};

class DepartmentList {
public:
    static constexpr int MaxDepartments = 60;
    static constexpr int MaxNameLength = 14;
    static constexpr int MinId = 1;
    static constexpr int MaxId = 99;

    QList<Department> rows;

    // Reads the file. A missing file gives an empty list and no problem. A file that is not a
    // department list, departments numbered outside 1..99 and rows past the 60th are each named
    // in `problems` (the sound rows are kept); nothing is written back.
    void load(const QString &file, QStringList &problems);
    // Writes the whole list (in list order) in place of the file; false with the reason.
    bool save(const QString &file, QString *error = nullptr) const;

    // Departments 1..10 with empty names, Dept ID printed, no rates.
    void addDefaults();
    // Appends a department numbered one above the largest (1 for an empty list); false when the
    // list already holds 60.
    bool add();
    void remove(int index);
    // The first number, in list order, that another row also has.
    std::optional<int> firstDuplicate() const;
    // The list sorted by number, as the scale is sent it; the list itself keeps its order.
    QList<Department> byNumber() const;

    tmk::MemTable toTable() const;
    static QString cutName(const QString &name) { return name.left(MaxNameLength); }
};

} // namespace itemdesk
