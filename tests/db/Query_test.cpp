// The dataset layer against a real server: what each operation sends, and what the
// table holds afterwards.
#include "TestServer.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "db/SqlHelpers.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::db;
using qp::test::RawSql;
using qp::test::ScratchDatabases;

namespace {

// Each test works through two sides: conn and the queries on it are what is tested, while sql()
// sends plain statements to the same scratch database, so an expectation sees what the table holds
// and not only what the dataset remembers.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults 7 and 1 are neither zero nor NULL, so a post that also wrote the unassigned
        // columns would show up in the stored row.
        sql().exec("CREATE TABLE `Itens` ("
                   " `Id_Item` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                   " `Descricao` VARCHAR(60) NULL,"
                   " `Quantidade` DECIMAL(18,4) NOT NULL DEFAULT 0,"
                   " `Situacao` INT NOT NULL DEFAULT 7,"
                   " `Ativo` TINYINT(1) NOT NULL DEFAULT 1,"
                   " `Criado` DATE NULL) ENGINE=InnoDB;"
                   "CREATE TABLE `Fila` (`FILA_ID` INT NOT NULL AUTO_INCREMENT PRIMARY KEY, `ID` VARCHAR(64) NOT NULL)");
        conn.setParams(qp::test::connectionParams(dbs.erp));
        conn.open();
    }

    RawSql &sql() { return dbs.erpSql(); }

    // Declared before conn, and so destroyed after it: the connection goes before the databases it
    // points to.
    ScratchDatabases dbs;
    Connection conn{"test"};
};

TEST_F(QueryTest, AppendPostWritesOnlyAssignedColumnsAndReadsTheKeyBack)
{
    Query q(conn, "Itens_Query", "Select * From `Itens` &Limite");
    // The macro replaces &Limite in the text. "Limit 0" brings the columns without any row, which
    // is all that append needs.
    q.setMacro("Limite", "Limit 0");
    q.open();
    EXPECT_TRUE(q.isEmpty());

    q.append();
    q.field("Descricao").setValue(QString("Caneta"));
    q.field("Quantidade").setValue(2.03125); // four decimals, an exact half goes to even
    q.post();
    // Id_Item was never assigned; the server numbered the row, and post put that number into the
    // current record.
    EXPECT_EQ(GetFieldInt(q.field("Id_Item")), 1);

    q.append();
    q.field("Descricao").setValue(QString("Lápis"));
    q.post();
    EXPECT_EQ(GetFieldInt(q.field("Id_Item")), 2);
    // The statement itself returns no rows, so these two are the appended ones, held by the
    // dataset without a new open.
    EXPECT_EQ(q.recordCount(), 2);

    const auto rows = sql().rows("Select Id_Item, Descricao, Quantidade, Situacao, Ativo, Criado From Itens Order By Id_Item");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][1], "Caneta");
    // 2.03125 is exact in binary and lies midway between 2.0312 and 2.0313; rounding half up would
    // have stored 2.0313.
    EXPECT_EQ(*rows[0][2], "2.0312");
    EXPECT_EQ(*rows[0][3], "7"); // table default kept
    EXPECT_EQ(*rows[0][4], "1");
    EXPECT_FALSE(rows[0][5].has_value());
    EXPECT_EQ(*rows[1][1], "Lápis");
}

