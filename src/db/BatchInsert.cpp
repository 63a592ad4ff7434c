#include "db/BatchInsert.h"

#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Statement.h"

#include <algorithm>

namespace qp::db {
namespace {

// A prepared statement holds at most this many placeholders.
constexpr int kMaxPlaceholders = 65535;

// Times a row is tried when the server picks it as a deadlock victim.
constexpr int kDeadlockAttempts = 3;

bool isDeadlock(const DbError &e, const Connection &connection)
{
    // Inside a transaction the victim's whole transaction is gone: only its owner may redo it.
    return ClassifyFailure(e) == DbFailure::Deadlock && !connection.inTransaction();
}

// A statement that wrote nothing and whose rows may go again one by one: refused (a row of
// it breaks a rule) or, outside a transaction, picked as a deadlock victim (the statements
// under way on two connections wait for each other's keys, or another program's).
bool writeAgain(const DbError &e, const Connection &connection)
{
    return ClassifyFailure(e) == DbFailure::Refused || isDeadlock(e, connection);
}

} // namespace

BatchInsert::BatchInsert(Connection &connection, const QString &table, const QStringList &columns, int rowsPerStatement,
                         const QString &keyColumn)
    : m_connection(connection),
      m_connections{&connection},
      m_columns(static_cast<int>(columns.size()))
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

BatchInsert::~BatchInsert()
{
    while (!m_underWay.empty()) {
        try {
            finishOldest();
        } catch (const std::exception &) {
            // The caller has an error of its own in hand, or has gone; the count stands.
        }
    }
}

void BatchInsert::addConnection(Connection &connection) { m_connections.push_back(&connection); }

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
    // A row of the wrong length would shift the values of the rows after it into other columns, as
    // the list has no row marks.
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
    finishAll();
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
    if (static_cast<int>(tags.size()) == m_rowsPerStatement && m_rowsPerStatement > 1) {
        Connection *connection = freeConnection();
        if (!connection && !m_underWay.empty()) {
            // Each connection runs one statement at a time: the one that went first is answered.
            connection = m_underWay.front().connection;
            finishOldest();
        }
        if (connection) {
            start(*connection, std::move(values), std::move(tags));
            return;
        }
    }
    finishAll();
    apply(write(values, tags));
}

// A non-blocking connection with no statement under way.
Connection *BatchInsert::freeConnection() const
{
    for (Connection *c : m_connections) {
        const bool busy = std::any_of(m_underWay.begin(), m_underWay.end(), [c](const UnderWay &u) { return u.connection == c; });
        if (c->nonBlocking() && !busy) {
            return c;
        }
    }
    return nullptr;
}

// Sent, and left to the server while the caller gathers the next statement's rows.
void BatchInsert::start(Connection &connection, QVector<QVariant> values, std::vector<QString> tags)
{
    Outcome o;
    o.statements = 1;
    try {
        try {
            std::shared_ptr<Statement> statement = connection.startPositional(insertSql(m_rowsPerStatement), values);
            m_underWay.push_back(UnderWay{&connection, std::move(values), std::move(tags), std::move(statement)});
            return;
        } catch (const DbError &e) {
            if (!writeAgain(e, connection)) {
                throw;
            }
        }
        o = oneByOne(connection, values, tags, o);
    } catch (...) {
        o.error = std::current_exception();
    }
    apply(std::move(o));
}

void BatchInsert::finishOldest()
{
    UnderWay u = std::move(m_underWay.front());
    m_underWay.pop_front();
    Outcome o;
    o.statements = 1;
    try {
        try {
            const ResultSet rs = u.statement->finishExecute();
            takeKeys(rs, static_cast<int>(u.tags.size()), o);
            o.written = static_cast<quint64>(u.tags.size());
        } catch (const DbError &e) {
            if (!writeAgain(e, *u.connection)) {
                throw;
            }
            o = oneByOne(*u.connection, u.values, u.tags, o);
        }
    } catch (...) {
        o.error = std::current_exception();
    }
    apply(std::move(o));
}

// Every statement under way answered, in the order they went; the first error, once all
// have been, reaches the caller.
void BatchInsert::finishAll()
{
    std::exception_ptr first;
    while (!m_underWay.empty()) {
        try {
            finishOldest();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

// What a statement came to: counts, keys, refused rows to the handler, an error to the caller.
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

// The keys a multi-row statement handed back, one per row.
void BatchInsert::takeKeys(const ResultSet &rs, int rows, Outcome &o) const
{
    if (!m_withKeys) {
        return;
    }
    if (rs.rows.size() != static_cast<size_t>(rows)) {
        // Written, but not as the statement promises: nothing may write these rows again.
        throw Error(QStringLiteral("BatchInsert: the server returned %1 keys for %2 rows").arg(rs.rows.size()).arg(rows));
    }
    for (const Row &r : rs.rows) {
        o.keys.push_back(r.value(0).toLongLong());
    }
}

BatchInsert::Outcome BatchInsert::write(const QVector<QVariant> &values, const std::vector<QString> &tags)
{
    Outcome o;
    const int rows = static_cast<int>(tags.size());
    try {
        if (rows == 1) {
            return oneByOne(m_connection, values, tags, o);
        }
        try {
            ++o.statements;
            const ResultSet rs = m_connection.executePositional(insertSql(rows), values);
            takeKeys(rs, rows, o);
            o.written += static_cast<quint64>(rows);
            return o;
        } catch (const DbError &e) {
            if (!writeAgain(e, m_connection)) {
                throw;
            }
        }
        return oneByOne(m_connection, values, tags, o);
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

void BatchInsert::writeOne(Connection &connection, const QVector<QVariant> &row, const QString &tag, Outcome &o)
{
    for (int attempt = 1;; ++attempt) {
        try {
            ++o.statements;
            const ResultSet rs = connection.executePositional(m_oneRowSql, row);
            ++o.written;
            if (m_withKeys) {
                o.keys.push_back(!m_returning.isEmpty() && !rs.rows.empty() ? rs.rows.front().value(0).toLongLong()
                                                                            : static_cast<qint64>(rs.insertId));
            }
            return;
        } catch (const DbError &e) {
            if (!writeAgain(e, connection)) {
                throw;
            }
            if (isDeadlock(e, connection) && attempt < kDeadlockAttempts) {
                continue;
            }
            o.refused.emplace_back(tag, e);
            if (m_withKeys) {
                o.keys.push_back(0);
            }
            return;
        }
    }
}

// A statement that wrote nothing: its rows go again one by one, a deadlock victim tried
// again, a row still refused reported.
BatchInsert::Outcome BatchInsert::oneByOne(Connection &connection, const QVector<QVariant> &values,
                                           const std::vector<QString> &tags, Outcome o)
{
    QVector<QVariant> row(m_columns);
    try {
        for (size_t r = 0; r < tags.size(); ++r) {
            std::copy_n(values.constBegin() + static_cast<qsizetype>(r) * m_columns, m_columns, row.begin());
            writeOne(connection, row, tags[r], o);
        }
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

} // namespace qp::db
