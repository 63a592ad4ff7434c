#include "db/Connection.h"
#include "db/DbError.h"

#include <gtest/gtest.h>

using namespace qp::db;

// Only a server on this machine goes without the compressed protocol; a remote one that
// merely looks similar keeps it.
TEST(Connection, IsLocalHostKnowsThisMachineOnly)
{
    const struct {
        const char *host;
        bool local;
    } cases[] = {
        {"", true},
        {"localhost", true},
        {" LocalHost ", true},
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"::1", true},
        {"10.0.0.127", false},
        {"localhost.example.com", false},
        {"db.example.com", false},
        {"192.168.0.10", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsLocalHost(QString::fromLatin1(c.host)), c.local) << "'" << c.host << "'";
    }
}

// What a failed call means for the work that made it, by the server's code: a cluster's
// certification conflict and a node out of the primary component are retried like a
// deadlock, a refused value is the row's fault, a dropped connection ends the work.
TEST(Connection, FailuresAreClassifiedByWhatTheyMeanForTheWork)
{
    const struct {
        unsigned code;
        const char *message;
        DbFailure failure;
    } cases[] = {
        {1213, "Deadlock found when trying to get lock; try restarting transaction", DbFailure::Deadlock},
        {1213, "Deadlock: wsrep aborted transaction", DbFailure::Deadlock},
        {1047, "WSREP has not yet prepared node for application use", DbFailure::Deadlock},
        {1205, "Lock wait timeout exceeded; try restarting transaction", DbFailure::Timeout},
        {1969, "Query execution was interrupted (max_statement_time exceeded)", DbFailure::Timeout},
        {1062, "Duplicate entry 'V-1' for key 'PRIMARY'", DbFailure::Refused},
        {1644, "produto bloqueado", DbFailure::Refused},
        {2013, "Lost connection to MySQL server during query", DbFailure::LostConnection},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClassifyFailure(DbError(QString::fromLatin1(c.message), c.code)), c.failure) << c.code << " " << c.message;
    }
    EXPECT_EQ(ClassifyFailure(LostConnectionError(
                  QStringLiteral("Lost connection to MySQL server at 'reading initial communication packet'"))),
              DbFailure::LostConnection);
    EXPECT_EQ(ClassifyFailure(std::runtime_error("no database error")), DbFailure::Other);
}
