#include "db/BatchInsert.h"

#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Statement.h"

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
    m_oneRowSql = insertSql(1);
}

BatchInsert::~BatchInsert()
{
    try {
        finishUnderWay();
    } catch (const std::exception &) {
        // The caller has an error of its own in hand, or has gone; the count stands.
    }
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
        send();
    }
}

void BatchInsert::flush()
{
    send();
    finishUnderWay();
}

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
    // One statement under way at a time: the one before is answered first.
    finishUnderWay();
    if (m_connection.nonBlocking() && static_cast<int>(tags.size()) == m_rowsPerStatement) {
        start(std::move(values), std::move(tags));
        return;
    }
    apply(write(values, tags));
}

// Sent, and left to the server while the caller gathers the next statement's rows.
void BatchInsert::start(QVector<QVariant> values, std::vector<QString> tags)
{
    Outcome o;
    o.statements = 1;
    try {
        try {
            std::shared_ptr<Statement> statement = m_connection.startPositional(insertSql(m_rowsPerStatement), values);
            m_underWay.emplace(UnderWay{std::move(values), std::move(tags), std::move(statement)});
            return;
        } catch (const DbError &e) {
            if (ClassifyFailure(e) != DbFailure::Refused) {
                throw;
            }
        }
        o = oneByOne(values, tags, o);
    } catch (...) {
        o.error = std::current_exception();
    }
    apply(std::move(o));
}

void BatchInsert::finishUnderWay()
{
    if (!m_underWay) {
        return;
    }
    UnderWay u = std::move(*m_underWay);
    m_underWay.reset();
    Outcome o;
    o.statements = 1;
    try {
        try {
            u.statement->finishExecute();
            o.written = static_cast<quint64>(u.tags.size());
        } catch (const DbError &e) {
            if (ClassifyFailure(e) != DbFailure::Refused) {
                throw;
            }
            o = oneByOne(u.values, u.tags, o);
        }
    } catch (...) {
        o.error = std::current_exception();
    }
    apply(std::move(o));
}

// What a statement came to: counts, refused rows to the handler, an error to the caller.
void BatchInsert::apply(Outcome o)
{
    m_written += o.written;
    m_statements += o.statements;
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

BatchInsert::Outcome BatchInsert::write(const QVector<QVariant> &values, const std::vector<QString> &tags)
{
    Outcome o;
    const int rows = static_cast<int>(tags.size());
    try {
        try {
            ++o.statements;
            m_connection.executePositional(insertSql(rows), values);
            o.written += static_cast<quint64>(rows);
            return o;
        } catch (const DbError &e) {
            if (ClassifyFailure(e) != DbFailure::Refused) {
                throw;
            }
            if (rows == 1) {
                o.refused.emplace_back(tags.front(), e);
                return o;
            }
        }
        return oneByOne(values, tags, o);
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

// A refused statement wrote nothing: its rows go again one by one.
BatchInsert::Outcome BatchInsert::oneByOne(const QVector<QVariant> &values, const std::vector<QString> &tags, Outcome o)
{
    QVector<QVariant> row(m_columns);
    try {
        for (size_t r = 0; r < tags.size(); ++r) {
            std::copy_n(values.constBegin() + static_cast<qsizetype>(r) * m_columns, m_columns, row.begin());
            try {
                ++o.statements;
                m_connection.executePositional(m_oneRowSql, row);
                ++o.written;
            } catch (const DbError &e) {
                if (ClassifyFailure(e) != DbFailure::Refused) {
                    throw;
                }
                o.refused.emplace_back(tags[r], e);
            }
        }
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

} // namespace qp::db
