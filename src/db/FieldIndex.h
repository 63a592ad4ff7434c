#pragma once

#include "db/Field.h"

#include <QLatin1StringView>
#include <QString>
#include <QVector>
#include <vector>

namespace qp::db {

// A query's columns by name, without case, looked up once per statement: the names are
// sorted with their positions when a statement's columns are first asked for, and every
// lookup until the columns change is a binary search over them, with no text made for it.
// The first column of a name is the one it stands for.
class FieldIndex {
public:
    // The columns changed: the positions are worked out again at the next lookup.
    void clear() { m_sorted.clear(); }
    int find(const QVector<Column> &columns, QStringView name);
    int find(const QVector<Column> &columns, QLatin1StringView name);

private:
    struct Entry {
        QString name;
        int position;
    };
    void build(const QVector<Column> &columns);
    template <typename Name>
    int search(const QVector<Column> &columns, const Name &name);

    std::vector<Entry> m_sorted;
};

} // namespace qp::db
