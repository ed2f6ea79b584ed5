#pragma once
// The scale grid of the main window without its widget: rows 1..98 of the link file's scales,
// columns 1..11, the editing rules of the flag and file columns, and the exchange with the
// scale list of the link file. Cells stay ANSI bytes, so a cell the user did not edit is saved
// with the bytes it was loaded with.
#include "core/base/ansi_codec.h"
#include "core/link_target.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tmk {
class TMachineList;
}

namespace tmk5824 {

class ScaleGrid {
public:
    static constexpr int RowCount = 98;
    static constexpr int ColumnCount = 11;
    enum Column {
        DeptFlag = 1, Dept, ScaleFlag, Name, Remark, Address, LabelD0, LabelD1, PluFile, UpdateFile, KeyFile
    };

    ScaleGrid();

    tmk::AnsiString cell(int row, int col) const;
    void setCell(int row, int col, const tmk::AnsiString &value);
    QString text(int row, int col) const { return tmk::fromAnsi(cell(row, col)); }
    void setText(int row, int col, const QString &t) { setCell(row, col, tmk::toAnsi(t)); }
    // The scale a row's address names, read when the link file was loaded or the cell was set:
    // every run takes it as it stands (an unusable one is skipped with LinkTarget::refusal()).
    tmk::LinkTarget target(int row) const;
    bool rowIsEmpty(int row) const;
    void clear();

    // Places every scale of the list in the row of its id (its line in the file). Returns the
    // 1-based line numbers of the scales that do not fit the 98 rows.
    QList<int> loadFrom(const tmk::TMachineList &list);
    // Hands rows 1..98 to the list (add or update by row number).
    void saveTo(tmk::TMachineList &list) const;

    // The space bar on a flag cell (columns 1 and 3): toggles "Y" when the row has a department
    // (column 1) or a name (column 3), else clears the cell. Column 1 also fills its value down.
    void toggleFlag(int row, int col);
    // Column 3 of every named row from `row` down to the row before the next department gets
    // column 1 of `row`.
    void fillDownDepartment(int row);

    // Characters a typed cell can hold; 0 for the cells that are not typed.
    static int lengthLimit(int col);
    static bool isFlagColumn(int col) { return col == DeptFlag || col == ScaleFlag; }
    static bool isFileColumn(int col) { return col >= LabelD0 && col <= KeyFile; }
    // File name patterns the file list shows for a selected column.
    static QStringList fileFilter(int col);

private:
    std::array<std::array<tmk::AnsiString, ColumnCount + 1>, RowCount + 1> m_cells;
    std::array<tmk::LinkTarget, RowCount + 1> m_targets;
};

// The name a file cell takes for a typed name: columns 7 and 8 get ".SCR", column 9 ".TXP"
// unless it is ".PLU" or ".TXP", column 10 ".TXU", column 11 ".KEY". No file is created: an
// empty sheet made here would empty the scales it is sent to. nullopt when the name is empty or
// names no file that could be in the work folder (a folder that is not there, a NUL, a name too
// long for the system).
std::optional<QString> prepareCellFile(int col, const QString &name, const QString &workDir);

// Replaces the extension of the file name (the part after its last dot) or appends one.
QString changeFileExt(const QString &name, const QString &ext);

// What a space bar or double click on a non-empty file cell starts.
struct CellAction {
    enum Kind { None, PluManager, LabelEditor, ImportDialog, KeyEditor } kind = None;
    QStringList arguments;       // program arguments (PLU manager in the per-scale file mode; label
                                 // editor on a label not made yet: its file and kind)
    QString cfgSection, cfgKey;  // SYSTEM.CFG key written before the start (empty: none)
    QString cfgValue;
    QString file;                // the cell's file in the work folder
};
CellAction cellAction(const ScaleGrid &grid, int row, int col, bool perScaleMode, const QString &workDir);

} // namespace tmk5824
