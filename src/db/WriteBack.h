#pragma once

#include "db/QueryRow.h"
#include "db/RowWriter.h"

#include <QByteArray>
#include <QHash>

namespace qp::db {

class Query;

// Writes the row a query posts or deletes back to its table, at once: an INSERT of the
// columns the program assigned (reading the auto-increment key back into the row), an
// UPDATE or DELETE that finds the row by the table's key (or, for a table without one, by
// every column it was read with). The statements' text comes from rowwriter.
class WriteBack {
public:
    enum class Kind { Insert, Modify, Delete };

    // An UPDATE used instead of the generated one; `:Column` is the row's value,
    // `:Old_Column` the value the row was read with.
    void setUpdateSql(const QString &sql) { m_updateSql = sql; }
    // The query's columns changed: the INSERTs worked out for the old ones go.
    void columnsChanged() { m_inserts.clear(); }
    void write(Query &query, Kind kind, QueryRow &row);

private:
    static ParamMap rowParams(const Query &query, const QString &sql, const QueryRow &row);
    // The INSERT of the assigned columns, kept for as long as the columns stay.
    const rowwriter::RowStatement &insertStatement(const Query &query, const QVector<bool> &assigned);
    void writeInsert(Query &query, QueryRow &row);

    QString m_updateSql;
    QHash<QByteArray, rowwriter::RowStatement> m_inserts; // by the assigned columns
};

} // namespace qp::db
