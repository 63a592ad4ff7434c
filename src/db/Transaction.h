#pragma once

#include "db/Connection.h"

namespace qp::db {

// One transaction of a connection: begun on construction, rolled back on destruction
// unless committed. A rollback that fails (the connection is already gone) is ignored:
// the error that ended the work says more, and the server rolls back a dropped session.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();

private:
    Connection &m_connection;
    bool m_open = true;
};

// Runs the work as one transaction of the connection: all of it or none of it.
template <typename Work>
void InTransaction(Connection &connection, Work &&work)
{
    Transaction transaction(connection);
    work();
    transaction.commit();
}

} // namespace qp::db
