#include "db/BatchInsert.h"

#include "db/DbError.h"
#include "db/SqlText.h"

#include <algorithm>

namespace qp::db {
namespace {

// A prepared statement holds at most this many placeholders.
constexpr int kMaxPlaceholders = 65535;

} // namespace

BatchInsert::BatchInsert(Connection &connection, const QString &table, const QStringList &columns, int rowsPerStatement,
                         const QString &keyColumn)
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
    m_withKeys = !keyColumn.isEmpty();
    // Without RETURNING the server hands back one key per statement: a row each.
    if (m_withKeys && connection.supportsReturning()) {
        m_returning = QStringLiteral(" RETURNING ") + sqltext::QuoteName(keyColumn);
    } else if (m_withKeys) {
        rowsPerStatement = 1;
    }
    m_rowsPerStatement = std::clamp(rowsPerStatement, 1, kMaxPlaceholders / m_columns);
    m_values.reserve(m_rowsPerStatement * m_columns);
    m_tags.reserve(static_cast<size_t>(m_rowsPerStatement));
    m_oneRowSql = insertSql(1);
}

QString BatchInsert::insertSql(int rows)
{
    if (rows == m_rowsPerStatement && !m_fullSql.isEmpty()) {
        return m_fullSql;
    }
    QString sql;
    sql.reserve(m_head.size() + rows * (m_tuple.size() + 1) + m_returning.size());
    sql += m_head;
    for (int r = 0; r < rows; ++r) {
        if (r > 0) {
            sql += u',';
        }
        sql += m_tuple;
    }
    sql += m_returning;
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
        send();
    }
}

void BatchInsert::flush() { send(); }

void BatchInsert::send()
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
    apply(write(values, tags));
}

// What a statement came to: counts, refused rows to the handler, an error to the caller.
void BatchInsert::apply(Outcome o)
{
    m_written += o.written;
    m_statements += o.statements;
    m_keys.insert(m_keys.end(), o.keys.begin(), o.keys.end());
    for (const auto &[tag, error] : o.refused) {
        ++m_refused;
        if (m_onRefused) {
            m_onRefused(tag, error);
        }
    }
    if (o.error) {
        std::rethrow_exception(o.error);
    }
}

void BatchInsert::writeOne(const QVector<QVariant> &row, const QString &tag, Outcome &o)
{
    try {
        ++o.statements;
        const ResultSet rs = m_connection.executePositional(m_oneRowSql, row);
        ++o.written;
        if (m_withKeys) {
            o.keys.push_back(!m_returning.isEmpty() && !rs.rows.empty() ? rs.rows.front().value(0).toLongLong()
                                                                         : static_cast<qint64>(rs.insertId));
        }
    } catch (const DbError &e) {
        if (ClassifyFailure(e) != DbFailure::Refused) {
            throw;
        }
        o.refused.emplace_back(tag, e);
        if (m_withKeys) {
            o.keys.push_back(0);
        }
    }
}

BatchInsert::Outcome BatchInsert::write(const QVector<QVariant> &values, const std::vector<QString> &tags)
{
    Outcome o;
    const int rows = static_cast<int>(tags.size());
    try {
        if (rows == 1) {
            writeOne(values, tags.front(), o);
            return o;
        }
        try {
            ++o.statements;
            const ResultSet rs = m_connection.executePositional(insertSql(rows), values);
            if (m_withKeys) {
                if (rs.rows.size() != static_cast<size_t>(rows)) {
                    // Written, but not as the statement promises: nothing may write these rows again.
                    throw Error(QStringLiteral("BatchInsert: the server returned %1 keys for %2 rows").arg(rs.rows.size()).arg(rows));
                }
                for (const Row &r : rs.rows) {
                    o.keys.push_back(r.value(0).toLongLong());
                }
            }
            o.written += static_cast<quint64>(rows);
            return o;
        } catch (const DbError &e) {
            if (ClassifyFailure(e) != DbFailure::Refused) {
                throw;
            }
        }
        // A refused statement wrote nothing: its rows go again one by one.
        QVector<QVariant> row(m_columns);
        for (size_t r = 0; r < tags.size(); ++r) {
            std::copy_n(values.constBegin() + static_cast<qsizetype>(r) * m_columns, m_columns, row.begin());
            writeOne(row, tags[r], o);
        }
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

} // namespace qp::db
