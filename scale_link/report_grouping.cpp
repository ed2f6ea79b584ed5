/*
 * Shows a SalesQueryModel either as a flat table that passes rows through, or as a tree of group
 * rows built by rebuild(). Every node lives in the flat list m_nodes, and an index's internal id
 * is the number of its parent node. nodeOf() and sourceRow() use that id to tell a group row from
 * a source row, and all other methods depend on them. Setting the source or the group columns
 * resets the model and rebuilds the tree, and so does a reset of the source. Source row insertions
 * are forwarded only while the table is flat, because grouping has already read every source row.
 */
#include "report_grouping.h"

#include <QMap>
#include <functional>

namespace tmk5824 {

ReportGroupingModel::ReportGroupingModel(QObject *parent) : QAbstractItemModel(parent) {}

void ReportGroupingModel::setSourceModel(SalesQueryModel *source)
{
    beginResetModel();
    // Disconnecting the old source keeps its resets and inserts from reaching this model after the
    // switch; the group columns are cleared because they index into the old source's columns.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_groupColumns.clear();
    m_nodes.clear();
    if (m_source) {
        connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
            m_nodes.clear();
            if (grouped())
                rebuild();
            endResetModel();
        });
        // While grouped, inserted source rows leave the tree as it is; only a reset of the source
        // rebuilds it, so begin and end must both be skipped to stay paired.
        connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int last) {
            if (!grouped())
                beginInsertRows({}, first, last);
        });
        connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
            if (!grouped())
                endInsertRows();
        });
    }
    endResetModel();
}

void ReportGroupingModel::setGroupColumns(const QList<int> &columns)
{
    beginResetModel();
    m_groupColumns.clear();
    // Without a source, every column is dropped, so the model stays flat.
    for (int c : columns)
        if (m_source && c >= 0 && c < m_source->columnCount() && !m_groupColumns.contains(c))
            m_groupColumns << c;
    m_nodes.clear();
    if (grouped())
        rebuild();
    endResetModel();
}

// Works in one pass over all source rows: for each row it walks down the group levels, finding or
// creating the child keyed by that level's value text, then files the row under the innermost node
// and adds its cells to the sums of every node on its path, including the root.
void ReportGroupingModel::rebuild()
{
    // Reading the rest of the rows inserts them into the source; this model is being reset.
    const QSignalBlocker block(m_source);
    m_source->fetchAll();
    const auto &cols = m_source->columns();
    QVariantList zero;
    for (qsizetype c = 0; c < cols.size(); ++c)
        zero << (cols[c].sum == ColumnSum::None ? QVariant() : QVariant(0.0));
    m_nodes.clear();
    m_nodes << Node();
    m_nodes[0].sums = zero;
    // Per node, its children by their value's text, so that groups come in the order of it.
    QList<QMap<QString, int>> byValue{QMap<QString, int>()};
    for (int r = 0; r < m_source->rowCount(); ++r) {
        int node = 0;
        QList<int> path{0};
        for (int level = 1; level <= innermost(); ++level) {
            const QVariant v = m_source->data(m_source->index(r, m_groupColumns[level - 1]), SalesQueryModel::RawRole);
            // A null value and an empty text share one key, so they fall into one group, whose
            // value is the first one seen.
            const QString key = v.isNull() ? QString() : v.toString();
            auto it = byValue[node].find(key);
            if (it == byValue[node].end()) {
                Node n;
                n.parent = node;
                n.level = level;
                n.value = v;
                n.sums = zero;
                m_nodes << n;
                byValue << QMap<QString, int>();
                it = byValue[node].insert(key, int(m_nodes.size()) - 1);
            }
            node = *it;
            path << node;
        }
        m_nodes[node].rows << r;
        for (qsizetype c = 0; c < cols.size(); ++c) {
            if (cols[c].sum == ColumnSum::None)
                continue;
            const QVariant x = m_source->data(m_source->index(r, int(c)), SalesQueryModel::RawRole);
            const double add = cols[c].sum == ColumnSum::Count ? (x.isNull() ? 0 : 1) : x.toDouble();
            for (int n : path)
                m_nodes[n].sums[c] = m_nodes[n].sums[c].toDouble() + add;
        }
    }
    // Children in the order of their values; each row's number in the expanded grid.
    for (int n = 0; n < m_nodes.size(); ++n)
        for (int child : byValue[n])
            m_nodes[n].children << child;
    int number = 0;
    // Numbers depth-first: a group takes the next number, then its child groups, then its source
    // rows. For group A with 2 rows and group B with 1 row: A=1, its rows 2 and 3, B=4, its row 5.
    const std::function<void(int)> numberFrom = [&](int n) {
        if (n > 0)
            m_nodes[n].number = ++number;
        for (int i = 0; i < m_nodes[n].children.size(); ++i) {
            // The stored row lets parent() rebuild a group's index without searching.
            m_nodes[m_nodes[n].children[i]].row = i;
            numberFrom(m_nodes[n].children[i]);
        }
        number += int(m_nodes[n].rows.size());
    };
    numberFrom(0);
}

