/*
 * Serves the PLU sheet to Qt views by reading each cell live from PluSheet, with model row r
 * standing for sheet row r + 1 and column 0 showing that number. Edits come in through setData,
 * which writes the sheet, raises its PLU count and emits modifiedChanged. Commands that change
 * many rows write the sheet directly and then call rowsChanged or sheetReset so the views repaint.
 */
#include "sheet_table_model.h"

namespace itemdesk {

SheetTableModel::SheetTableModel(PluSheet &sheet, QObject *parent) : QAbstractTableModel(parent), m_sheet(sheet)
{
    // Until setTitles is called, each title and each tip is just the column's number.
    for (int c = 0; c < SheetColumnCount; ++c)
        m_titles << QString::number(c);
    m_tips = m_titles;
}

void SheetTableModel::setTitles(const QStringList &titles, const QStringList &tips)
{
    m_titles = titles;
    m_tips = tips;
    // Both lists are padded to the column count with empty strings.
    while (m_titles.size() < SheetColumnCount)
        m_titles << QString();
    while (m_tips.size() < SheetColumnCount)
        m_tips << QString();
    emit headerDataChanged(Qt::Horizontal, 0, SheetColumnCount - 1);
}

int SheetTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : SheetRowCount; }
int SheetTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : SheetColumnCount; }

QVariant SheetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = sheetRow(index), col = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return col == 0 ? QVariant(QString::number(row)) : QVariant(m_sheet.cell(col, row));
    if (role == Qt::ToolTipRole && col > 0)
        return m_tips.value(col);
    return {};
}

QVariant SheetTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Vertical)
        return QString::number(section + 1);
    return m_titles.value(section);
}

bool SheetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() < 1)
        return false;
    const int row = sheetRow(index);
    const QString text = value.toString();
    // Text equal to what the cell already holds returns true without marking the sheet modified or
    // emitting anything, so an edit that changes nothing does not dirty the sheet.
    if (m_sheet.cell(index.column(), row) == text)
        return true;
    m_sheet.setCell(index.column(), row, text);
    // For example, typing into sheet row 150 while the count is 120 sets the count to 150.
    if (row > m_sheet.pluCount())
        m_sheet.setPluCount(row);
    m_sheet.setModified();
    emit dataChanged(index, index);
    emit modifiedChanged();
    return true;
}

Qt::ItemFlags SheetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

void SheetTableModel::rowsChanged(int first, int last)
{
    // The range is clipped to 1..SheetRowCount; an empty range emits nothing. For example, (0, 3)
    // repaints model rows 0..2.
    first = std::max(first, 1);
    last = std::min(last, SheetRowCount);
    if (first > last)
        return;
    emit dataChanged(index(first - 1, 0), index(last - 1, SheetColumnCount - 1));
    emit modifiedChanged();
}

void SheetTableModel::sheetReset()
{
    // An empty reset pair is enough, because data() always reads the sheet live.
    beginResetModel();
    endResetModel();
    emit modifiedChanged();
}

} // namespace itemdesk
