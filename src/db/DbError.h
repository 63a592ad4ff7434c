#pragma once

#include "base/Errors.h"

#include <exception>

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

// What a failed database call means for the work that made it. Every caller that has to
// decide between "try again later", "this row is refused" and "the connection is gone"
// asks here instead of looking at error codes itself.
enum class DbFailure {
    LostConnection, // the connection dropped or the client gave up waiting: reconnect
    Timeout,        // the server gave up waiting for a lock: end the work, reconnect
    Deadlock,       // the server chose this transaction as a deadlock victim, or a cluster
                    // aborted it in certification: retry it
    Refused,        // the server refused the statement (value, key, constraint)
    Other,          // not a database error, or one of the program's own
};

DbFailure ClassifyFailure(const std::exception &e);

// The server refused the statement for the session's rights (an access right, a server in
// read-only mode). A session may keep the rights it had when it opened (rights on a
// database are read once per session): a right given back counts only on a new one.
bool IsRightsRefusal(const std::exception &e);

// A lost connection or a timeout: whatever was under way cannot go on on this
// connection, and the service reconnects.
inline bool EndsConnectionWork(DbFailure f) { return f == DbFailure::LostConnection || f == DbFailure::Timeout; }

// Deadlocks and lock waits say nothing about the rows written: the same work may succeed
// when tried again.
inline bool IsTransient(DbFailure f) { return f == DbFailure::Deadlock || f == DbFailure::Timeout; }

} // namespace qp::db
