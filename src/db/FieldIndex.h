#pragma once

#include "db/Field.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QVector>

namespace qp::db {

// A query's columns by name, without case; the first column of a name is the one it stands
// for. Row loops ask for the same few names at every row, so every answer is remembered.
class FieldIndex {
public:
    // The columns changed: every answer may be wrong now.
    void clear();
    int find(const QVector<Column> &columns, const QString &name);
    int find(const QVector<Column> &columns, QLatin1StringView name);

private:
    int findByName(const QVector<Column> &columns, const QString &name);
    template <typename Name>
    int findByAddress(const QVector<Column> &columns, const void *address, const Name &name);

    QHash<QString, int> m_byName;
    // The program names fields with literals, and a literal's address is found without
    // hashing its text; a hit is still compared with the column's name, as an address can
    // be reused.
    QHash<const void *, int> m_byAddress;
};

} // namespace qp::db
