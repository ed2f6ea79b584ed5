#pragma once
// The scale grid widget of the main window: the model over ScaleGrid and the view with the
// grid's keys and mouse (flag toggles, typing replaces a cell, length limits with a beep,
// Enter and the arrows while editing, file cells that start programs).
#include "scale_link/scale_grid.h"

#include <QAbstractTableModel>
#include <functional>
#include <QTableView>

namespace tmk5824 {

// Rows 0..97 and columns 0..10 of the model are grid rows 1..98 and columns 1..11.
class ScaleGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ScaleGridModel(ScaleGrid &grid, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Titles of columns 0..11 ("sCorvexFieldTitle0..11"); column 0 is the row-number column.
    void setTitles(const QStringList &titles);
    ScaleGrid &grid() { return m_grid; }
    // The grid changed underneath (load, clear, toggles).
    void refresh();
    // Whether the title of a section fits its column as the view shows it now: a title that
    // fits is centred, one that does not is left-aligned (its start stays readable).
    void setTitleFits(std::function<bool(int section)> fits) { m_titleFits = std::move(fits); }

private:
    ScaleGrid &m_grid;
    QStringList m_titles;
    std::function<bool(int section)> m_titleFits;
};

class ScaleGridView : public QTableView {
    Q_OBJECT
public:
    explicit ScaleGridView(ScaleGridModel *model, QWidget *parent = nullptr);

    ScaleGridModel *gridModel() const { return m_model; }
    // Current grid row 1..98 and column 1..11 (0 when none).
    int currentGridRow() const;
    int currentGridColumn() const;
    void setCurrentCell(int row, int col);
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Puts the text of the cell being edited into the grid and ends the editing.
    void commitEditing();

    // Used by the cell editor.
    void moveAfterEnter();
    void moveVertically(int delta);

signals:
    // The space bar or a double click on a file cell (columns 7..11): `empty` when it holds no name.
    void fileCellActivated(int row, int col, bool empty);
    // Another printable key on a file cell: the start of a name typed for it.
    void fileNameTyped(int row, int col, const QString &typed);
    // Another cell became the current one.
    void cellSelected(int row, int col);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void activate(int row, int col);

    ScaleGridModel *m_model;
};

} // namespace tmk5824
