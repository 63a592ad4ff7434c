#include "db/Transaction.h"

#include "base/Errors.h"

#include <utility>

namespace qp::db {

Transaction::Transaction(Connection &connection) : m_connection(connection) { m_connection.beginTransaction(); }

Transaction::~Transaction() { rollback(); }

void Transaction::commit()
{
    m_open = false;
    m_connection.commit();
}

void Transaction::rollback()
{
    if (!m_open) {
        return;
    }
    m_open = false;
    try {
        m_connection.rollback();
    } catch (const Error &) {
        // Nothing more to undo on a connection that has gone.
    }
}

Savepoint::Savepoint(Connection &connection, QString name) : m_connection(connection), m_name(std::move(name))
{
    m_connection.execute(QStringLiteral("Savepoint ") + m_name);
}

Savepoint::~Savepoint()
{
    try {
        rollback();
    } catch (const Error &) {
        // The transaction it belonged to is undone by whoever holds it.
    }
}

void Savepoint::rollback()
{
    if (!std::exchange(m_open, false)) {
        return;
    }
    m_connection.execute(QStringLiteral("Rollback To Savepoint ") + m_name);
}

} // namespace qp::db