// Lookups are remembered by the address of the name's text; text built at run time may
// reuse an address for another name, and another statement brings other columns.
TEST_F(QueryTest, FieldsAreFoundByNameWhateverTheTextsAddress)
{
    sql().exec("INSERT INTO Itens (Descricao, Quantidade) VALUES ('Caneta', 2)");
    Query q(conn, "Itens_Query", "Select Id_Item, Descricao, Quantidade From `Itens`");
    q.open();
    char buffer[16];
    // From the second round on, the buffer's address has already stood for all four names. It last
    // held Id_Item (index 0) when Descricao (index 1) comes round again, so an answer taken from
    // the address alone would be wrong.
    for (int round = 0; round < 3; ++round) {
        for (const char *name : {"Descricao", "Quantidade", "DESCRICAO", "Id_Item"}) {
            qstrcpy(buffer, name); // one address, several names
            EXPECT_EQ(q.fieldIndex(QLatin1StringView(buffer)), q.fieldIndex(QString::fromLatin1(name))) << name;
        }
    }
    EXPECT_EQ(q.field(QLatin1StringView("descricao")).asString(), "Caneta");
    EXPECT_EQ(q.fieldIndex(QLatin1StringView("Nada")), -1);
    // The same QString, hence the same text address, is looked up before and after the statement
    // changes. Its index must go from 2 to 0, so whatever was remembered for the first statement
    // may not outlive it.
    const QString quantidade = QStringLiteral("Quantidade");
    EXPECT_EQ(q.fieldIndex(quantidade), 2);

    q.close();
    q.setSql("Select Quantidade, Descricao From `Itens`");
    q.open();
    EXPECT_EQ(q.fieldIndex(quantidade), 0);
    EXPECT_EQ(q.field(QLatin1StringView("Descricao")).asString(), "Caneta");
}

TEST_F(QueryTest, EditPostAndDeleteGoByTheKey)
{
    sql().exec("INSERT INTO Itens (Descricao, Situacao) VALUES ('a', 1), ('b', 2), ('c', 3)");
    Query q(conn, "Itens_Query", "Select * From `Itens` Order By `Id_Item`");
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    // The open leaves the first row current; one step makes Id_Item 2 the row to edit. The
    // neighbours' values 1 and 3 prove that the update touched no other row.
    q.next();
    q.edit();
    q.field("Situacao").setValue(20);
    q.post();
    EXPECT_EQ(sql().value("Select group_concat(Situacao Order By Id_Item) From Itens"), "1,20,3");
    EXPECT_EQ(sql().value("Select Descricao From Itens Where Id_Item = 2"), "b");

    q.remove(); // the next row becomes current
    EXPECT_EQ(q.field("Descricao").asString(), "c");
    EXPECT_EQ(sql().value("Select group_concat(Descricao Order By Id_Item) From Itens"), "a,c");

    EXPECT_TRUE(q.locate("Descricao", QString("a")));
    EXPECT_EQ(q.recNo(), 0);
    // A search that finds nothing leaves the current row where it was, here still row 0 (recNo
    // counts from zero).
    EXPECT_FALSE(q.locate("Descricao", QString("z")));
    EXPECT_EQ(q.recNo(), 0);
    // The text "3" matches an integer column, and the search moves forward from row a to row c.
    EXPECT_TRUE(q.locate("Situacao", QString("3")));
    EXPECT_EQ(q.field("Descricao").asString(), "c");
}

TEST_F(QueryTest, ParametersAreBoundWhateverTheyHold)
{
    // Each text would break a spliced statement in its own way: a lone quote, a backslash that
    // swallows the closing quote, a condition that is true for every row, a second statement, and
    // characters outside ASCII.
    const QStringList hostile = {"O'Hara", "a\\", "x' Or '1'='1", "\\'; Delete From Fila; --", "ç\"`"};
    for (const QString &id : hostile) {
        // The value is given as "id" for the marker :ID, so parameter names match without regard
        // to case.
        conn.execute("Insert Into `Fila` (`ID`) Values (:ID)", {{"id", id}});
    }
    EXPECT_EQ(sql().value("Select Count(*) From Fila"), QString::number(hostile.size()));
    for (const QString &id : hostile) {
        Query q(conn, "Fila_Query", "Select * From `Fila` Where `ID` = :ID");
        q.setParam("ID", id);
        q.open();
        // All five rows are in the table by now. Spliced in, the third text would select every one
        // of them; bound, it finds only itself.
        ASSERT_EQ(q.recordCount(), 1) << id.toStdString();
        EXPECT_EQ(q.field("ID").asString(), id);
    }
    EXPECT_EQ(conn.execute("Delete From `Fila` Where `ID` = :ID", {{"id", hostile[3]}}).affectedRows, 1u);
    EXPECT_EQ(sql().value("Select Count(*) From Fila"), QString::number(hostile.size() - 1));
}