QString ReportGroupingModel::sumText(int column, const QVariant &v) const
{
    if (v.isNull() || !m_source)
        return QString();
    const ReportColumn &c = m_source->columns()[column];
    if (c.sum == ColumnSum::Count)
        return QString::number(qint64(v.toDouble()));
    // A sum without a format of its own is shown in the grid's default format, not the column's.
    return formatReportValue(v.toDouble(), c.sumFormat);
}

QStringList ReportGroupingModel::footerTexts() const
{
    QStringList out;
    if (!m_source)
        return out;
    // The source's footer may hold fewer cells than there are columns; the cells past its end stay
    // empty.
    const QVariantList &f = m_source->footer();
    for (int c = 0; c < m_source->columnCount(); ++c)
        out << (c < f.size() ? sumText(c, f[c]) : QString());
    return out;
}

int ReportGroupingModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || !grouped())
        return -1;
    const Node &parent = m_nodes[int(index.internalId())];
    // Under a parent above the innermost level, each row is a child group; under an innermost
    // group, each row is a source row, hence -1.
    return parent.level < innermost() ? parent.children[index.row()] : -1;
}

int ReportGroupingModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (!grouped())
        return index.row();
    const Node &parent = m_nodes[int(index.internalId())];
    // Group rows give -1 here, which data() uses to pick its branch.
    return parent.level == innermost() ? parent.rows[index.row()] : -1;
}

QModelIndex ReportGroupingModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    // In a flat table, hasIndex() has already refused every valid parent, because rowCount() gives
    // 0 under it.
    return createIndex(row, column, quintptr(nodeOf(parent)));
}

QModelIndex ReportGroupingModel::parent(const QModelIndex &child) const
{
    // Internal id 0 means the parent is the root, so a top-level row has no parent index.
    if (!child.isValid() || !grouped() || child.internalId() == 0)
        return {};
    const Node &n = m_nodes[int(child.internalId())];
    return createIndex(n.row, 0, quintptr(n.parent));
}

int ReportGroupingModel::rowCount(const QModelIndex &parent) const
{
    if (!m_source)
        return 0;
    if (!grouped())
        return parent.isValid() ? 0 : m_source->rowCount();
    if (m_nodes.isEmpty())
        return 0;
    if (!parent.isValid())
        return int(m_nodes[0].level < innermost() ? m_nodes[0].children.size() : m_nodes[0].rows.size());
    // Only column 0 carries children, so the tree hangs from the first column alone.
    if (parent.column() != 0)
        return 0;
    const int n = nodeOf(parent);
    if (n < 0)
        return 0;
    return int(m_nodes[n].level < innermost() ? m_nodes[n].children.size() : m_nodes[n].rows.size());
}

int ReportGroupingModel::columnCount(const QModelIndex &) const { return m_source ? m_source->columnCount() : 0; }

bool ReportGroupingModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

QVariant ReportGroupingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const int src = sourceRow(index);
    if (src >= 0) {
        // Source rows answer the three roles of this model here; every other role goes to the
        // source cell.
        if (role == GroupRowRole)
            return false;
        if (role == GroupLevelRole)
            return 0;
        if (role == RowNumberRole) {
            if (!grouped())
                return index.row() + 1;
            const Node &parent = m_nodes[int(index.internalId())];
            // The row number is the innermost group's number plus the row's offset: with A
            // numbered 1, its second row (row 1) gets 1 + 1 + 1 = 3.
            return parent.number + index.row() + 1;
        }
        return m_source->data(m_source->index(src, index.column()), role);
    }
    const Node &g = m_nodes[nodeOf(index)];
    const int c = index.column();
    switch (role) {
    case GroupRowRole:
        return true;
    case GroupLevelRole:
        return g.level;
    case RowNumberRole:
        return g.number;
    case Qt::DisplayRole:
        if (c == m_captionColumn) {
            const ReportColumn &gc = m_source->columns()[m_groupColumns[g.level - 1]];
            // The caption reads "<group column caption> : <formatted value>", using the group
            // column's own format.
            return QStringLiteral("%1 : %2").arg(gc.caption, formatReportValue(g.value, gc.format));
        }
        return sumText(c, g.sums[c]);
    case SalesQueryModel::RawRole:
        return c == m_captionColumn ? g.value : g.sums[c];
    default:
        return {};
    }
}

QVariant ReportGroupingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source ? m_source->headerData(section, orientation, role) : QVariant();
}

bool ReportGroupingModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (!m_source || !m_source->setHeaderData(section, orientation, value, role))
        return false;
    // headerDataChanged is emitted only when the source accepted the change.
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool ReportGroupingModel::canFetchMore(const QModelIndex &parent) const
{
    // Grouped mode has already fetched everything in rebuild(), so fetching in steps is offered
    // only for the flat table's top level.
    return m_source && !grouped() && !parent.isValid() && m_source->canFetchMore();
}

void ReportGroupingModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_source->fetchMore();
}

} // namespace tmk5824
