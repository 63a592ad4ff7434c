#pragma once

#include "db/QueryRow.h"
#include "db/RowWriter.h"

#include <QByteArray>
#include <QHash>
#include <functional>
#include <vector>

namespace qp::db {

class DbError;
class Query;

enum class UpdateKind { Insert, Modify, Delete };
enum class UpdateAction { Fail, Skip, Abort };
using UpdateErrorHandler = std::function<UpdateAction(Query &, const DbError &, UpdateKind)>;

// Writes the rows a query posts and deletes: at once, or in cached-updates mode kept in
// order until apply, where a refused row can be skipped by the update-error handler.
// Consecutive kept inserts of the same columns go to the server as one multi-row INSERT; a
// refused batch is written again row by row, so that the handler still sees the row that
// was refused.
class CachedUpdates {
public:
    // Statements used instead of the generated ones; `:Column` is the row's value,
    // `:Old_Column` the value the row was read with.
    void setUpdateSql(const QString &sql) { m_updateSql = sql; }
    void setDeleteSql(const QString &sql) { m_deleteSql = sql; }
    // The query's columns changed: the INSERTs worked out for the old ones go.
    void columnsChanged() { m_inserts.clear(); }
    // Writes one row now, whatever the mode.
    void write(Query &query, UpdateKind kind, QueryRow &row);

    bool enabled() const { return m_enabled; }
    // Switching the mode forgets what was kept.
    void setEnabled(bool on);
    int count() const { return static_cast<int>(m_pending.size()); }
    void clear() { m_pending.clear(); }
    void setOnError(UpdateErrorHandler handler) { m_onError = std::move(handler); }

    void inserted(const QueryRowPtr &row);
    // A row posted again takes the place of its earlier version among the kept updates.
    void modified(const QueryRowPtr &old, const QueryRowPtr &row);
    // A kept insert just goes: the server never saw the row.
    void deleted(const QueryRowPtr &row);
    // Forgets what was kept and takes the kept inserts out of the query's rows.
    void cancel(std::vector<QueryRowPtr> &rows);

    // Writes what was kept, in order. What is not written (a failure, an abort) stays kept,
    // from the row that was not written on.
    void apply(Query &query);

private:
    struct Pending {
        UpdateKind kind;
        QueryRowPtr row;
    };

    static ParamMap rowParams(const Query &query, const QString &sql, const QueryRow &row);
    // The INSERT of `rows` rows of the assigned columns, kept for as long as the columns stay.
    const rowwriter::RowStatement &insertStatement(const Query &query, const QVector<bool> &assigned, int rows, bool returning);
    void writeInsert(Query &query, QueryRow &row);
    UpdateAction answer(Query &query, const DbError &e, UpdateKind kind) const;
    size_t insertBatchEnd(Query &query, const std::vector<Pending> &work, size_t from);
    void writeInsertBatch(Query &query, std::vector<Pending> &work, size_t from, size_t to);

    QString m_updateSql, m_deleteSql;
    QHash<QByteArray, rowwriter::RowStatement> m_inserts; // by returning, rows and columns
    bool m_enabled = false;
    std::vector<Pending> m_pending;
    UpdateErrorHandler m_onError;
};

} // namespace qp::db