TEST_F(QueryTest, MacrosMultiStatementsAndErrors)
{
    sql().exec("INSERT INTO Itens (Descricao) VALUES ('a'), ('b')");
    // One open runs both statements and shows the rows of the Select. The macro and the parameter
    // each occur in both statements, so every occurrence has to be replaced.
    Query q(conn, "Q",
            "Update `Itens` Set &Coluna = &Coluna + 1 Where `Id_Item` = :Id;\n"
            "Select &Coluna As `V` From `Itens` Where `Id_Item` = :Id;");
    q.setMacro("Coluna", "`Situacao`");
    q.setParam("Id", 2);
    q.open();
    // The default 7 plus 1, read by the second statement after the first has run; row 1 keeps its
    // 7.
    EXPECT_EQ(GetFieldInt(q.field("V")), 8);
    EXPECT_EQ(sql().value("Select Situacao From Itens Where Id_Item = 1"), "7");

    Query bad(conn, "Bad", "Select `Nao_Existe` From `Itens`");
    try {
        bad.open();
        FAIL() << "expected an error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains("Nao_Existe"));
        EXPECT_FALSE(IsLostConnectionMessage(e.message()));
    }
    // An open that fails must not leave the query looking open with no result behind it.
    EXPECT_FALSE(bad.isOpen());
}

TEST_F(QueryTest, AStreamedReadHoldsOneRowAndFreesItsConnectionWhenClosedEarly)
{
    // Values longer than a streamed column's buffer are fetched again in full.
    sql().exec("CREATE TABLE Longos (Id INT PRIMARY KEY, Texto TEXT, Valor DECIMAL(18,4) NULL, Dia DATE NULL);"
               "INSERT INTO Longos SELECT seq, REPEAT(CHAR(64 + seq MOD 26), seq * 37), IF(seq MOD 3, seq / 4, NULL),"
               " '2026-07-01' + INTERVAL seq DAY FROM seq_1_to_300");
    Query q(conn, "Q", "Select * From `Longos` Where `Id` > :De Order By `Id`");
    q.setParam("De", 0);
    q.openStreamed();
    ASSERT_TRUE(q.streamed());
    int n = 0;
    // Rows come one at a time, so each must be checked before next() replaces it. The lengths run
    // from 37 to 11100 characters, and every third Valor is NULL, so a length or null flag left
    // over from the row before would be noticed.
    for (; !q.eof(); q.next()) {
        ++n;
        ASSERT_EQ(GetFieldInt(q.field("Id")), n);
        ASSERT_EQ(q.field("Texto").asString(), QString(QChar(64 + n % 26)).repeated(n * 37));
        ASSERT_EQ(q.field("Valor").isNull(), n % 3 == 0);
        ASSERT_EQ(q.field("Dia").value().toDate(), QDate(2026, 7, 1).addDays(n));
        ASSERT_EQ(q.recordCount(), 1);
    }
    EXPECT_EQ(n, 300);
    // Running off the end finishes the streamed read by itself, without a close.
    EXPECT_FALSE(q.streamed());

    // Left after a few rows: the rest is dropped and the connection serves the next query,
    // the same statement included.
    q.openStreamed();
    // openStreamed already stands on row 1, so one step reaches row 2 with 298 rows still unread.
    q.next();
    EXPECT_EQ(GetFieldInt(q.field("Id")), 2);
    // MySQL accepts no other statement on a connection while rows of an unbuffered result are
    // pending; the close has to clear them before the count below can run.
    q.close();
    Query other(conn, "Other", "Select Count(*) From `Longos`");
    other.open();
    EXPECT_EQ(GetFieldInt(other.field(0)), 300);
    q.setParam("De", 298);
    // The same query now reads in the ordinary way: ids 299 and 300 lie above 298, and both are
    // held at once.
    q.open();
    EXPECT_EQ(q.recordCount(), 2);

    q.setParam("De", 300);
    q.openStreamed();
    // No id is above 300. An empty streamed read is at its end straight away, so a loop on eof()
    // does not run at all.
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.eof());

    // A refused read leaves the connection usable.
    EXPECT_THROW(Query(conn, "Nope", "Select `Nao_Existe` From `Longos`").openStreamed(), DbError);
    other.open();
    EXPECT_EQ(GetFieldInt(other.field(0)), 300);
}

