#include "db/BatchInsert.h"

#include "db/DbError.h"
#include "db/SqlText.h"

#include <algorithm>

namespace qp::db {
namespace {

// A prepared statement holds at most this many placeholders.
constexpr int kMaxPlaceholders = 65535;

} // namespace

BatchInsert::BatchInsert(Connection &connection, const QString &table, const QStringList &columns, int rowsPerStatement)
    : m_connection(connection), m_columns(static_cast<int>(columns.size()))
{
    if (columns.isEmpty()) {
        throw DbError(QStringLiteral("BatchInsert: no column to write into %1").arg(table));
    }
    QStringList names;
    for (const QString &c : columns) {
        names << sqltext::QuoteName(c);
    }
    m_head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(sqltext::QuoteName(table), names.join(u','));
    m_tuple = QStringLiteral("(?") + QStringLiteral(",?").repeated(m_columns - 1) + u')';
    m_rowsPerStatement = std::clamp(rowsPerStatement, 1, kMaxPlaceholders / m_columns);
    m_values.reserve(m_rowsPerStatement * m_columns);
    m_tags.reserve(static_cast<size_t>(m_rowsPerStatement));
}

QString BatchInsert::insertSql(int rows)
{
    if (rows == m_rowsPerStatement && !m_fullSql.isEmpty()) {
        return m_fullSql;
    }
    QString sql;
    sql.reserve(m_head.size() + rows * (m_tuple.size() + 1));
    sql += m_head;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) {
            sql += u',';
        }
        sql += m_tuple;
    }
    if (rows == m_rowsPerStatement) {
        m_fullSql = sql;
    }
    return sql;
}

void BatchInsert::add(const Row &values, const QString &tag)
{
    if (values.size() != m_columns) {
        throw DbError(QStringLiteral("BatchInsert: %1 values for %2 columns").arg(values.size()).arg(m_columns));
    }
    m_values += values;
    m_tags.push_back(tag);
    if (pending() >= m_rowsPerStatement) {
        flush();
    }
}

void BatchInsert::flush()
{
    if (m_tags.empty()) {
        return;
    }
    // Taken out first: whatever happens below, no row is sent twice.
    QVector<QVariant> values;
    values.swap(m_values);
    std::vector<QString> tags;
    tags.swap(m_tags);
    m_values.reserve(m_rowsPerStatement * m_columns);
    m_tags.reserve(static_cast<size_t>(m_rowsPerStatement));

    const int rows = static_cast<int>(tags.size());
    try {
        ++m_statements;
        m_connection.executePositional(insertSql(rows), values);
        m_written += static_cast<quint64>(rows);
        return;
    } catch (const DbError &e) {
        if (ClassifyFailure(e) != DbFailure::Refused) {
            throw;
        }
        if (rows == 1) {
            ++m_refused;
            if (m_onRefused) {
                m_onRefused(tags.front(), e);
            }
            return;
        }
    }
    writeOneByOne(values, tags);
}

void BatchInsert::writeOneByOne(const QVector<QVariant> &values, const std::vector<QString> &tags)
{
    const QString sql = insertSql(1);
    QVector<QVariant> row(m_columns);
    for (size_t r = 0; r < tags.size(); ++r) {
        std::copy_n(values.constBegin() + static_cast<qsizetype>(r) * m_columns, m_columns, row.begin());
        try {
            ++m_statements;
            m_connection.executePositional(sql, row);
            ++m_written;
        } catch (const DbError &e) {
            if (ClassifyFailure(e) != DbFailure::Refused) {
                throw;
            }
            ++m_refused;
            if (m_onRefused) {
                m_onRefused(tags[r], e);
            }
        }
    }
}

} // namespace qp::db
