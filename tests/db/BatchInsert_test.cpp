// The multi-row INSERTs against a real server: which rows land, which are reported, which
// keys come back, and what reaches the caller.
#include "TestServer.h"
#include "db/BatchInsert.h"
#include "db/DbError.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::db;
using qp::test::RawSql;
using qp::test::ScratchDatabases;

namespace {

class BatchInsertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sql().exec("CREATE TABLE Linhas (Id INT PRIMARY KEY, Nome VARCHAR(5) NOT NULL, Valor DECIMAL(18,4) NULL)");
        conn.setParams(qp::test::connectionParams(dbs.erp));
        conn.open();
    }
    RawSql &sql() { return dbs.erpSql(); }

    ScratchDatabases dbs;
    Connection conn{"test"};
};

TEST_F(BatchInsertTest, ARefusedRowIsReportedAndItsNeighboursAreWritten)
{
    sql().exec("INSERT INTO Linhas VALUES (7, 'antes', 0)");
    BatchInsert writer(conn, "Linhas", {"Id", "Nome", "Valor"}, 4);
    QStringList refused;
    writer.setOnRefused([&](const QString &tag, const DbError &e) { refused << tag + ": " + QString::number(e.code()); });
    // 10 rows in statements of 4: the second statement holds a key taken before and a name
    // too long for its column, the third a key repeated within the run.
    for (int id = 1; id <= 10; ++id) {
        const int key = id == 9 ? 2 : id;
        writer.add({key, id == 6 ? QString("longo demais") : QString("n%1").arg(id), id * 1.25}, QString("linha %1").arg(id));
    }
    writer.flush();
    EXPECT_EQ(refused, QStringList({"linha 6: 1406", "linha 7: 1062", "linha 9: 1062"}));
    EXPECT_EQ(writer.written(), 7u);
    EXPECT_EQ(writer.refused(), 3);
    EXPECT_EQ(writer.pending(), 0);
    // The first statement went whole; only the refused ones were written again row by row.
    EXPECT_EQ(writer.statements(), 1 + (1 + 4) + (1 + 2));
    EXPECT_EQ(sql().value("SELECT GROUP_CONCAT(Id ORDER BY Id) FROM Linhas"), "1,2,3,4,5,7,8,10");
    EXPECT_EQ(sql().value("SELECT Valor FROM Linhas WHERE Id = 10"), "12.5000");
    EXPECT_EQ(sql().value("SELECT Nome FROM Linhas WHERE Id = 7"), "antes");
}

TEST_F(BatchInsertTest, ALostConnectionReachesTheCallerAndItsRowsAreNotWrittenAgain)
{
    BatchInsert writer(conn, "Linhas", {"Id", "Nome", "Valor"}, 2);
    writer.add({1, "a", 1.0});
    writer.add({2, "b", 2.0});
    writer.flush();
    RawSql killer;
    killer.exec(QString("KILL CONNECTION %1").arg(conn.threadId()));
    writer.add({3, "c", 3.0});
    // In the background the error of a full statement comes with the next one or at flush.
    EXPECT_THROW(
        {
            writer.add({4, "d", 4.0});
            writer.flush();
        },
        LostConnectionError);
    EXPECT_EQ(writer.written(), 2u);
    EXPECT_NO_THROW(writer.flush()); // nothing is left to write
    EXPECT_EQ(sql().value("SELECT COUNT(*) FROM Linhas"), "2");
}

// The keys the server gave the rows, in the order they were added (0 for a refused one),
// across statements, whether the server hands them back with the rows or one per statement.
TEST_F(BatchInsertTest, KeysComeBackInTheOrderTheRowsWereAdded)
{
    sql().exec("CREATE TABLE Itens (Id_Item INT AUTO_INCREMENT PRIMARY KEY, Nome VARCHAR(5) NOT NULL);"
               "INSERT INTO Itens (Nome) VALUES ('antes')");
    BatchInsert writer(conn, "Itens", {"Nome"}, 3, "Id_Item");
    int refused = 0;
    writer.setOnRefused([&](const QString &, const DbError &) { ++refused; });
    for (const char *nome : {"a", "b", "longo demais", "c", "d"}) {
        writer.add({QString::fromLatin1(nome)});
    }
    writer.flush();
    EXPECT_EQ(refused, 1);
    std::vector<qint64> keys = writer.takeKeys();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[2], 0);
    QStringList pares;
    for (const qint64 k : keys) {
        if (k != 0) {
            pares << QString::number(k);
        }
    }
    EXPECT_EQ(pares.join(','), sql().value("SELECT GROUP_CONCAT(Id_Item ORDER BY Id_Item) FROM Itens WHERE Nome <> 'antes'"));
    EXPECT_EQ(sql().value("SELECT GROUP_CONCAT(Nome ORDER BY Id_Item) FROM Itens"), "antes,a,b,c,d");
    EXPECT_TRUE(writer.keys().empty()) << "taken keys are forgotten";
    writer.add({QString("e")});
    writer.flush();
    EXPECT_EQ(writer.takeKeys().size(), 1u);
}

// A deadlock rolls the whole transaction back: the statement's rows are not written again
// one by one, which would write them outside the transaction they belonged to.
TEST_F(BatchInsertTest, ADeadlockIsNoRefusalAndItsRowsAreNotWrittenAgain)
{
    sql().exec("CREATE TRIGGER trava BEFORE INSERT ON Linhas FOR EACH ROW IF NEW.Nome = 'trava' THEN"
               " SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; END IF");
    BatchInsert writer(conn, "Linhas", {"Id", "Nome", "Valor"}, 10);
    int refused = 0;
    writer.setOnRefused([&](const QString &, const DbError &) { ++refused; });
    conn.beginTransaction();
    writer.add({1, "a", 1.0});
    writer.add({2, "trava", 2.0});
    writer.add({3, "c", 3.0});
    try {
        writer.flush();
        FAIL() << "expected the deadlock";
    } catch (const DbError &e) {
        EXPECT_EQ(e.code(), 1213u);
    }
    conn.rollback();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(writer.statements(), 1);
    EXPECT_EQ(sql().value("SELECT COUNT(*) FROM Linhas"), "0");
}

} // namespace
