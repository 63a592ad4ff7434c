// The import queue: batches walked and removed, sales dispatched, and every sale imported
// exactly once whatever fails when.
#include "SalesImportFixture.h"
#include "db/DbError.h"

using qp::test::SalesImportFixture;

namespace {

using SalesImport = SalesImportFixture;

// A batch is an ID queued in VALIDACAODTO. One with no sale behind it still counts as handled and
// its queue row goes, or it would come back every cycle. Neither case writes a log line, so an
// idle service keeps its log quiet.
TEST_F(SalesImport, AnEmptyQueueDoesNothingAndABatchWithoutRowsIsJustRemoved)
{
    auto report = ciclo();
    EXPECT_EQ(report.handled, 0);
    EXPECT_EQ(report.failed, 0);
    EXPECT_TRUE(linhasLog().isEmpty());

    fila("VAZIO");
    report = ciclo();
    EXPECT_EQ(report.handled, 1);
    EXPECT_TRUE(linhasLog().isEmpty());
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

TEST_F(SalesImport, ZReductionsComeBeforeTheSalesOfTheirBatch)
{
    // The coupon count stored in the ERP is the difference of the two counters: 150 - 120 = 30.
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('Z1', 'ECF001', '05122016', 120, 150)");
    venda("Z1", 3);
    linha("Z1", 3, 1001);
    fila("Z1");
    EXPECT_EQ(ciclo().handled, 1);
    const QStringList logged = linhasLog();
    ASSERT_GE(logged.size(), 3);
    EXPECT_EQ(logged[0], "Importando ReduçãoZ");
    EXPECT_EQ(logged.indexOf("Processando Cupom: 3"), logged.indexOf(QString(31, '=')) + 1);
    // A missing separator gives index -1, and -1 + 1 = 0 would match a coupon line standing first.
    // This check rules that out.
    EXPECT_GT(logged.indexOf("Processando Cupom: 3"), 0);
    EXPECT_EQ(erpValor("SELECT Contador_Cupons_Fiscais FROM pdv_ReducoesZ"), "30");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    // The reductions table is counted on its own and added. Both terms are counts, so a sum of 0
    // means that each of them is 0.
    EXPECT_EQ(restoNoPelmora("Z1") + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt(), 0);
}

// The comparison is exact: lower case, a leading space and NULL all import as ordinary sales.
// Coupon 4 goes to the cancellation, so it never appears among the notes with Situacao 0, and its
// rows leave the point of sale like the others.
TEST_F(SalesImport, OnlyCanceladaExactlySGoesToTheCancellation)
{
    venda("K1", 1, "CANCELADA = 's'");
    venda("K1", 2, "CANCELADA = ' S'");
    venda("K1", 3, "CANCELADA = NULL");
    venda("K1", 4, "CANCELADA = 'S'");
    for (int cupom : {1, 2, 3, 4}) {
        linha("K1", cupom, 1001);
    }
    fila("K1");
    ciclo();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas WHERE Situacao = 0"), "1,2,3");
    EXPECT_EQ(restoNoPelmora("K1"), 0);
}

TEST_F(SalesImport, ABatchOfSeveralSalesImportsEachOneCompletely)
{
    venda("M1", 1, "TOTVENDA = 20");
    linha("M1", 1, 1001);
    linha("M1", 1, 1002);
    pagamento("M1", 1, "02", 20, 0, "G1");
    pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('M1', 'G1', 2)");
    venda("M1", 2, "TOTVENDA = 30");
    linha("M1", 2, 1001, "QTDVENDA = 3");
    pagamento("M1", 2, "03", 30, 0, "G2");
    pos().exec("INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, DATA_VENC) VALUES ('M1', 'G2', '000123', '05012017');"
               "INSERT INTO TITULODTO (ID) VALUES ('M1');"
               "INSERT INTO BAIXATITULODTO (ID) VALUES ('M1')");
    // Another batch's rows stay untouched.
    venda("OUTRO", 9);
    linha("OUTRO", 9, 1001);
    // The card row has the same GUID as one of M1's. A clean-up that matched on GUID without the
    // batch ID would delete it too.
    pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('OUTRO', 'G1', 1)");
    fila("M1");

    EXPECT_EQ(ciclo().handled, 1);
    // Coupon 1 has two item rows and coupon 2 has one, hence 1:2 and 2:1. The ledger gets one
    // movement for each item row, not for each unit, so coupon 2's quantity of 3 adds one row and
    // the total is 3.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', (SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota))"
                       " ORDER BY n.Numero) FROM fis_Notas_Saidas n"),
              "1:2,2:1");
    EXPECT_EQ(erpValor("SELECT Id_Condicao_Pagamento FROM fis_Notas_Saidas WHERE Numero = 1"), "3"); // on terms: card
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "3");
    EXPECT_EQ(restoNoPelmora("M1"), 0);
    // What is left is OUTRO's sale, its item and its card, one row in each table. That batch was
    // never queued.
    EXPECT_EQ(posValor("SELECT (SELECT COUNT(*) FROM VENDADTO) + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM CARTAODTO)"),
              "3");
}