TEST_F(QueryTest, BuscaCampoBindsTheValue)
{
    sql().exec("CREATE TABLE Vendedores_T (Id_Endereco INT PRIMARY KEY, Ven_Codigo VARCHAR(20));"
               "INSERT INTO Vendedores_T VALUES (5, 'O''Neil'), (6, '12')");
    // The arguments after the value are the column searched, the column returned and the table. No
    // match gives -1, as it does for 99 and for the empty text.
    EXPECT_EQ(Busca_Campo(conn, "O'Neil", "Ven_Codigo", "Id_Endereco", "Vendedores_T"), 5);
    EXPECT_EQ(Busca_Campo(conn, "12", "Ven_Codigo", "Id_Endereco", "Vendedores_T"), 6);
    EXPECT_EQ(Busca_Campo(conn, "99", "Ven_Codigo", "Id_Endereco", "Vendedores_T"), -1);
    EXPECT_EQ(Busca_Campo(conn, "", "Ven_Codigo", "Id_Endereco", "Vendedores_T"), -1);
}

TEST_F(QueryTest, ADroppedConnectionIsReportedAsLost)
{
    Query q(conn, "Q", "Select Count(*) From `Itens`");
    // A first successful open makes sure that the failure below comes from the kill and not from
    // the statement.
    q.open();
    // The kill needs a connection of its own, and conn learns of it only when it next talks to the
    // server.
    RawSql killer;
    killer.exec(QString("KILL CONNECTION %1").arg(conn.threadId()));
    try {
        q.open();
        FAIL() << "expected a lost connection";
    } catch (const LostConnectionError &e) {
        EXPECT_TRUE(IsLostConnectionMessage(e.message())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("Lost connection to MySQL server"));
    }
    // The next statement on the dead connection says the same.
    EXPECT_THROW(q.open(), LostConnectionError);
    // Nothing reconnects by itself: the query kept failing until the connection was opened again.
    // After that the same query object works without being rebuilt.
    conn.open();
    EXPECT_NO_THROW(q.open());
}

TEST_F(QueryTest, ARowOfAKeylessTableIsFoundByItsValuesAndNeverTwoAtOnce)
{
    // With no key, the old values of a row are all there is to find it by. The first two rows are
    // unique, one of them with two NULLs; the last two are identical.
    sql().exec(
        "CREATE TABLE Legado (Serie VARCHAR(10) NULL, Dia DATE NULL, Valor DECIMAL(18,4) NULL);"
        "INSERT INTO Legado VALUES ('A', '2016-12-05', 1), (NULL, NULL, 2), ('B', '2016-12-05', 3), ('B', '2016-12-05', 3)");
    Query q(conn, "Legado_Query", "Select * From Legado Order By Valor, Serie");
    q.open();
    // The NULLs of a row match null-safe.
    ASSERT_TRUE(q.locate("Valor", 2));
    // Serie and Dia are NULL in this row. A plain "=" is never true for NULL, so it would find
    // nothing to update.
    q.edit();
    q.field("Valor").setValue(20.5);
    q.post();
    ASSERT_TRUE(q.locate("Serie", QString("A")));
    q.remove();
    EXPECT_EQ(sql().value("SELECT GROUP_CONCAT(CONCAT(IFNULL(Serie, '-'), ':', Valor) ORDER BY Valor) FROM Legado"),
              "B:3.0000,B:3.0000,-:20.5000");

    // Two rows alike: touching one would touch both, so neither is.
    ASSERT_TRUE(q.locate("Serie", QString("B")));
    q.edit();
    q.field("Valor").setValue(4);
    EXPECT_THROW(q.post(), DbError);
    // The refused post leaves the edit pending; it is dropped here so that the removal is tried on
    // an unedited row.
    q.cancel();
    EXPECT_THROW(q.remove(), DbError);
    // A row changed meanwhile by someone else is not found any more.
    sql().exec("UPDATE Legado SET Valor = 21 WHERE Serie IS NULL");
    // The search looks at the rows the dataset holds, where Valor is still 20.5 although the table
    // now says 21. The removal then looks for the old values, matches no row, and must fail rather
    // than pass for done.
    ASSERT_TRUE(q.locate("Valor", 20.5));
    EXPECT_THROW(q.remove(), DbError);
    EXPECT_EQ(sql().value("SELECT GROUP_CONCAT(Valor ORDER BY Valor) FROM Legado"), "3.0000,3.0000,21.0000");
}

