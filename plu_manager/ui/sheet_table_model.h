#pragma once
// The Qt model of the PLU sheet: 20000 rows by 25 columns read straight from the sheet value
// (no item per cell). Column 0 shows the row number; the titles come from the language file.
// Writing a cell through the model marks the sheet modified and raises the PLU count to
// the row typed into; commands that change many rows call the sheet and then rowsChanged().
#include "plu_manager/sheet_value.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace itemdesk {

class SheetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SheetTableModel(PluSheet &sheet, QObject *parent = nullptr);

    PluSheet &sheet() { return m_sheet; }
    // Column titles 0..24 and tips 1..24.
    void setTitles(const QStringList &titles, const QStringList &tips);
    QString title(int col) const { return m_titles.value(col); }
    QString tip(int col) const { return m_tips.value(col); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Model rows are sheet rows - 1. The views repaint rows first..last (sheet rows).
    void rowsChanged(int first, int last);
    void sheetReset();
    static int sheetRow(const QModelIndex &i) { return i.row() + 1; }

signals:
    void modifiedChanged();

private:
    PluSheet &m_sheet;
    QStringList m_titles;
    QStringList m_tips;
};

} // namespace itemdesk
