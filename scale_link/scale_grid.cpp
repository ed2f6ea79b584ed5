/*
 * Keeps a 98 by 11 grid of ANSI text cells indexed from 1, so row 0 and column 0 are never used,
 * together with one parsed link target per row. The target is refreshed whenever the address
 * column is set through setCell or a scale list is loaded, and every later run reads it from
 * there. loadFrom and saveTo exchange rows with a machine list, keyed by row number. toggleFlag
 * and fillDownDepartment keep the two flag columns tied to the department and name columns. The
 * free functions turn a typed name into a file-cell name and decide what a file cell opens.
 */
#include "scale_grid.h"

#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/corvex_machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

using tmk::AnsiString;

ScaleGrid::ScaleGrid() = default;

AnsiString ScaleGrid::cell(int row, int col) const
{
    // An index outside 1..98 or 1..11 gives an empty cell, so rowIsEmpty and text can be called
    // with any index.
    if (row < 1 || row > RowCount || col < 1 || col > ColumnCount)
        return {};
    // The arrays are one longer than the counts, so the 1-based row and column index them
    // directly.
    return m_cells[row][col];
}

void ScaleGrid::setCell(int row, int col, const AnsiString &value)
{
    if (row < 1 || row > RowCount || col < 1 || col > ColumnCount)
        return;
    m_cells[row][col] = value;
    // Only the address column is parsed again; editing any other column leaves the row's target as
    // it was.
    if (col == Address)
        m_targets[row] = tmk::LinkTarget::fromAddressText(tmk::fromAnsi(value));
}

tmk::LinkTarget ScaleGrid::target(int row) const
{
    if (row < 1 || row > RowCount)
        return {};
    return m_targets[row];
}

bool ScaleGrid::rowIsEmpty(int row) const
{
    for (int c = 1; c <= ColumnCount; ++c)
        if (!cell(row, c).isEmpty())
            return false;
    return true;
}

void ScaleGrid::clear()
{
    for (auto &r : m_cells)
        for (auto &c : r)
            c.clear();
    // Targets are reset too, so target() gives a default LinkTarget for every row after a clear.
    m_targets.fill(tmk::LinkTarget());
}

QList<int> ScaleGrid::loadFrom(const tmk::TMachineList &list)
{
    QList<int> beyond;
    for (int i = 0; i < list.Count(); ++i) {
        const tmk::TCorvexMachine *m = list.GetMachine(i);
        // A non-numeric id reads as 0 and is reported below: id "12" lands in row 12, id "abc" is
        // returned in the list.
        const int row = tmk::rtl::strToIntDef(tmk::fromAnsi(m->id()), 0);
        // Nothing is cleared first, so grid rows that no machine in the list names keep what they
        // held.
        if (row < 1 || row > RowCount) {
            beyond << row;
            continue;
        }
        // The machine's texts are 0-based, so column c takes texts[c - 1].
        for (int c = 1; c <= ColumnCount; ++c)
            m_cells[row][c] = m->texts[c - 1];
        // The address as the link file's reading took it.
        m_targets[row] = m->target;
    }
    return beyond;
}

void ScaleGrid::saveTo(tmk::TMachineList &list) const
{
    for (int r = 1; r <= RowCount; ++r) {
        std::array<AnsiString, 11> cols;
        for (int c = 1; c <= ColumnCount; ++c)
            cols[c - 1] = m_cells[r][c];
        // Every row is handed over, empty ones included, keyed by its number as text (row 7
        // becomes "7").
        list.AddOrUpdate(AnsiString::number(r), cols);
    }
}

void ScaleGrid::toggleFlag(int row, int col)
{
    if (!isFlagColumn(col) || row < 1 || row > RowCount)
        return;
    // The department flag depends on the department column, and the scale flag on the name column.
    const int owner = col == DeptFlag ? Dept : Name;
    // A row without a department only loses its flag: nothing is copied down, so the scales
    // below keep their own selection.
    if (m_cells[row][owner].isEmpty()) {
        m_cells[row][col].clear();
        return;
    }
    // Any value other than "Y", such as "N", becomes "Y"; "Y" becomes empty.
    m_cells[row][col] = m_cells[row][col] == "Y" ? AnsiString() : AnsiString("Y");
    if (col == DeptFlag)
        fillDownDepartment(row);
}

void ScaleGrid::fillDownDepartment(int row)
{
    const AnsiString value = m_cells[row][DeptFlag];
    // The loop starts at the row itself. A department in row 3 flagged "Y", names in rows 3 to 5
    // and a department in row 6 give rows 3, 4 and 5 a scale flag of "Y"; the loop stops at row 6.
    for (int r = row; r <= RowCount; ++r) {
        if (r > row && !m_cells[r][Dept].isEmpty())
            break;
        if (!m_cells[r][Name].isEmpty())
            m_cells[r][ScaleFlag] = value;
    }
}

int ScaleGrid::lengthLimit(int col)
{
    switch (col) {
    case Dept:
    case Name:
        return 40;
    case Remark:
    case Address:
        return 256;
    default:
        // The flag and file columns return 0.
        return 0;
    }
}

