#pragma once
// Grouping and sums over a report's rows: without a group column the rows pass through as a
// flat table (read in steps, as the source reads them); with one, every distinct value of that
// column becomes a group row, always expanded, whose summed columns hold the group's sums and
// whose children are its rows. The footer holds the sums of all rows.
#include "scale_link/sales_queries.h"

#include <QAbstractItemModel>

namespace tmk5824 {

class ReportGroupingModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int GroupRowRole = Qt::UserRole + 10;   // true on a group row

    explicit ReportGroupingModel(QObject *parent = nullptr);
    void setSourceModel(SalesQueryModel *source);
    SalesQueryModel *sourceModel() const { return m_source; }

    // -1 for no grouping. Grouping reads every row of the source.
    void setGroupColumn(int column);
    int groupColumn() const { return m_groupColumn; }
    int groupCount() const { return int(m_groups.size()); }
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
    struct Group {
        QVariant value;
        QList<int> rows;
        QVariantList sums;   // per column, null where nothing is summed
    };
    void rebuild();
    QString sumText(int column, const QVariant &v) const;

    SalesQueryModel *m_source = nullptr;
    int m_groupColumn = -1;
    int m_captionColumn = 0;
    QList<Group> m_groups;
};

} // namespace tmk5824
