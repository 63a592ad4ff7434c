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

// A savepoint inside the connection's open transaction: set on construction; rollback()
// undoes what was written since and raises when that fails (the transaction is then in
// doubt), keep() leaves what was written to the transaction. Destroyed neither rolled back
// nor kept, it rolls back, quietly. The server drops a savepoint when another of its name is
// set or the transaction ends, so keeping one costs no statement.
class Savepoint {
public:
    Savepoint(Connection &connection, QString name);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    void rollback();
    void keep() { m_open = false; }

private:
    Connection &m_connection;
    QString m_name;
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
