// Identifier counters shared with other ERP programs.
#include "TestServer.h"
#include "base/Errors.h"
#include "base/MessageBox.h"
#include "db/IdGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace qp;
using namespace qp::db;

namespace {

class IdGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Id_Titulo_Receber is left out and starts at 0. Store 2's row is there to show that draws
        // leave other stores alone.
        dbs.erpSql().exec("INSERT INTO sis_IDs (Id_Loja, Id_Nota_Saida, Id_Pedido_Venda) VALUES (1, 100, 50), (2, 900, 900)");
        conn.setParams(qp::test::connectionParams(dbs.erp));
        conn.open();
    }
    // Reads through a connection other than conn, so it sees only what a draw has committed.
    // concat_ws skips NULLs, so a NULL counter would shorten the text instead of showing as empty.
    QString counters()
    {
        return dbs.erpSql().value(
            "Select concat_ws(',', Id_Nota_Saida, Id_Pedido_Venda, Id_Titulo_Receber) From sis_IDs Where Id_Loja = 1");
    }

    // Declared before conn so that conn is destroyed first, while the databases still exist.
    qp::test::ScratchDatabases dbs;
    Connection conn{"erp"};
};

TEST_F(IdGeneratorTest, RaisesTheKindsCounterOfStoreOne)
{
    IdGenerator ids(conn);
    EXPECT_EQ(ids.Gera_Id(2), 101);
    EXPECT_EQ(ids.Gera_Id(2), 102);
    EXPECT_EQ(ids.Gera_Id(3), 51);
    EXPECT_EQ(ids.Gera_Id(6), 52); // kinds 3, 6 and 7 share one counter
    EXPECT_EQ(ids.Gera_Id(7), 53);
    EXPECT_EQ(ids.Gera_Id(9), 1);
    EXPECT_EQ(counters(), "102,53,1");
    EXPECT_EQ(dbs.erpSql().value("Select Id_Nota_Saida From sis_IDs Where Id_Loja = 2"), "900");
}

TEST_F(IdGeneratorTest, AnUnknownKindIsAnErrorForTheScreenAndChangesNoCounter)
{
    IdGenerator ids(conn);
    for (int kind : {0, 12, -1}) {
        try {
            ids.Gera_Id(kind);
            // ADD_FAILURE does not leave the loop, so the remaining kinds are still tried.
            ADD_FAILURE() << "kind " << kind << " gave an identifier";
        } catch (const UserMessageError &e) {
            EXPECT_EQ(e.caption(), "Erro em Gera_Id()");
            EXPECT_EQ(e.message(), QString("Contate o Administrador do Sistema e Reporte a Seguinte Mensagem:\n"
                                           "Identificar de ID incorreto na busca do Id da Tabela.\nImpossível Continuar!"));
        }
    }
    EXPECT_EQ(counters(), "100,50,0");
}

TEST_F(IdGeneratorTest, NoRowForStoreOneYieldsZero)
{
    dbs.erpSql().exec("DELETE FROM sis_IDs WHERE Id_Loja = 1");
    IdGenerator ids(conn);
    // 0 cannot be mistaken for a drawn identifier: a counter at 0 gives 1 on its first draw.
    EXPECT_EQ(ids.Gera_Id(2), 0);
}

TEST_F(IdGeneratorTest, ADrawOnItsOwnConnectionOutlivesTheRollbackOfTheWorkItServed)
{
    Connection sale("sale");
    sale.setParams(qp::test::connectionParams(dbs.erp));
    sale.open();
    IdGenerator ids(conn);
    sale.beginTransaction();
    sale.execute("INSERT INTO fis_Notas_Saidas (Id_Nota, Numero, Tipo) VALUES (101, 1, -7)");
    // conn has no transaction open, so the raise commits by itself. Drawn on the sale's
    // connection, it would be rolled back to 100 and 101 would be given out twice.
    EXPECT_EQ(ids.Gera_Id(2), 101);
    // Seen by everyone at once, before the work that uses it ends.
    EXPECT_EQ(counters(), "101,50,0");
    sale.rollback();
    EXPECT_EQ(ids.Gera_Id(2), 102); // 101 is a gap, never handed out again
    EXPECT_EQ(counters(), "102,50,0");
}