TEST_F(SalesImport, AnIdHoldingQuotesBackslashesAndSqlIsOnlyEverAValue)
{
    // The ID closes a quoted literal, makes a condition true for every row and adds a second
    // statement, with a backslash before one quote to upset escaping as well. Pasted into SQL
    // text, it could match or delete other rows.
    const QString id = "x' OR '1'='1\\'; DELETE FROM VENDADTO; -- \"";
    venda(id, 1);
    linha(id, 1, 1001);
    pagamento(id, 1, "01", 10, 0, "G");
    pos().exec("INSERT INTO CHEQUEDTO (ID, GUID) VALUES (" + quoted(id) + ", 'G');"
               "INSERT INTO TITULODTO (ID) VALUES (" + quoted(id) + ")");
    fila(id);
    venda("x", 2); // what an unbound ID might have matched
    linha("x", 2, 1001);
    pos().exec("INSERT INTO TITULODTO (ID) VALUES ('x')");

    EXPECT_EQ(ciclo().handled, 1);
    EXPECT_EQ(restoNoPelmora(id), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    // The decoy's sale, item and title row are all still there, 1 + 1 + 1. It was never queued, so
    // nothing but a misread ID could have removed them.
    EXPECT_EQ(posValor("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE ID = 'x') + (SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = 'x')"
                       " + (SELECT COUNT(*) FROM TITULODTO WHERE ID = 'x')"),
              "3");
}

TEST_F(SalesImport, ASaleAlreadyCommittedIsNotImportedTwiceAndOnlyLeavesThePelmora)
{
    venda("A1", 77, "TOTVENDA = 20");
    linha("A1", 77, 1001);
    linha("A1", 77, 1002);
    fila("A1");
    ciclo();
    ASSERT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    // Drops the first import's lines, so that the check further down sees what the repeat logged.
    linhasLog();

    // The same coupon again, as if the run that committed it had stopped before its
    // clean-up of the point-of-sale rows.
    venda("A1", 77, "TOTVENDA = 20");
    linha("A1", 77, 1001);
    linha("A1", 77, 1002);
    pagamento("A1", 77, "01", 20);
    fila("A1");
    EXPECT_EQ(ciclo().handled, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "2");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "2");
    // One import leaves this counter at 501. The repeat is recognised before it takes a new note
    // ID, so the counter stays there.
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "501");
    EXPECT_TRUE(linhasLog().contains("Cupom 77 já importado anteriormente (NF 001-77); removendo do Pelmora."));
    EXPECT_EQ(restoNoPelmora("A1"), 0);

    // Another day or another register is another coupon.
    venda("A2", 77, "DATAMOVI = '06122016'");
    linha("A2", 77, 1001);
    fila("A2");
    ciclo();
    // The coupon number is again 77 and only the day differs, which is enough to make it a second
    // sale.
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "2");
}

