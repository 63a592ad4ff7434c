#include "db/Connection.h"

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