TEST_F(QueryTest, EverySessionIsStrictAndWaitsForLocksOnlySoLong)
{
    // Whatever the server's own mode, an amount a column cannot hold is refused, not clamped.
    sql().exec("SET GLOBAL sql_mode = ''");
    // A global sql_mode reaches only sessions that start after the change, hence a new connection
    // instead of the fixture's conn.
    Connection lax("lax");
    lax.setParams(qp::test::connectionParams(dbs.erp));
    try {
        lax.open();
    } catch (...) {
        // The global mode belongs to the whole server, so it is restored even when the open fails;
        // otherwise later tests would run with the empty mode.
        sql().exec("SET GLOBAL sql_mode = DEFAULT");
        throw;
    }
    sql().exec("SET GLOBAL sql_mode = DEFAULT");
    const ResultSet mode =
        lax.execute("Select @@SESSION.sql_mode, @@SESSION.innodb_lock_wait_timeout, @@SESSION.lock_wait_timeout");
    ASSERT_EQ(mode.rows.size(), 1u);
    EXPECT_EQ(mode.rows[0][0].toString(), "STRICT_TRANS_TABLES");
    EXPECT_EQ(mode.rows[0][1].toUInt(), ConnectionTimeouts::kInnodbLockWait);
    EXPECT_EQ(mode.rows[0][2].toUInt(), ConnectionTimeouts::kLockWait);
    try {
        // DECIMAL(18,4) has room for 14 digits before the point, and 1e20 needs 21. Without strict
        // mode MySQL would store the largest value that fits, with just a warning.
        lax.execute("Insert Into Itens (Quantidade) Values (:Q)", {{"q", QString("1e20")}});
        FAIL() << "an out-of-range amount was stored";
    } catch (const DbError &e) {
        EXPECT_EQ(ClassifyFailure(e), DbFailure::Refused) << e.message().toStdString();
    }
    EXPECT_EQ(sql().value("SELECT COUNT(*) FROM Itens"), "0");
}

TEST(ConnectionTest, CannotConnectIsAPlainError)
{
    Connection c("refused");
    ConnectionParams p = qp::test::connectionParams("mysql");
    // Connecting fails before there is any session to lose, and callers must be able to tell that
    // from a connection that dropped.
    p.port = 1; // nothing listens there
    c.setParams(p);
    try {
        c.open();
        FAIL() << "expected an error";
    } catch (const LostConnectionError &) {
        FAIL() << "a refused connection is not a lost one";
    } catch (const DbError &e) {
        EXPECT_FALSE(IsLostConnectionMessage(e.message())) << e.message().toStdString();
    }
    EXPECT_FALSE(c.isOpen());

    p = qp::test::connectionParams("mysql");
    // Here the server does answer, and refuses the login; that too must come out as a DbError.
    p.password = "wrong";
    c.setParams(p);
    EXPECT_THROW(c.open(), DbError);
}

TEST(LostConnectionRule, MatchesTheTextWithoutRegardToCase)
{
    EXPECT_TRUE(IsLostConnectionMessage("Lost connection to MySQL server during query"));
    // The phrase may stand anywhere in the message and in any case. Failing to connect, or a
    // server that has gone away, does not count.
    EXPECT_TRUE(IsLostConnectionMessage("* lost CONNECTION to mysql server"));
    EXPECT_FALSE(IsLostConnectionMessage("Can't connect to MySQL server on 'x' (111)"));
    EXPECT_FALSE(IsLostConnectionMessage("Server has gone away"));
}

} // namespace