QStringList ScaleGrid::fileFilter(int col)
{
    switch (col) {
    case LabelD0:
    case LabelD1:
        return {QStringLiteral("*.SCR")};
    case PluFile:
        return {QStringLiteral("*.PLU"), QStringLiteral("*.TXP"), QStringLiteral("*.TXT")};
    case UpdateFile:
        return {QStringLiteral("*.TXU"), QStringLiteral("*.txp"), QStringLiteral("*.TXT")};
    case KeyFile:
        return {QStringLiteral("*.Key"), QStringLiteral("*.HotKey")};
    default:
        return {QStringLiteral("*.*")};
    }
}

QString changeFileExt(const QString &name, const QString &ext)
{
    // Both separators count, so a dot inside a folder name is not taken as the extension.
    const int slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const int dot = name.lastIndexOf(u'.');
    // "dir.v1/label" with ".SCR" becomes "dir.v1/label.SCR", and "a.txt" becomes "a.SCR".
    return (dot > slash ? name.left(dot) : name) + ext;
}

std::optional<QString> prepareCellFile(int col, const QString &typed, const QString &workDir)
{
    QString name = typed;
    if (name.isEmpty())
        return std::nullopt;
    // The suffix is upper-cased, so "x.plu" keeps its name in the PLU column.
    const QString ext = QFileInfo(name).suffix().toUpper();
    switch (col) {
    case ScaleGrid::LabelD0:
    case ScaleGrid::LabelD1:
        name = changeFileExt(name, QStringLiteral(".SCR"));
        break;
    case ScaleGrid::PluFile:
        // "x.txt" in the PLU column becomes "x.TXP".
        if (ext != QLatin1String("PLU") && ext != QLatin1String("TXP"))
            name = changeFileExt(name, QStringLiteral(".TXP"));
        break;
    case ScaleGrid::UpdateFile:
        name = changeFileExt(name, QStringLiteral(".TXU"));
        break;
    case ScaleGrid::KeyFile:
        name = changeFileExt(name, QStringLiteral(".KEY"));
        break;
    default:
        return std::nullopt;
    }
    // Looked for in the work folder, where the cell's file is looked for later.
    if (tmk::files::existsNoCase(workDir, name))
        return name;
    const QFileInfo target(QDir(workDir).filePath(name));
    // A name is refused when it has no file name part, is longer than 255 bytes in the system's
    // encoding, lies in a folder that does not exist or names a folder.
    if (name.contains(QChar(0)) || target.fileName().isEmpty() || QFile::encodeName(target.fileName()).size() > 255
        || !target.dir().exists() || target.isDir())
        return std::nullopt;
    // The name is returned as typed and changed, not joined with the work folder.
    return name;
}

CellAction cellAction(const ScaleGrid &grid, int row, int col, bool perScaleMode, const QString &workDir)
{
    CellAction a;
    const QString name = grid.text(row, col);
    // An empty cell or a column that is not a file column returns kind None with empty fields.
    if (name.isEmpty() || !ScaleGrid::isFileColumn(col))
        return a;
    const QString trimmed = tmk::rtl::trim(name);
    a.file = tmk::files::findNoCase(workDir, trimmed);
    const QString upper = trimmed.toUpper();
    // Whether the file is a sheet is read from the trimmed name's extension, not from the file.
    const bool sheet = upper.endsWith(QLatin1String(".TXP")) || upper.endsWith(QLatin1String(".TXU"));
    // It stays empty when the found path does not exist, so the configuration value is blank.
    const QString existing = QFileInfo::exists(a.file) ? a.file : QString();
    switch (col) {
    case ScaleGrid::LabelD0:
    case ScaleGrid::LabelD1:
        a.kind = CellAction::LabelEditor;
        a.cfgSection = QStringLiteral("Application");
        a.cfgKey = QStringLiteral("LabelFileName");
        a.cfgValue = existing;
        // A name typed into the cell whose label is not made yet: the label editor starts a new
        // label of the cell's kind under that name, and its Save writes the file there.
        if (existing.isEmpty())
            a.arguments = {QDir(workDir).filePath(trimmed),
                           col == ScaleGrid::LabelD0 ? QStringLiteral("D0") : QStringLiteral("D1")};
        break;
    case ScaleGrid::UpdateFile:
        // An update file that is not a .TXP or .TXU sheet opens the import dialog; a sheet falls
        // through to the PLU manager.
        if (!sheet) {
            a.kind = CellAction::ImportDialog;
            break;
        }
        [[fallthrough]];
    case ScaleGrid::PluFile:
        a.kind = CellAction::PluManager;
        // In per-scale mode the PLU manager gets "D" or "U" and the row number instead of a
        // configuration key.
        if (perScaleMode) {
            a.arguments = {col == ScaleGrid::PluFile ? QStringLiteral("D") : QStringLiteral("U"), QString::number(row)};
        } else {
            a.cfgSection = QStringLiteral("Applition");
            a.cfgKey = QStringLiteral("FileName");
            a.cfgValue = existing;
        }
        break;
    case ScaleGrid::KeyFile:
        a.kind = CellAction::KeyEditor;
        break;
    default:
        break;
    }
    return a;
}

} // namespace tmk5824
