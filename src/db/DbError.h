#pragma once

#include "base/Errors.h"

namespace qp::db {

// An error reported by the database server or the client library.
class DbError : public Error {
public:
    DbError(const QString &message, unsigned int code = 0) : Error(message), m_code(code) {}
    unsigned int code() const noexcept { return m_code; }

private:
    unsigned int m_code;
};

// The connection to the server dropped in the middle of work. The message always
// contains "Lost connection to MySQL server", which is what the application's
// handler looks for before it starts a reconnection.
class LostConnectionError : public DbError {
public:
    using DbError::DbError;
};

// The rule of the application's exception handler: a message that, in upper case,
// contains "LOST CONNECTION TO MYSQL SERVER" means the connection must be re-established.
bool IsLostConnectionMessage(const QString &message);

} // namespace qp::db
