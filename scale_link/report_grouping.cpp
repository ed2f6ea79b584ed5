#include "report_grouping.h"

#include <QMap>

namespace tmk5824 {

namespace {
// internalId of a top-level index; a child's is its group's number + 1.
constexpr quintptr kTop = 0;
} // namespace

ReportGroupingModel::ReportGroupingModel(QObject *parent) : QAbstractItemModel(parent) {}

void ReportGroupingModel::setSourceModel(SalesQueryModel *source)
{
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_groupColumn = -1;
    m_groups.clear();
    if (m_source) {
        connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
            m_groups.clear();
            if (m_groupColumn >= 0)
                rebuild();
            endResetModel();
        });
        connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int last) {
            if (m_groupColumn < 0)
                beginInsertRows({}, first, last);
        });
        connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
            if (m_groupColumn < 0)
                endInsertRows();
        });
    }
    endResetModel();
}

void ReportGroupingModel::setGroupColumn(int column)
{
    beginResetModel();
    m_groupColumn = (m_source && column >= 0 && column < m_source->columnCount()) ? column : -1;
    m_groups.clear();
    if (m_groupColumn >= 0)
        rebuild();
    endResetModel();
}

void ReportGroupingModel::rebuild()
{
    // Reading the rest of the rows inserts them into the source; this model is being reset.
    const QSignalBlocker block(m_source);
    m_source->fetchAll();
    QMap<QString, int> byValue;   // groups in order of their value's text
    QList<Group> groups;
    const auto &cols = m_source->columns();
    for (int r = 0; r < m_source->rowCount(); ++r) {
        const QVariant v = m_source->data(m_source->index(r, m_groupColumn), SalesQueryModel::RawRole);
        const QString key = v.isNull() ? QString() : v.toString();
        auto it = byValue.find(key);
        if (it == byValue.end()) {
            Group g;
            g.value = v;
            for (qsizetype c = 0; c < cols.size(); ++c)
                g.sums << (cols[c].sum == ColumnSum::None ? QVariant() : QVariant(0.0));
            groups << g;
            it = byValue.insert(key, int(groups.size()) - 1);
        }
        Group &g = groups[*it];
        g.rows << r;
        for (qsizetype c = 0; c < cols.size(); ++c) {
            if (cols[c].sum == ColumnSum::None)
                continue;
            const QVariant x = m_source->data(m_source->index(r, int(c)), SalesQueryModel::RawRole);
            if (cols[c].sum == ColumnSum::Count)
                g.sums[c] = g.sums[c].toDouble() + (x.isNull() ? 0 : 1);
            else
                g.sums[c] = g.sums[c].toDouble() + x.toDouble();
        }
    }
    for (int i : byValue)
        m_groups << groups[i];
}

QString ReportGroupingModel::sumText(int column, const QVariant &v) const
{
    if (v.isNull() || !m_source)
        return QString();
    const ReportColumn &c = m_source->columns()[column];
    if (c.sum == ColumnSum::Count)
        return QString::number(qint64(v.toDouble()));
    const QString format = c.sumFormat.isEmpty() ? c.format : c.sumFormat;
    return formatReportValue(v.toDouble(), format);
}

QStringList ReportGroupingModel::footerTexts() const
{
    QStringList out;
    if (!m_source)
        return out;
    const QVariantList &f = m_source->footer();
    for (int c = 0; c < m_source->columnCount(); ++c)
        out << (c < f.size() ? sumText(c, f[c]) : QString());
    return out;
}

int ReportGroupingModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (m_groupColumn < 0)
        return index.row();
    if (index.internalId() == kTop)
        return -1;
    return m_groups[int(index.internalId() - 1)].rows[index.row()];
}

QModelIndex ReportGroupingModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kTop);
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ReportGroupingModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTop)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTop);
}

int ReportGroupingModel::rowCount(const QModelIndex &parent) const
{
    if (!m_source)
        return 0;
    if (m_groupColumn < 0)
        return parent.isValid() ? 0 : m_source->rowCount();
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.internalId() == kTop && parent.column() == 0)
        return int(m_groups[parent.row()].rows.size());
    return 0;
}

int ReportGroupingModel::columnCount(const QModelIndex &) const { return m_source ? m_source->columnCount() : 0; }

bool ReportGroupingModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

QVariant ReportGroupingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const int src = sourceRow(index);
    if (src >= 0) {
        if (role == GroupRowRole)
            return false;
        return m_source->data(m_source->index(src, index.column()), role);
    }
    const Group &g = m_groups[index.row()];
    const int c = index.column();
    switch (role) {
    case GroupRowRole:
        return true;
    case Qt::DisplayRole:
        if (c == m_captionColumn) {
            const ReportColumn &gc = m_source->columns()[m_groupColumn];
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
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool ReportGroupingModel::canFetchMore(const QModelIndex &parent) const
{
    return m_source && m_groupColumn < 0 && !parent.isValid() && m_source->canFetchMore();
}

void ReportGroupingModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        m_source->fetchMore();
}

} // namespace tmk5824
