/*
 * Collects the row changes of a query and writes them in list order when apply runs. modified and
 * deleted match rows by pointer and fold repeated changes to a row into one entry. apply takes the
 * whole list, joins neighbouring inserts into one statement where it can, and passes the other
 * entries to write, which runs custom SQL or a statement built by rowwriter. When the server
 * reports an error, the handler decides whether the entry is skipped or the work stops with the
 * remaining entries put back.
 */
#include "db/CachedUpdates.h"

#include "db/DbError.h"
#include "db/Query.h"

#include <algorithm>

namespace qp::db {
namespace {

// Rows per multi-row INSERT (and never more placeholders than a prepared statement can hold).
constexpr size_t kMaxBatchRows = 100;
constexpr size_t kMaxPlaceholders = 65535;

} // namespace

// A parameter named after a field takes this row's current value, and with the prefix Old_ its
// original one: Old_Code loses four characters and reads field Code from row.original. Names that
// match no field are left to the query's own parameters.
ParamMap CachedUpdates::rowParams(const Query &query, const QString &sql, const QueryRow &row)
{
    ParamMap params = query.m_params;
    const sqltext::Prepared p = sqltext::ToPositional(sql);
    for (const QString &name : p.paramNames) {
        const bool old = name.startsWith(QLatin1String("Old_"), Qt::CaseInsensitive);
        const int index = query.fieldIndex(old ? name.mid(4) : name);
        if (index >= 0) {
            params.insert(name.toLower(), old ? row.original[index] : row.values[index]);
        }
    }
    return params;
}

const rowwriter::RowStatement &CachedUpdates::insertStatement(const Query &query, const QVector<bool> &assigned, int rows, bool returning)
{
    // Statements are cached by kind, row count and assigned columns: "R3:101" is a three-row
    // insert that returns keys, with the first and third columns assigned.
    QByteArray key;
    key.reserve(assigned.size() + 16);
    key.append(returning ? 'R' : 'I').append(QByteArray::number(rows)).append(':');
    for (const bool a : assigned) {
        key.append(a ? '1' : '0');
    }
    auto it = m_inserts.constFind(key);
    if (it != m_inserts.constEnd()) {
        return it.value();
    }
    return m_inserts.insert(key, rowwriter::Insert(rowwriter::TargetOf(query.m_name, query.m_columns), assigned, rows, returning)).value();
}

void CachedUpdates::writeInsert(Query &query, QueryRow &row)
{
    const rowwriter::RowStatement &s = insertStatement(query, row.assigned, 1, false);
    QVector<QVariant> values;
    values.reserve(s.values.size());
    for (int i : s.values) {
        values << row.values[i];
    }
    const ResultSet rs = query.m_connection->executePositional(s.sql, values);
    query.m_rowsAffected = rs.affectedRows;
    // Only a row still waiting for its key takes the generated one; a key the row already has is
    // not overwritten.
    if (s.autoIncrement >= 0 && rs.insertId != 0 && row.waitsForKey(s.autoIncrement)) {
        row.values[s.autoIncrement] = QVariant(static_cast<qlonglong>(rs.insertId));
    }
}

void CachedUpdates::write(Query &query, UpdateKind kind, QueryRow &row)
{
    if (kind == UpdateKind::Insert) {
        writeInsert(query, row);
        return;
    }
    const QString &custom = kind == UpdateKind::Modify ? m_updateSql : m_deleteSql;
    // Custom SQL replaces the generated statement together with its key lookup and probe. It may
    // hold several statements, run in order, and the affected count left in the query is that of
    // the last one.
    if (!custom.isEmpty()) {
        for (const QString &statement : sqltext::SplitStatements(sqltext::ExpandMacros(custom, query.m_macros))) {
            query.m_rowsAffected = query.m_connection->execute(statement, rowParams(query, statement, row)).affectedRows;
        }
        return;
    }
    const rowwriter::Target target = rowwriter::TargetOf(query.m_name, query.m_columns);
    // With nothing to assign no statement is sent, yet the return is a normal one, so apply marks
    // the row as written.
    if (kind == UpdateKind::Modify && !rowwriter::AssignsAny(target, row.assigned)) {
        return;
    }
    const QStringList keys = query.m_connection->keyColumns(target.table, rowwriter::DatabaseOf(target));
    const rowwriter::RowStatement s =
        kind == UpdateKind::Modify ? rowwriter::Update(target, row.assigned, keys) : rowwriter::Delete(target, keys);
    // A row not yet written is found by what it holds now.
    const Row &read = row.inserted ? row.values : row.original;
    QVector<QVariant> keyValues;
    for (int i : s.keys) {
        keyValues << read[i];
    }
    // The probe runs before the write and must find exactly one row: none means the row is no
    // longer as it was read, and two or more would let one change reach several rows.
    if (!s.probe.isEmpty()) {
        const size_t matches = query.m_connection->executePositional(s.probe, keyValues).rows.size();
        if (matches != 1) {
            throw DbError(matches == 0 ? QStringLiteral("%1: the row of %2 was changed or deleted by another user").arg(query.m_name, target.table)
                                       : QStringLiteral("%1: more than one row of %2 matches the row, none was written").arg(query.m_name, target.table));
        }
    }
    QVector<QVariant> values;
    values.reserve(s.values.size() + keyValues.size());
    for (int i : s.values) {
        values << row.values[i];
    }
    // Binding is by position, so the key values must follow the new values, just as their
    // placeholders do in the statement.
    values += keyValues;
    query.m_rowsAffected = query.m_connection->executePositional(s.sql, values).affectedRows;
}

void CachedUpdates::setEnabled(bool on)
{
    // A real switch in either direction discards the pending changes; setting the current state
    // again keeps them.
    if (on != m_enabled) {
        m_pending.clear();
        m_enabled = on;
    }
}

void CachedUpdates::inserted(const QueryRowPtr &row) { m_pending.push_back({UpdateKind::Insert, row}); }

void CachedUpdates::modified(const QueryRowPtr &old, const QueryRowPtr &row)
{
    // An entry that already holds the row keeps its kind and place and only points to the new
    // version, so an insert edited twice is still one insert with the latest values.
    bool replaced = false;
    for (Pending &p : m_pending) {
        if (p.row == old) {
            p.row = row;
            replaced = true;
        }
    }
    if (!replaced) {
        m_pending.push_back({UpdateKind::Modify, row});
    }
}

void CachedUpdates::deleted(const QueryRowPtr &row)
{
    // A row inserted and deleted before apply leaves no entry at all, as the server never had it.
    // For an edited row the Modify entry goes and a Delete is added at the end.
    bool wasPendingInsert = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->row == row) {
            wasPendingInsert = wasPendingInsert || it->kind == UpdateKind::Insert;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (!wasPendingInsert) {
        m_pending.push_back({UpdateKind::Delete, row});
    }
}

void CachedUpdates::cancel(std::vector<QueryRowPtr> &rows)
{
    // Rows that exist only as pending inserts leave the caller's list too; other entries are just
    // forgotten.
    for (const Pending &p : m_pending) {
        if (p.kind == UpdateKind::Insert) {
            std::erase(rows, p.row);
        }
    }
    m_pending.clear();
}

UpdateAction CachedUpdates::answer(Query &query, const DbError &e, UpdateKind kind) const
{
    return m_onError ? m_onError(query, e, kind) : UpdateAction::Fail;
}

void CachedUpdates::apply(Query &query)
{
    std::vector<Pending> work;
    work.swap(m_pending);
    // Puts back the entries from the given index on: a stop at index 2 of 5 leaves entries 2 to 4,
    // the failed one first. Earlier ones were written or skipped and must not return.
    const auto keep = [&](size_t from) { m_pending.assign(work.begin() + static_cast<std::ptrdiff_t>(from), work.end()); };
    size_t i = 0;
    while (i < work.size()) {
        const size_t end = insertBatchEnd(query, work, i);
        if (end - i > 1) {
            try {
                writeInsertBatch(query, work, i, end);
                for (size_t k = i; k < end; ++k) {
                    work[k].row->markWritten();
                }
                i = end;
                continue;
            } catch (const LostConnectionError &) {
                // The handler is not asked about a lost connection; the whole batch stays pending.
                keep(i);
                throw;
            } catch (const DbError &e) {
                // A deadlock rolls the whole transaction back, and so may a lock wait
                // timeout: the batch cannot be written again one by one then, as that
                // would write its rows outside the transaction they belong to.
                if (IsTransient(ClassifyFailure(e))) {
                    // Answered as the batch's first row would have been answered.
                    const UpdateAction action = answer(query, e, UpdateKind::Insert);
                    // Skip drops only the first row of the batch; the next round forms a new batch
                    // from the row after it.
                    if (action == UpdateAction::Skip) {
                        ++i;
                        continue;
                    }
                    keep(i);
                    if (action == UpdateAction::Abort) {
                        return;
                    }
                    throw;
                }
                // The statement changed nothing: the rows go again one by one, so that
                // the handler is asked about the row that was refused.
            }
        }
        // Reached with a single entry or with a refused batch. It runs up to end, so the outer
        // loop resumes behind the batch.
        for (; i < end; ++i) {
            Pending &p = work[i];
            try {
                write(query, p.kind, *p.row);
            } catch (const LostConnectionError &) {
                keep(i);
                throw; // not a refused row: nothing after it can be written either
            } catch (const DbError &e) {
                const UpdateAction action = answer(query, e, p.kind);
                if (action == UpdateAction::Skip) {
                    continue;
                }
                keep(i);
                // Abort and Fail both keep the failed entry and those after it; Abort returns
                // quietly, Fail passes the error on.
                if (action == UpdateAction::Abort) {
                    return;
                }
                throw;
            }
            p.row->markWritten();
        }
    }
}

// Where the run of inserts that can share one statement with the pending row `from`
// ends: inserts of the same columns, as many as one statement takes, and only when the
// server can hand back the keys that the rows are waiting for.
size_t CachedUpdates::insertBatchEnd(Query &query, const std::vector<Pending> &work, size_t from)
{
    if (work[from].kind != UpdateKind::Insert) {
        return from + 1;
    }
    const QueryRow &first = *work[from].row;
    const rowwriter::RowStatement &s = insertStatement(query, first.assigned, 1, false);
    const size_t perRow = std::max<size_t>(1, static_cast<size_t>(s.values.size()));
    // The tighter limit wins: 10 values per row allow 6553 rows, so 100 applies, while 1000 values
    // per row allow only 65.
    const size_t limit = std::min(kMaxBatchRows, kMaxPlaceholders / perRow);
    const int autoIncrement = s.autoIncrement;
    bool keyBack = autoIncrement >= 0 && first.waitsForKey(autoIncrement);
    size_t end = from + 1;
    // Stops at the first entry that differs, which preserves the order: insert, insert, modify,
    // insert gives a batch of two and then two single writes.
    while (end < work.size() && end - from < limit && work[end].kind == UpdateKind::Insert &&
           work[end].row->assigned == first.assigned) {
        keyBack = keyBack || (autoIncrement >= 0 && work[end].row->waitsForKey(autoIncrement));
        ++end;
    }
    // One waiting row is enough to rule out the batch here, because insertId carries a single key;
    // written singly, each row gets its own.
    if (keyBack && !query.m_connection->supportsReturning()) {
        return from + 1;
    }
    return end;
}

void CachedUpdates::writeInsertBatch(Query &query, std::vector<Pending> &work, size_t from, size_t to)
{
    const QueryRow &first = *work[from].row;
    const int autoIncrement = insertStatement(query, first.assigned, 1, false).autoIncrement;
    bool keyBack = false;
    for (size_t k = from; k < to && autoIncrement >= 0; ++k) {
        keyBack = keyBack || work[k].row->waitsForKey(autoIncrement);
    }
    const int rows = static_cast<int>(to - from);
    const rowwriter::RowStatement &s = insertStatement(query, first.assigned, rows, keyBack);
    QVector<QVariant> values;
    values.reserve(s.values.size() * rows);
    for (size_t k = from; k < to; ++k) {
        const QueryRow &row = *work[k].row;
        for (int i : s.values) {
            values << row.values[i];
        }
    }
    const ResultSet rs = query.m_connection->executePositional(s.sql, values);
    if (!keyBack) {
        query.m_rowsAffected = rs.affectedRows;
        return;
    }
    // The statement answers with one row per inserted row, so the rows returned serve as the
    // affected count.
    query.m_rowsAffected = rs.rows.size();
    if (rs.rows.size() != static_cast<size_t>(rows) || rs.columns.size() != 1) {
        // Written, but not as the statement promises: nothing may write these rows again.
        throw Error(QStringLiteral("%1: the server returned %2 keys for %3 rows").arg(query.m_name).arg(rs.rows.size()).arg(rows));
    }
    for (size_t k = from; k < to; ++k) {
        QueryRow &row = *work[k].row;
        // Keys are matched by position, result row 0 to work[from] and so on, which relies on the
        // server returning them in the order of the VALUES tuples.
        const qlonglong key = rs.rows[k - from][0].toLongLong();
        if (key != 0 && row.waitsForKey(autoIncrement)) {
            row.values[autoIncrement] = QVariant(key);
        }
    }
}

} // namespace qp::db