// Each sale has its own fate inside a batch: those before the failing one stay committed and leave
// the point of sale, while the failing one keeps its rows and its batch's place in the queue.
// Other batches go on in the same cycle.
TEST_F(SalesImport, AFailureMidSaleRollsItBackKeepsItsRowsAndIsReportedOnce)
{
    // The ledger refuses the second sale's rows: its header and items are already written
    // when that happens.
    erp().exec("CREATE TRIGGER recusa BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
               " IF NEW.Numero = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'livro fechado'; END IF");
    venda("B1", 665);
    linha("B1", 665, 1001);
    venda("B1", 666);
    linha("B1", 666, 1001);
    linha("B1", 666, 1002);
    fila("B1");
    venda("B2", 667);
    linha("B2", 667, 1003);
    fila("B2");

    auto report = ciclo();
    // B2 is the batch handled and B1 the one that failed, even though B1's first sale went in.
    EXPECT_EQ(report.handled, 1);
    EXPECT_EQ(report.failed, 1);
    // The sale before it is imported and gone; the failing one left nothing in the ERP.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "665,667");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "2");
    // Three sales were tried and two committed, so the counter moves by two: the note ID taken for
    // 666 was rolled back with the rest of its transaction.
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "502");
    // These are 1001 from coupon 665 and 1003 from 667. Product 1002 was sold just in coupon 666,
    // so its date must have been undone too.
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Produtos WHERE Data_Ultima_Saida IS NOT NULL"), "2");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO"), "666");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM ITEMVENDADTO WHERE NUMCUPOM = 666"), "2");
    // The queue row outlives the sale that did go in, because removing it would leave coupon 666
    // with nothing to bring it back.
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(ID) FROM VALIDACAODTO"), "B1");
    const QString erro = "Erro Gerando NF do cupom: 666 - livro fechado";
    EXPECT_EQ(linhasLog().count(erro), 1);

    // The next cycle meets it again and stays quiet about it.
    venda("B3", 668);
    linha("B3", 668, 1001);
    fila("B3");
    report = ciclo();
    EXPECT_EQ(report.handled, 1);
    EXPECT_EQ(report.failed, 1);
    // The batch still counts as failed, but the same error is not written again, so a lasting
    // fault does not fill the log at every cycle.
    EXPECT_EQ(linhasLog().count(erro), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "3");

    // Once the cause is gone the batch goes through.
    erp().exec("DROP TRIGGER recusa");
    // B1 is taken up with coupon 666 alone, since 665 already left. Both of its items arrive, so
    // nothing from the failed try was kept or counted twice.
    report = ciclo();
    EXPECT_EQ(report.handled, 1);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas WHERE Id_Nota = (SELECT Id_Nota FROM fis_Notas_Saidas WHERE Numero = 666)"),
              "2");
    EXPECT_EQ(restoNoPelmora("B1"), 0);
}

TEST_F(SalesImport, ALostConnectionEndsTheCycleForTheApplicationsHandler)
{
    venda("C1", 1);
    linha("C1", 1, 1001);
    fila("C1");
    // Ends the import's own ERP connection on the server, so the client finds out at its next
    // statement.
    erp().exec(QString("KILL %1").arg(databases.Db_Quor.threadId()));
    try {
        ciclo();
        FAIL() << "the cycle went on without its ERP connection";
    } catch (const qp::Error &e) {
        // The error must leave the cycle with a text the lost-connection test recognises. Counted
        // as the batch's own failure, it would not reach the handler that reconnects.
        EXPECT_TRUE(qp::db::IsLostConnectionMessage(e.message())) << e.message().toStdString();
    }
    // The sale, its item and its queue row are all still there, so the cycle after the
    // reconnection can import the coupon whole.
    EXPECT_EQ(restoNoPelmora("C1"), 3);
    EXPECT_FALSE(linhasLog().join('\n').contains("Erro importando o lote"));

    ASSERT_TRUE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    EXPECT_EQ(ciclo().handled, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(restoNoPelmora("C1"), 0);
}

} // namespace
