#include "db/WriteBack.h"

#include "db/DbError.h"
#include "db/Query.h"

namespace qp::db {

ParamMap WriteBack::rowParams(const Query &query, const QString &sql, const QueryRow &row)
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

const rowwriter::RowStatement &WriteBack::insertStatement(const Query &query, const QVector<bool> &assigned)
{
    QByteArray key;
    key.reserve(assigned.size());
    for (const bool a : assigned) {
        key.append(a ? '1' : '0');
    }
    auto it = m_inserts.constFind(key);
    if (it != m_inserts.constEnd()) {
        return it.value();
    }
    return m_inserts.insert(key, rowwriter::Insert(rowwriter::TargetOf(query.m_name, query.m_columns), assigned)).value();
}

void WriteBack::writeInsert(Query &query, QueryRow &row)
{
    const rowwriter::RowStatement &s = insertStatement(query, row.assigned);
    QVector<QVariant> values;
    values.reserve(s.values.size());
    for (int i : s.values) {
        values << row.values[i];
    }
    const ResultSet rs = query.m_connection->executePositional(s.sql, values);
    query.m_rowsAffected = rs.affectedRows;
    if (s.autoIncrement >= 0 && rs.insertId != 0 && row.waitsForKey(s.autoIncrement)) {
        row.values[s.autoIncrement] = QVariant(static_cast<qlonglong>(rs.insertId));
    }
}

void WriteBack::write(Query &query, Kind kind, QueryRow &row)
{
    if (kind == Kind::Insert) {
        writeInsert(query, row);
        return;
    }
    if (kind == Kind::Modify && !m_updateSql.isEmpty()) {
        for (const QString &statement : sqltext::SplitStatements(sqltext::ExpandMacros(m_updateSql, query.m_macros))) {
            query.m_rowsAffected = query.m_connection->execute(statement, rowParams(query, statement, row)).affectedRows;
        }
        return;
    }
    const rowwriter::Target target = rowwriter::TargetOf(query.m_name, query.m_columns);
    if (kind == Kind::Modify && !rowwriter::AssignsAny(target, row.assigned)) {
        return;
    }
    const QStringList keys = query.m_connection->keyColumns(target.table, rowwriter::DatabaseOf(target));
    const rowwriter::RowStatement s =
        kind == Kind::Modify ? rowwriter::Update(target, row.assigned, keys) : rowwriter::Delete(target, keys);
    QVector<QVariant> keyValues;
    for (int i : s.keys) {
        keyValues << row.original[i];
    }
    if (!s.probe.isEmpty()) {
        const size_t matches = query.m_connection->executePositional(s.probe, keyValues).rows.size();
        if (matches != 1) {
            throw DbError(
                matches == 0
                    ? QStringLiteral("%1: the row of %2 was changed or deleted by another user").arg(query.m_name, target.table)
                    : QStringLiteral("%1: more than one row of %2 matches the row, none was written")
                          .arg(query.m_name, target.table));
        }
    }
    QVector<QVariant> values;
    values.reserve(s.values.size() + keyValues.size());
    for (int i : s.values) {
        values << row.values[i];
    }
    values += keyValues;
    query.m_rowsAffected = query.m_connection->executePositional(s.sql, values).affectedRows;
}

} // namespace qp::db
