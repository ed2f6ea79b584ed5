#pragma once
// Grouping and sums over a report's rows: without group columns the rows pass through as a
// flat table (read in steps, as the source reads them); with them, every distinct value of the
// first group column becomes a group row, every distinct value of the second column within it
// a nested group row, and so on; groups are always expanded, their summed columns hold the
// group's sums, and the rows are the children of the innermost groups. The footer holds the
// sums of all rows. Every row, group rows included, knows its number in the expanded grid (the
// row indicator's number).
#include "scale_link/sales_queries.h"

#include <QAbstractItemModel>

namespace tmk5824 {

class ReportGroupingModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int GroupRowRole = Qt::UserRole + 10;   // true on a group row
    static constexpr int RowNumberRole = Qt::UserRole + 11;  // 1-based position in the expanded grid
    static constexpr int GroupLevelRole = Qt::UserRole + 12; // 1 for an outer group row, 2 nested ...; 0 a row

    explicit ReportGroupingModel(QObject *parent = nullptr);
    void setSourceModel(SalesQueryModel *source);
    SalesQueryModel *sourceModel() const { return m_source; }

    // The columns that group the rows, outermost first; none for a flat table. Grouping reads
    // every row of the source. Columns outside the source and repeated ones are left out.
    void setGroupColumns(const QList<int> &columns);
    QList<int> groupColumns() const { return m_groupColumns; }
    // One group column, or -1 for none.
    void setGroupColumn(int column) { setGroupColumns(column < 0 ? QList<int>() : QList<int>{column}); }
    int groupColumn() const { return m_groupColumns.isEmpty() ? -1 : m_groupColumns.first(); }
    // The outermost groups.
    int groupCount() const { return m_nodes.isEmpty() ? 0 : int(m_nodes[0].children.size()); }
    // The column whose cell of a group row names the group (the first one the view shows).
    void setCaptionColumn(int column) { m_captionColumn = column; }

    // The footer texts of all rows, formatted (empty where nothing is summed).
    QStringList footerTexts() const;
    // The source row of an index, or -1 for a group row.
    int sourceRow(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // Node 0 is the root; a group node of level n (1..) holds the nodes of level n + 1, or, at
    // the innermost level, the source rows. An index's internal id is its parent node.
    struct Node {
        int parent = -1;
        int level = 0;
        int row = 0;          // its row under its parent
        int number = 0;       // its 1-based position in the expanded grid
        QVariant value;
        QList<int> children;  // nodes
        QList<int> rows;      // source rows (innermost groups)
        QVariantList sums;    // per column, null where nothing is summed
    };
    void rebuild();
    QString sumText(int column, const QVariant &v) const;
    bool grouped() const { return !m_groupColumns.isEmpty(); }
    int innermost() const { return int(m_groupColumns.size()); }
    // The node of a group row, or -1 for a source row.
    int nodeOf(const QModelIndex &index) const;

    SalesQueryModel *m_source = nullptr;
    QList<int> m_groupColumns;
    int m_captionColumn = 0;
    QList<Node> m_nodes;
};

} // namespace tmk5824
