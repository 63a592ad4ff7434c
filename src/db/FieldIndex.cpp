/*
 * Maps a column name, without regard to case, to its position in a query's column list. The index
 * is built from the columns at the first search, and it answers from that build until cleared,
 * whatever list is passed later.
 */
#include "db/FieldIndex.h"

#include <algorithm>

namespace qp::db {

void FieldIndex::build(const QVector<Column> &columns)
{
    m_sorted.clear();
    m_sorted.reserve(static_cast<size_t>(columns.size()));
    for (int i = 0; i < columns.size(); ++i) {
        m_sorted.push_back({columns[i].name, i});
    }
    // The sort is stable, so equal names stay in column order and the lowest position survives:
    // "Id" at 0 and "ID" at 3 leave only 0.
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const Entry &a, const Entry &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    // Of the columns of one name only the first stays.
    const auto last = std::unique(m_sorted.begin(), m_sorted.end(), [](const Entry &a, const Entry &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) == 0;
    });
    m_sorted.erase(last, m_sorted.end());
}

template <typename Name>
int FieldIndex::search(const QVector<Column> &columns, const Name &name)
{
    if (m_sorted.empty() && !columns.isEmpty()) {
        build(columns);
    }
    const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), name,
                                     [](const Entry &e, const Name &n) { return e.name.compare(n, Qt::CaseInsensitive) < 0; });
    return it != m_sorted.end() && it->name.compare(name, Qt::CaseInsensitive) == 0 ? it->position : -1;
}

int FieldIndex::find(const QVector<Column> &columns, QStringView name) { return search(columns, name); }

int FieldIndex::find(const QVector<Column> &columns, QLatin1StringView name) { return search(columns, name); }

} // namespace qp::db
