#include "db/DbError.h"

namespace qp::db {

namespace {

// Server error codes (mysqld_error.h) that the import and export have to tell apart.
constexpr unsigned kLockWaitTimeout = 1205; // ER_LOCK_WAIT_TIMEOUT, row locks and metadata locks
constexpr unsigned kDeadlock = 1213;        // ER_LOCK_DEADLOCK, also a cluster's certification or brute-force abort
// A cluster node that is not (or no longer) part of the primary component answers every
// statement so: like a conflict, the work is tried again later.
constexpr unsigned kWsrepNotReady = 1047;    // ER_UNKNOWN_COM_ERROR, "WSREP has not yet prepared node for application use"
constexpr unsigned kStatementTimeout = 1969; // ER_STATEMENT_TIMEOUT (max_statement_time)
constexpr unsigned kMysqlStatementTimeout = 3024;

bool isServerCode(unsigned code) { return (code >= 1000 && code < 2000) || code >= 3000; }

// ER_DBACCESS_DENIED_ERROR, ER_ACCESS_DENIED_ERROR, ER_TABLEACCESS_DENIED_ERROR,
// ER_COLUMNACCESS_DENIED_ERROR, ER_SPECIFIC_ACCESS_DENIED_ERROR, ER_OPTION_PREVENTS_STATEMENT
// (read only), ER_PROCACCESS_DENIED_ERROR, ER_READ_ONLY_MODE.
constexpr unsigned kRightsRefusals[] = {1044, 1045, 1142, 1143, 1227, 1290, 1370, 1836};

} // namespace

bool IsRightsRefusal(const std::exception &e)
{
    const auto *dbError = dynamic_cast<const DbError *>(&e);
    if (!dbError) {
        return false;
    }
    for (unsigned code : kRightsRefusals) {
        if (dbError->code() == code) {
            return true;
        }
    }
    return false;
}

DbFailure ClassifyFailure(const std::exception &e)
{
    if (dynamic_cast<const LostConnectionError *>(&e)) {
        return DbFailure::LostConnection;
    }
    const auto *err = dynamic_cast<const Error *>(&e);
    if (err && IsLostConnectionMessage(err->message())) {
        return DbFailure::LostConnection;
    }
    const auto *dbError = dynamic_cast<const DbError *>(&e);
    if (!dbError) {
        return DbFailure::Other;
    }
    switch (dbError->code()) {
    case kLockWaitTimeout:
    case kStatementTimeout:
    case kMysqlStatementTimeout:
        return DbFailure::Timeout;
    case kDeadlock:
    case kWsrepNotReady:
        return DbFailure::Deadlock;
    default:
        return isServerCode(dbError->code()) ? DbFailure::Refused : DbFailure::Other;
    }
}

} // namespace qp::db
