#include "db/Transaction.h"

#include "base/Errors.h"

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

} // namespace qp::db
