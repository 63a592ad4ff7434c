// The three-node Galera cluster of the tests: an ERP made through one node is on all three,
// a row written through one node is read through another, and a killed node, restarted,
// catches up with what the other two took while it was down.
#include "GaleraCluster.h"

#include <gtest/gtest.h>

using qp::test::GaleraCluster;
using qp::test::GaleraScratchDatabases;
using qp::test::KilledGaleraNode;

namespace {

QString stores(qp::test::RawSql &sql) { return sql.value("SELECT GROUP_CONCAT(Id_Loja ORDER BY Id_Loja) FROM sis_IDs"); }

TEST(GaleraCluster, WritesReachEveryNodeAndAKilledNodeCatchesUpWhenRestarted)
{
    QString why;
    if (!GaleraCluster::available(&why)) {
        GTEST_SKIP() << qPrintable(why);
    }
    GaleraScratchDatabases dbs;
    const QString tables = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + dbs.erp + "'";
    const QString node1Tables = dbs.erpSql().value(tables);
    ASSERT_GT(node1Tables.toInt(), 0);

    auto node1 = dbs.erpSql(1);
    auto node3 = dbs.erpSql(3);
    EXPECT_EQ(node3->value(tables), node1Tables);
    node1->exec("INSERT INTO sis_IDs (Id_Loja, Id_Nota_Saida) VALUES (1, 100)");
    EXPECT_EQ(node3->value("SELECT Id_Nota_Saida FROM sis_IDs WHERE Id_Loja = 1"), "100");

    KilledGaleraNode node2Down(2);
    node1->exec("INSERT INTO sis_IDs (Id_Loja) VALUES (2)");
    node3->exec("INSERT INTO sis_IDs (Id_Loja) VALUES (3)");
    EXPECT_EQ(stores(*node1), "1,2,3");
    EXPECT_EQ(stores(*node3), "1,2,3");

    node2Down.restart();
    auto node2 = dbs.erpSql(2);
    EXPECT_EQ(node2->value(tables), node1Tables);
    EXPECT_EQ(stores(*node2), "1,2,3");
    node2->exec("UPDATE sis_IDs SET Id_Nota_Saida = 101 WHERE Id_Loja = 1");
    EXPECT_EQ(node1->value("SELECT Id_Nota_Saida FROM sis_IDs WHERE Id_Loja = 1"), "101");
}

} // namespace
