#pragma once

#include "db/Field.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The text of the statements that write one row of a query back to its table. Nothing here
// talks to a server: the key columns come from the caller, so that what a post or a delete
// sends can be read, and tested, on its own.
namespace qp::db::rowwriter {

// The table a query writes, among the query's columns.
struct Target {
    QString query; // the query's name, which error messages begin with
    QVector<Column> columns;
    QString table; // the table's own name
};

// The table of the first of the query's columns that has one; throws DbError when none has.
Target TargetOf(const QString &query, const QVector<Column> &columns);
// The database the server named for the table, empty when it named none.
QString DatabaseOf(const Target &target);
// Whether the program assigned any of the table's columns: an UPDATE without one writes nothing.
bool AssignsAny(const Target &target, const QVector<bool> &assigned);

struct RowStatement {
    QString sql;         // "?" placeholders: first those of `values`, then those of `keys`
    QVector<int> values; // columns bound from the row as it is now
    QVector<int> keys;   // columns bound from the row as it was read: how it is found again
    // A table without a key: its row is found by every column the query read, and this SELECT
    // (bound to `keys`) must find exactly one row before the statement may run.
    QString probe;
    int autoIncrement = -1; // the table's auto-increment column among the query's
};

// An INSERT of `rows` rows with the assigned columns, in the order of the query's columns;
// with `returning`, the rows' auto-increment keys are handed back.
RowStatement Insert(const Target &target, const QVector<bool> &assigned, int rows = 1, bool returning = false);
// `keyColumns` are the table's key as the server declares it: empty for a table without one.
// Throws DbError when a key column is not among the query's.
RowStatement Update(const Target &target, const QVector<bool> &assigned, const QStringList &keyColumns);
RowStatement Delete(const Target &target, const QStringList &keyColumns);

} // namespace qp::db::rowwriter