// The number raised at once doubles up to the limit: 1 (101), 2 (102-103), then 4 (105-108) and 4
// again (109-112). A raise starts from the counter as it stands on the server, which is why 104,
// taken by the other client, is skipped.
TEST_F(IdGeneratorTest, ValuesSetAsideAreHandedOutInOrderWhileTheCounterStaysAhead)
{
    Connection other("other");
    other.setParams(qp::test::connectionParams(dbs.erp));
    other.open();
    IdGenerator outro(other);
    IdGenerator ids(conn);
    ids.setReserveLimit(4);
    EXPECT_EQ(ids.Gera_Id(2), 101); // a first draw sets nothing aside
    EXPECT_EQ(counters(), "101,50,0");
    EXPECT_EQ(ids.Gera_Id(2), 102); // then 2 at once
    EXPECT_EQ(counters(), "103,50,0");
    EXPECT_EQ(outro.Gera_Id(2), 104); // another program goes past what is set aside
    EXPECT_EQ(ids.Gera_Id(2), 103);
    EXPECT_EQ(ids.Gera_Id(3), 51); // each counter on its own
    for (qint64 expected : {105, 106, 107, 108, 109}) {
        EXPECT_EQ(ids.Gera_Id(2), expected);
    }
    EXPECT_EQ(counters(), "112,51,0"); // 4 at once at most: 105-108, then 109-112
    // Dropping 110-112 sends the next draw back to the server, where 112 becomes 113; the raise is
    // of one again, as on a first draw.
    ids.forgetReserved();
    EXPECT_EQ(ids.Gera_Id(2), 113); // 110-112 are gaps
    EXPECT_EQ(counters(), "113,51,0");
}

TEST_F(IdGeneratorTest, RacingClientsNeverGetTheSameId)
{
    constexpr int kPerClient = 300;
    // Both drawing one at a time, and one of them setting values aside.
    for (int limite : {1, 20}) {
        SCOPED_TRACE(limite);
        dbs.erpSql().exec("UPDATE sis_IDs SET Id_Nota_Saida = 100 WHERE Id_Loja = 1");
        // Each thread appends only to its own vector, so no lock is needed; both are joined before
        // the vectors are read or go out of scope.
        std::vector<qint64> got[2];
        auto client = [&](int n) {
            // Each client has its own connection, so the two meet only at the counter's row, as
            // separate programs would.
            Connection c("racer");
            c.setParams(qp::test::connectionParams(dbs.erp));
            c.open();
            IdGenerator ids(c);
            ids.setReserveLimit(n == 0 ? limite : 1);
            for (int i = 0; i < kPerClient; ++i) {
                got[n].push_back(ids.Gera_Id(2));
            }
        };
        std::thread a(client, 0), b(client, 1);
        a.join();
        b.join();
        std::set<qint64> all(got[0].begin(), got[0].end());
        all.insert(got[1].begin(), got[1].end());
        // The set drops duplicates, so 600 distinct values mean that no identifier was given
        // twice.
        EXPECT_EQ(all.size(), 2u * kPerClient);
        EXPECT_EQ(*all.begin(), 101);
        EXPECT_TRUE(std::is_sorted(got[0].begin(), got[0].end()));
        const qint64 counter = dbs.erpSql().value("Select Id_Nota_Saida From sis_IDs Where Id_Loja = 1").toLongLong();
        EXPECT_GE(counter, *all.rbegin());
        // A raise is made only when a value is needed, so at least the first of its block is
        // handed out. With a limit of 20 at most 19 stay unused; with 1 the counter equals the
        // highest identifier, 700.
        EXPECT_LT(counter, *all.rbegin() + limite); // no more set aside than one raise
    }
}

} // namespace
