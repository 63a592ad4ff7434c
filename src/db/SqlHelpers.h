#pragma once

#include "db/Connection.h"
#include "db/Query.h"

// Ad-hoc SQL. Outside values always travel as bound parameters (`:Name` in the text).
namespace qp::db {

// Binds a list of values to the macro `&Name` of a query as the parameters :Name_0,
// :Name_1, ... The list is padded with its first value to a power of two, so that a
// handful of statement texts serve lists of every length and each is prepared once per
// connection. An empty list binds one NULL, which matches nothing.
void BindList(Query &query, const QString &name, const QVariantList &values);

// Values one list macro takes at most: longer lists go a statement per slice, so that no
// statement's text or parameters grow with the work in hand.
constexpr qsizetype kValuesPerList = 256;

// The work once per slice of at most kValuesPerList values, in order.
template <typename List, typename Work>
void ForEachSlice(const List &values, Work &&work)
{
    for (qsizetype i = 0; i < values.size(); i += kValuesPerList) {
        work(values.mid(i, kValuesPerList));
    }
}

// The result column of the first row of `table` whose key column equals the value
// (bound as text); -1 when the value is empty or no row matches. Column and table
// names are the caller's constants.
qint64 Busca_Campo(Connection &connection, const QString &value, const QString &keyColumn, const QString &resultColumn,
                   const QString &table);

} // namespace qp::db
