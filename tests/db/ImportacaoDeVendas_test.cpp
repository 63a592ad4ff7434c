// The import queue: batches walked and removed, sales dispatched, and every sale imported
// exactly once whatever fails when.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"
#include "db/DbError.h"
#include "import/LotesPdv.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using qp::test::SalesImportFixture;
using namespace qp;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

using ImportacaoDeVendas = SalesImportFixture;

TEST_F(ImportacaoDeVendas, AnEmptyQueueDoesNothingAndABatchWithoutRowsIsJustRemoved)
{
    auto report = ciclo();
    EXPECT_EQ(report.concluidos, 0);
    EXPECT_EQ(report.mantidos, 0);
    EXPECT_TRUE(linhasLog().isEmpty());

    fila("VAZIO");
    report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_TRUE(linhasLog().isEmpty());
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "0");

    // A batch of titles and settlements only takes them along: nothing would read them again.
    pos().exec("INSERT INTO TITULODTO (ID) VALUES ('SO');INSERT INTO BAIXATITULODTO (ID) VALUES ('SO');"
               "INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('SO', 'G', 1)");
    fila("SO");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(restoNoPelmora("SO"), 0);
}

TEST_F(ImportacaoDeVendas, ZReductionsComeBeforeTheSalesOfTheirBatch)
{
    pos().exec(
        "INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('Z1', 'ECF001', '05122016', 120, 150)");
    venda("Z1", 3);
    linha("Z1", 3, 1001);
    fila("Z1");
    EXPECT_EQ(ciclo().concluidos, 1);
    const QStringList logged = linhasLog();
    ASSERT_GE(logged.size(), 3);
    EXPECT_EQ(logged[0], "Importando ReduçãoZ");
    EXPECT_EQ(logged.indexOf("Processando Cupom: 3"), logged.indexOf(QString(31, '=')) + 1);
    EXPECT_GT(logged.indexOf("Processando Cupom: 3"), 0);
    EXPECT_EQ(erpValor("SELECT Contador_Cupons_Fiscais FROM pdv_ReducoesZ"), "30");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(restoNoPelmora("Z1") + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt(), 0);
}

TEST_F(ImportacaoDeVendas, OnlyCanceladaExactlySGoesToTheCancellation)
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
    // The cancelled coupon never sold here: its invoice is made cancelled, with no stock exit.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas WHERE Situacao = 1"), "4");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes WHERE Numero = 4"), "0");
    EXPECT_EQ(restoNoPelmora("K1"), 0);
}

TEST_F(ImportacaoDeVendas, ABatchOfSeveralSalesImportsEachOneCompletely)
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
    pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('OUTRO', 'G1', 1)");
    fila("M1");

    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(
        erpValor(
            "SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', (SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota))"
            " ORDER BY n.Numero) FROM fis_Notas_Saidas n"),
        "1:2,2:1");
    EXPECT_EQ(erpValor("SELECT Id_Condicao_Pagamento FROM fis_Notas_Saidas WHERE Numero = 1"), "3"); // on terms: card
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "3");
    EXPECT_EQ(restoNoPelmora("M1"), 0);
    EXPECT_EQ(
        posValor(
            "SELECT (SELECT COUNT(*) FROM VENDADTO) + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM CARTAODTO)"),
        "3");
}

// The queue's batches are read several at a time, each row going to the batch whose ID is
// exactly its own: names the server's collation takes for one (the same but for case,
// trailing blanks, letters outside ASCII) stay apart, and every sale still goes in once.
TEST_F(ImportacaoDeVendas, BatchesReadTogetherOrAloneImportEverySaleOnce)
{
    EXPECT_EQ(import::LotesPdv::lotesParaLer({"A1", "CASO", "caso", "B2 ", "AÇÃO", "C3", "C3", "", "  "}),
              QStringList({"A1", "CASO", "caso", "B2 ", "AÇÃO", "C3"}));

    int cupom = 0;
    for (const QString id : {"A1", "CASO", "caso", "B2 ", "AÇÃO", "C3"}) {
        for (int i = 0; i < 2; ++i) {
            venda(id, ++cupom);
            linha(id, cupom, 1001);
            pagamento(id, cupom, "01", 10, 0, QString("G%1").arg(cupom));
        }
        fila(id);
    }
    const auto report = ciclo();
    EXPECT_EQ(report.mantidos, 0);
    EXPECT_EQ(erpValor("SELECT COUNT(DISTINCT Numero) FROM fis_Notas_Saidas"), "12");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "12");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "12");
    EXPECT_EQ(posValor("SELECT (SELECT COUNT(*) FROM VENDADTO) + (SELECT COUNT(*) FROM ITEMVENDADTO)"
                       " + (SELECT COUNT(*) FROM PAGAMENTODTO) + (SELECT COUNT(*) FROM VALIDACAODTO)"),
              "0");
}

// What one read of batches holds is bounded by their sales, not by how many batches there are.
TEST_F(ImportacaoDeVendas, BatchesAreReadTogetherOnlyAsFarAsTheirSalesFit)
{
    for (const auto &[id, vendas] : {std::pair{"A", 2}, std::pair{"B", 2}, std::pair{"C", 1}, std::pair{"D", 9}}) {
        for (int i = 1; i <= vendas; ++i) {
            venda(id, i);
            linha(id, i, 1001);
        }
    }
    import::LotesPdv lotes(databases.Db_Pel_Exporta, 3);
    db::Query itens(databases.Db_Pel_Exporta, "Itens", "Select * From ITEMVENDADTO Where ID = :ID And NUMCUPOM = :NUMCUPOM");

    lotes.carrega({"A", "B", "C"});
    EXPECT_TRUE(lotes.contem("A"));
    ASSERT_TRUE(lotes.abre(import::LotesPdv::Itens, itens, "A", 2));
    EXPECT_EQ(itens.recordCount(), 1);
    EXPECT_EQ(itens.param("NUMCUPOM").toLongLong(), 2);
    // B would go past 3 sales: it is read with the batches after it.
    EXPECT_FALSE(lotes.contem("B"));
    EXPECT_FALSE(lotes.considerado("B"));
    EXPECT_FALSE(lotes.abre(import::LotesPdv::Itens, itens, "B", 1));

    lotes.carrega({"B", "C"});
    EXPECT_TRUE(lotes.contem("B") && lotes.contem("C"));

    // A first batch larger alone is read on its own.
    lotes.carrega({"D", "A"});
    EXPECT_FALSE(lotes.contem("D"));
    EXPECT_TRUE(lotes.considerado("D"));
    EXPECT_FALSE(lotes.considerado("A"));
}

// The products' last sale date is written with the group, as each sale in turn would have
// left it; should the ERP refuse it, only the sale concerned ends up waiting.
TEST_F(ImportacaoDeVendas, TheProductsLastSaleDateIsTheLastSalesAndARefusalKeepsOnlyItsSale)
{
    venda("D1", 1, "DATAMOVI = '07122016'");
    linha("D1", 1, 1001);
    linha("D1", 1, 1002);
    fila("D1");
    venda("D2", 2);
    linha("D2", 2, 1001);
    fila("D2");
    EXPECT_EQ(ciclo().importadas, 2);
    const QString datas = "SELECT GROUP_CONCAT(CONCAT(Id_Produto, ':', IFNULL(Data_Ultima_Saida, '-')) ORDER BY Id_Produto)"
                          " FROM est_Produtos WHERE Id_Produto IN (1001, 1002, 1003)";
    EXPECT_EQ(erpValor(datas), "1001:2016-12-05,1002:2016-12-07,1003:-");

    erp().exec("CREATE TRIGGER recusa BEFORE UPDATE ON est_Produtos FOR EACH ROW"
               " IF NEW.Id_Produto = 1003 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'produto bloqueado'; END IF");
    for (int cupom : {3, 4, 5}) {
        const QString id = QString("E%1").arg(cupom);
        venda(id, cupom, "DATAMOVI = '09122016'");
        linha(id, cupom, cupom == 4 ? 1003 : 1001);
        fila(id);
    }
    // The group of the three is undone as it ends and redone sale by sale in the same cycle.
    auto report = ciclo();
    EXPECT_EQ(report.importadas, 2);
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "1,2,3,5");
    const QStringList linhas = linhasLog();
    EXPECT_EQ(linhas
                  .filter(QRegularExpression(
                      "^Grupo de 3 vendas desfeito \\(.*produto bloqueado.*\\); seus lotes são processados de novo\\.$"))
                  .size(),
              1);
    EXPECT_EQ(linhas.count("Erro Gerando NF do cupom: 4 - produto bloqueado"), 1);
    report = ciclo();
    EXPECT_EQ(report.importadas, 0);
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO"), "4");
    EXPECT_EQ(erpValor(datas), "1001:2016-12-09,1002:2016-12-07,1003:-");
    erp().exec("DROP TRIGGER recusa");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(erpValor(datas), "1001:2016-12-09,1002:2016-12-07,1003:2016-12-09");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VENDADTO"), "0");
}

// A group full in the middle of a batch and undone as it closes: the batch's sale in it
// stays whole at the point of sale, the batch's later sale does not take the batch's rows
// with it, and the group's other sales import in the same cycle, sale by sale.
TEST_F(ImportacaoDeVendas, AGroupUndoneInTheMiddleOfABatchKeepsTheBatchAndRedoesItsSales)
{
    erp().exec("CREATE TRIGGER recusa BEFORE UPDATE ON est_Produtos FOR EACH ROW"
               " IF NEW.Id_Produto = 1003 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'produto bloqueado'; END IF");
    for (int cupom = 1; cupom <= 19; ++cupom) {
        const QString id = QString("A%1").arg(cupom, 2, 10, QChar('0'));
        venda(id, cupom);
        linha(id, cupom, cupom == 1 ? 1003 : 1001);
        pagamento(id, cupom, "01", 10);
        fila(id);
    }
    for (int cupom : {20, 21}) {
        venda("B", cupom);
        linha("B", cupom, 1002);
        pagamento("B", cupom, "01", 10);
    }
    fila("B");

    const auto report = ciclo();
    EXPECT_EQ(report.importadas, 20);
    EXPECT_EQ(report.concluidos, 19);
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 1"), "0");
    EXPECT_EQ(restoNoPelmora("A01"), 4);
    EXPECT_EQ(restoNoPelmora("B"), 0);
    // The log names only the invoices that stand, each once.
    const QStringList linhas = linhasLog();
    EXPECT_EQ(linhas.filter(QRegularExpression("^NF: 001-\\d+ gerada corretamente\\.$")).size(), 20);
    EXPECT_EQ(linhas.filter("NF: 001-1 gerada").size(), 0);
    EXPECT_EQ(linhas.count("Erro Gerando NF do cupom: 1 - produto bloqueado"), 1);

    erp().exec("DROP TRIGGER recusa");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(DISTINCT Numero) FROM fis_Notas_Saidas"), "21");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VENDADTO") + posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "00");
}

TEST_F(ImportacaoDeVendas, AnIdHoldingQuotesBackslashesAndSqlIsOnlyEverAValue)
{
    const QString id = "x' OR '1'='1\\'; DELETE FROM VENDADTO; -- \"";
    venda(id, 1);
    linha(id, 1, 1001);
    pagamento(id, 1, "01", 10, 0, "G");
    pos().exec("INSERT INTO CHEQUEDTO (ID, GUID) VALUES (" + quoted(id) +
               ", 'G');"
               "INSERT INTO TITULODTO (ID) VALUES (" +
               quoted(id) + ")");
    fila(id);
    venda("x", 2); // what an unbound ID might have matched
    linha("x", 2, 1001);
    pos().exec("INSERT INTO TITULODTO (ID) VALUES ('x')");

    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(restoNoPelmora(id), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(
        posValor("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE ID = 'x') + (SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = 'x')"
                 " + (SELECT COUNT(*) FROM TITULODTO WHERE ID = 'x')"),
        "3");
}

TEST_F(ImportacaoDeVendas, ASaleAlreadyCommittedIsNotImportedTwiceAndOnlyLeavesThePelmora)
{
    venda("A1", 77, "TOTVENDA = 20");
    linha("A1", 77, 1001);
    linha("A1", 77, 1002);
    fila("A1");
    ciclo();
    ASSERT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    linhasLog();

    // The same coupon again, as if the run that committed it had stopped before its
    // clean-up of the point-of-sale rows.
    venda("A1", 77, "TOTVENDA = 20");
    linha("A1", 77, 1001);
    linha("A1", 77, 1002);
    pagamento("A1", 77, "01", 20);
    fila("A1");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "2");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "2");
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "501");
    EXPECT_TRUE(linhasLog().contains("Cupom 77 já importado anteriormente (NF 001-77); removendo do Pelmora."));
    EXPECT_EQ(restoNoPelmora("A1"), 0);

    // Another day or another register is another coupon.
    venda("A2", 77, "DATAMOVI = '06122016'");
    linha("A2", 77, 1001);
    fila("A2");
    ciclo();
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "2");
}

TEST_F(ImportacaoDeVendas, ARowRefusedInAGroupOfTwentyKeepsExactlyItsSale)
{
    // Twenty sales of a batch each, one group: their items go to the ERP in one statement,
    // which the ERP refuses for sale 113's line.
    erp().exec("CREATE TRIGGER recusa BEFORE INSERT ON fis_Itens_Saidas FOR EACH ROW"
               " IF NEW.Quantidade > 100 THEN SIGNAL SQLSTATE '22003' SET MESSAGE_TEXT = 'quantidade'; END IF");
    for (int cupom = 101; cupom <= 120; ++cupom) {
        const QString lote = QString("G%1").arg(cupom);
        venda(lote, cupom, QString("TOTVENDA = %1").arg(cupom));
        linha(lote, cupom, 1001 + cupom % 3, QString("PCOVENDA = %1").arg(cupom) + (cupom == 113 ? ", QTDVENDA = 200" : ""));
        pagamento(lote, cupom, "01", cupom);
        fila(lote);
    }

    const auto report = ciclo();
    const QStringList logged = linhasLog();
    EXPECT_EQ(report.importadas, 19);
    EXPECT_EQ(report.concluidos, 19);
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_TRUE(logged.contains("Grupo de 20 vendas desfeito (quantidade); seus lotes são processados de novo."))
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged.count("Erro gravando ítem do cupom: 113 - quantidade"), 1) << logged.join('\n').toStdString();
    EXPECT_FALSE(logged.contains("NF: 001-113 gerada corretamente."));
    EXPECT_EQ(logged.count("NF: 001-120 gerada corretamente."), 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 113"), "0");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "19");
    // Walked again, the sales drew the keys of the undone group again: the refused sale's
    // is the only gap.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(DISTINCT Id_Nota - Numero) FROM fis_Notas_Saidas"), "400");
    // Every row took its own sale's keys: ledger rows their item's, payments their instalment's.
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes m JOIN fis_Itens_Saidas i ON i.Id_Item = m.Id_Item"
                       " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"
                       " WHERE m.Id_Nota = n.Id_Nota AND m.Numero = n.Numero AND i.Valor_Unitario = n.Numero"),
              "19");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Pagamentos p JOIN crb_Parcelas pc ON pc.Id_Parcela = p.Id_Parcela"
                       " JOIN crb_Titulos t ON t.Id_Titulo = pc.Id_Titulo JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota"
                       " WHERE p.Valor_Pago = n.Numero AND pc.Valor_Parcela = n.Numero"),
              "19");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(ID) FROM VALIDACAODTO"), "G113");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO"), "113");

    // Mended, it goes in alone at the next cycle.
    pos().exec("UPDATE ITEMVENDADTO SET QTDVENDA = 1 WHERE NUMCUPOM = 113");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "20");
}

TEST_F(ImportacaoDeVendas, ASaleStoredBeforeInTheMiddleOfAGroupOnlyLeavesThePelmora)
{
    venda("S3", 303);
    linha("S3", 303, 1001);
    fila("S3");
    ciclo();
    ASSERT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    linhasLog();

    // Its rows back among four new sales, as if the run that stored it had stopped before its
    // clean-up: the group's one check finds it.
    for (int cupom = 301; cupom <= 305; ++cupom) {
        const QString lote = QString("S%1").arg(cupom);
        venda(lote, cupom);
        linha(lote, cupom, 1001);
        fila(lote);
    }
    const auto report = ciclo();
    const QStringList logged = linhasLog();
    EXPECT_EQ(report.concluidos, 5);
    EXPECT_EQ(report.importadas, 4);
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "301,302,303,304,305");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "5");
    EXPECT_EQ(logged.count("Cupom 303 já importado anteriormente (NF 001-303); removendo do Pelmora."), 1)
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.filter("desfeito").isEmpty()) << logged.join('\n').toStdString();
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

TEST_F(ImportacaoDeVendas, AFailureMidSaleRollsItBackKeepsItsRowsAndIsReportedOnce)
{
    // The ledger refuses the second sale's rows: its header and items are already written
    // when that happens.
    erp().exec("CREATE TRIGGER recusa BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
               " IF NEW.Numero = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'livro fechado'; END IF");
    venda("B1", 665, "TOTVENDA = 10");
    linha("B1", 665, 1001);
    pagamento("B1", 665, "02", 10, 0, "G665");
    venda("B1", 666, "TOTVENDA = 30");
    linha("B1", 666, 1001);
    linha("B1", 666, 1002);
    pagamento("B1", 666, "02", 30, 0, "G666");
    pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('B1', 'G665', 1), ('B1', 'G666', 2)");
    fila("B1");
    venda("B2", 667);
    linha("B2", 667, 1003);
    fila("B2");

    auto report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 1);
    // The sale before it is imported and gone; the failing one left nothing in the ERP.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "665,667");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "2");
    // The rolled-back sale's identifier is not handed out again: a gap.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Id_Nota ORDER BY Id_Nota) FROM fis_Notas_Saidas"), "501,503");
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "503");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Produtos WHERE Data_Ultima_Saida IS NOT NULL"), "2");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO"), "666");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM ITEMVENDADTO WHERE NUMCUPOM = 666"), "2");
    // Of the batch's cards, only the kept sale's stays.
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(GUID) FROM CARTAODTO"), "G666");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM PAGAMENTODTO"), "666");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(ID) FROM VALIDACAODTO"), "B1");
    const QString erro = "Erro Gerando NF do cupom: 666 - livro fechado";
    EXPECT_EQ(linhasLog().count(erro), 1);

    // The next cycle meets it again and stays quiet about it.
    venda("B3", 668);
    linha("B3", 668, 1001);
    fila("B3");
    report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(linhasLog().count(erro), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "3");

    // Once the cause is gone the batch goes through.
    erp().exec("DROP TRIGGER recusa");
    report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 0);
    EXPECT_EQ(
        erpValor(
            "SELECT COUNT(*) FROM fis_Itens_Saidas WHERE Id_Nota = (SELECT Id_Nota FROM fis_Notas_Saidas WHERE Numero = 666)"),
        "2");
    EXPECT_EQ(restoNoPelmora("B1"), 0);
}

TEST_F(ImportacaoDeVendas, ALostConnectionEndsTheCycleForTheApplicationsHandler)
{
    // The ERP connection, then the one its identifiers are drawn on.
    int cupom = 0;
    for (qp::db::Connection *perdida : {&databases.Db_Quor, &databases.Db_Quor_Ids}) {
        SCOPED_TRACE(perdida->name().toStdString());
        ++cupom;
        const QString id = QString("C%1").arg(cupom);
        venda(id, cupom);
        linha(id, cupom, 1001);
        fila(id);
        erp().exec(QString("KILL %1").arg(perdida->threadId()));
        try {
            ciclo();
            ADD_FAILURE() << "the cycle went on without its connection";
        } catch (const qp::Error &e) {
            EXPECT_TRUE(qp::db::IsLostConnectionMessage(e.message())) << e.message().toStdString();
        }
        EXPECT_EQ(restoNoPelmora(id), 3);
        EXPECT_FALSE(linhasLog().join('\n').contains("Erro importando o lote"));

        ASSERT_TRUE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
        EXPECT_EQ(ciclo().concluidos, 1);
        EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), QString::number(cupom));
        EXPECT_EQ(restoNoPelmora(id), 0);
    }
}

TEST_F(ImportacaoDeVendas, AnotherProgramDrawsIdentifiersWhileASaleIsUnderWay)
{
    venda("D1", 1);
    linha("D1", 1, 1001);
    fila("D1");
    // Another program holds the product's row: the sale waits on it with its invoice
    // already written, its identifier drawn.
    qp::db::Connection segura("segura");
    segura.setParams(qp::test::connectionParams(dbs.erp));
    segura.open();
    segura.beginTransaction();
    segura.execute("SELECT Id_Produto FROM est_Produtos WHERE Id_Produto = 1001 FOR UPDATE");
    std::atomic<int> sacados{-1};
    std::thread outroPrograma([&] {
        qp::db::Connection c("outro");
        c.setParams(qp::test::connectionParams(dbs.erp));
        c.open();
        c.execute("SET SESSION innodb_lock_wait_timeout = 1");
        // The sale's draw is visible at once: it did not wait for the sale to commit.
        for (int i = 0; i < 1000 && c.execute("SELECT Id_Nota_Saida FROM sis_IDs").rows.front().value(0).toInt() == 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int n = 0;
        for (int i = 0; i < 5; ++i) {
            try {
                c.execute("UPDATE sis_IDs SET Id_Nota_Saida = Last_Insert_Id(Id_Nota_Saida + 1) WHERE Id_Loja = 1");
                ++n;
            } catch (const qp::db::DbError &) {
            }
        }
        sacados = n;
        segura.rollback();
    });
    const auto report = ciclo();
    outroPrograma.join();
    EXPECT_EQ(sacados, 5);
    EXPECT_EQ(report.importadas, 1);
    // The sale's identifier came before the other program's five.
    EXPECT_EQ(erpValor("SELECT Id_Nota FROM fis_Notas_Saidas"), "501");
    EXPECT_EQ(erpValor("SELECT Id_Nota_Saida FROM sis_IDs"), "506");
}

// A sale the ERP refuses or lacks a record for: one kind per row. Each case is a sale 10
// with the fault, followed by a sound sale 11 in its batch and a sound sale 12 in the next
// batch; `mend` is what the operator does about it.
struct VendaMantida {
    const char *nome;
    const char *erp;      // ERP rows that make the fault
    const char *venda;    // columns of sale 10
    const char *linha;    // columns of its line
    const char *relato;   // the report, whole or (ending in "- ") its beginning
    const char *conserto; // "erp:" or "pos:" and the statements that mend it
    bool soEla;           // whether only this sale is held (a counter behind holds every sale)
};

void PrintTo(const VendaMantida &c, std::ostream *os) { *os << c.nome; }

class SaleKept : public SalesImportFixture, public ::testing::WithParamInterface<VendaMantida> {};

TEST_P(SaleKept, StaysWholeInThePelmoraIsReportedOnceHoldsUpNothingAndImportsOnceMended)
{
    const VendaMantida &c = GetParam();
    if (*c.erp) {
        erp().exec(c.erp);
    }
    venda("K", 10, c.venda);
    linha("K", 10, 1001, c.linha);
    venda("K", 11);
    linha("K", 11, 1002);
    fila("K");
    venda("L", 12);
    linha("L", 12, 1003);
    fila("L");

    auto report = ciclo();
    QStringList logged = linhasLog();
    const QString relato = QString::fromUtf8(c.relato);
    const auto relatos = [&relato](const QStringList &lines) {
        return relato.endsWith("- ") ? lines.filter(QRegularExpression("^" + QRegularExpression::escape(relato))).size()
                                     : static_cast<qsizetype>(lines.count(relato));
    };
    EXPECT_EQ(relatos(logged), 1) << logged.join('\n').toStdString();
    EXPECT_FALSE(logged.contains("NF: 001-10 gerada corretamente."));
    EXPECT_EQ(
        erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas n JOIN fis_Itens_Saidas i ON i.Id_Nota = n.Id_Nota WHERE n.Numero = 10"),
        "0");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes WHERE Numero = 10"), "0");
    EXPECT_EQ(
        posValor("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE NUMCUPOM = 10) + (SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = 'K'"
                 " AND (NUMCUPOM = 10 OR NUMCUPOM IS NULL))"),
        "2");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM VALIDACAODTO"), c.soEla ? "K" : "K,L");
    if (c.soEla) {
        EXPECT_EQ(report.importadas, 2);
        EXPECT_EQ(report.concluidos, 1);
        EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas WHERE Tipo = -7"), "11,12");
        EXPECT_EQ(restoNoPelmora("L"), 0);
    }

    // Retried at the next cycle, quietly.
    report = ciclo();
    EXPECT_EQ(report.importadas, 0);
    EXPECT_EQ(linhasLog(), QStringList{});

    const QString conserto = QString::fromUtf8(c.conserto);
    (conserto.startsWith("erp:") ? erp() : pos()).exec(conserto.mid(4));
    report = ciclo();
    logged = linhasLog();
    EXPECT_TRUE(logged.contains("NF: 001-10 gerada corretamente.")) << logged.join('\n').toStdString();
    EXPECT_EQ(relatos(logged), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas n JOIN est_Movimentacoes m ON m.Id_Nota = n.Id_Nota"
                       " WHERE n.Numero IN (10, 11, 12) AND n.Tipo = -7"),
              "3");
    EXPECT_EQ(restoNoPelmora("K") + restoNoPelmora("L"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, SaleKept,
    ::testing::Values(
        VendaMantida{"customer", "", "CLIENTE = 999, NUMPRE = 42", "",
                     "Erro Gerando NF da PréVenda: 42 - Cliente: 999 não encontrado no Quorvane.",
                     "pos:UPDATE VENDADTO SET CLIENTE = 1 WHERE NUMCUPOM = 10", true},
        VendaMantida{"register", "", "NUMSERIE = 'ECF404'", "",
                     "Erro Gerando NF da PréVenda: 0 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas).",
                     "erp:INSERT INTO pdv_Caixas VALUES (2, 'ECF404', 'Fab', 'Mod', '001', 'A')", true},
        VendaMantida{"product", "", "", "PRODUTO = 5555",
                     "Erro Gerando NF do cupom: 10 - Produto: 5555 não encontrado no Quorvane.",
                     "erp:CREATE TEMPORARY TABLE p AS SELECT * FROM est_Produtos WHERE Id_Produto = 1001;"
                     " UPDATE p SET Id_Produto = 5555; INSERT INTO est_Produtos SELECT * FROM p",
                     true},
        VendaMantida{"no date", "", "DATAMOVI = '31022016'", "", "Erro Gerando NF do cupom: 10 - Data inválida: 31022016",
                     "pos:UPDATE VENDADTO SET DATAMOVI = '05122016' WHERE NUMCUPOM = 10", true},
        VendaMantida{"lines without coupon", "", "", "NUMCUPOM = NULL",
                     "Erro Gerando NF do cupom: 10 - nenhum item encontrado no Pelmora.",
                     "pos:UPDATE ITEMVENDADTO SET NUMCUPOM = 10 WHERE NUMCUPOM IS NULL", true},
        // Amounts are worked out in double precision: beyond DECIMAL(15,4) their fourth
        // decimal would not be exact, so they wait before anything is written.
        VendaMantida{"header out of range", "", "TOTVENDA = 99999999999999, VALACRES = 99999999999999", "",
                     "Erro Gerando NF do cupom: 10 - TOTVENDA fora do intervalo aceito: 99999999999999",
                     "pos:UPDATE VENDADTO SET TOTVENDA = 10, VALACRES = 0 WHERE NUMCUPOM = 10", true},
        VendaMantida{"barcode as quantity", "", "", "QTDVENDA = 7891234567895, PCOVENDA = 100",
                     "Erro Gerando NF do cupom: 10 - QTDVENDA fora do intervalo aceito: 7891234567895 (linha 1 do cupom)",
                     "pos:UPDATE ITEMVENDADTO SET QTDVENDA = 1, PCOVENDA = 10 WHERE NUMCUPOM = 10", true},
        VendaMantida{"item refused",
                     "CREATE TRIGGER recusa BEFORE INSERT ON fis_Itens_Saidas FOR EACH ROW"
                     " IF NEW.Quantidade > 100 THEN SIGNAL SQLSTATE '22003' SET MESSAGE_TEXT = 'quantidade'; END IF",
                     "", "QTDVENDA = 200", "Erro gravando ítem do cupom: 10 - quantidade",
                     "pos:UPDATE ITEMVENDADTO SET QTDVENDA = 1 WHERE NUMCUPOM = 10", true},
        VendaMantida{"counter behind its table",
                     "INSERT INTO fis_Notas_Saidas (Id_Nota, Numero, Tipo) SELECT seq, seq + 9000, 1 FROM seq_501_to_600", "", "",
                     "Grava_Nota(): Erro gravando nota do cupom: 10 - ", "erp:UPDATE sis_IDs SET Id_Nota_Saida = 700", false}),
    [](const ::testing::TestParamInfo<VendaMantida> &caso) {
        std::string name = caso.param.nome;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(ImportacaoDeVendas, ADeadlockIsRetriedQuietlyAndReportedOnlyWhenItKeepsHappening)
{
    // Sale 19 goes in the same group as sale 20, which meets the deadlock: the server has
    // rolled back the group's transaction, so neither stands nor leaves its exit in the
    // balances carried forward.
    erp().exec("CREATE TRIGGER impasse BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
               " IF NEW.Numero = 20 THEN"
               " SIGNAL SQLSTATE '40001' SET MESSAGE_TEXT = 'Deadlock found when trying to get lock', MYSQL_ERRNO = 1213;"
               " END IF");
    venda("D0", 19);
    linha("D0", 19, 1001);
    fila("D0");
    venda("D1", 20);
    linha("D1", 20, 1001);
    fila("D1");
    const QString relato = "Processa_Validacoes(): Erro importando o lote D1 - Deadlock found when trying to get lock"
                           " (o lote continua no Pelmora e será importado novamente)";
    for (int vez = 1; vez <= 4; ++vez) {
        SCOPED_TRACE(vez);
        const auto report = ciclo();
        EXPECT_EQ(report.mantidos, 2);
        EXPECT_EQ(report.importadas, 0);
        EXPECT_EQ(linhasLog().count(relato), vez == 3 ? 1 : 0);
        EXPECT_EQ(restoNoPelmora("D0") + restoNoPelmora("D1"), 6);
    }
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    erp().exec("DROP TRIGGER impasse");
    EXPECT_EQ(ciclo().concluidos, 2);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "2");
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(i.Saldo ORDER BY n.Numero) FROM fis_Itens_Saidas i"
                       " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"),
              "0.0000,-1.0000");
}

// A reduction that meets a deadlock (on a cluster, another node's transaction got there
// first) waits quietly like a sale does, and is said once it keeps happening.
TEST_F(ImportacaoDeVendas, AReductionThatMeetsADeadlockWaitsQuietly)
{
    erp().exec("CREATE TRIGGER impasse BEFORE INSERT ON pdv_ReducoesZ FOR EACH ROW"
               " SIGNAL SQLSTATE '40001' SET MESSAGE_TEXT = 'Deadlock found when trying to get lock', MYSQL_ERRNO = 1213");
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI) VALUES ('Z9', 'ECF001', '05122016')");
    fila("Z9");
    for (int vez = 1; vez <= 4; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_EQ(ciclo().mantidos, 1);
        EXPECT_EQ(linhasLog().filter("Erro Importando ReduçãoZ do dia: 05/12/2016 - Deadlock found").size(), vez == 3 ? 1 : 0);
    }
    erp().exec("DROP TRIGGER impasse");
    EXPECT_EQ(ciclo().reducoes, 1);
    EXPECT_EQ(restoNoPelmora("Z9") + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt(), 0);
}

TEST_F(ImportacaoDeVendas, ALockWaitTimeoutEndsTheCycleAndKeepsTheWholeGroup)
{
    // Sale 21 is already written in the group when sale 22 gives up waiting.
    erp().exec("CREATE TRIGGER espera BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
               " IF NEW.Numero = 22 THEN"
               " SIGNAL SQLSTATE 'HY000' SET MESSAGE_TEXT = 'Lock wait timeout exceeded', MYSQL_ERRNO = 1205;"
               " END IF");
    venda("T1", 21);
    linha("T1", 21, 1001);
    fila("T1");
    venda("T2", 22);
    linha("T2", 22, 1002);
    fila("T2");
    try {
        ciclo();
        FAIL() << "the cycle went on after a lock wait timeout";
    } catch (const std::exception &e) {
        EXPECT_EQ(qp::db::ClassifyFailure(e), qp::db::DbFailure::Timeout);
    }
    EXPECT_FALSE(databases.Db_Quor.inTransaction());
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    EXPECT_EQ(restoNoPelmora("T1") + restoNoPelmora("T2"), 6);
    erp().exec("DROP TRIGGER espera");
    EXPECT_EQ(ciclo().concluidos, 2);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "2");
}

// The queue is held by the lease in the import's own table, which only an account that may
// write it can take: an account of the server with no right at all (USAGE) cannot stop the
// import, even by taking a named lock of the queue's name.
TEST_F(ImportacaoDeVendas, AnAccountWithNoRightsCannotHoldTheQueue)
{
    venda("Q1", 30);
    linha("Q1", 30, 1001);
    fila("Q1");
    const QString nome = importacao.nomeDaFila();
    EXPECT_TRUE(nome.contains(databases.Db_Pel_Exporta.params().database)) << nome.toStdString();
    EXPECT_LE(nome.size(), 64);

    qp::test::ServerParams server = qp::test::serverParams();
    server.user = "qp_usage_" + QString::number(qp::test::RawSql().threadId());
    server.password = "senha-de-teste";
    qp::test::RawSql root;
    root.exec("CREATE USER '" + server.user + "'@'%' IDENTIFIED BY 'senha-de-teste'");
    struct Remove {
        qp::test::RawSql &root;
        QString usuario;
        ~Remove() { root.exec("DROP USER IF EXISTS '" + usuario + "'@'%'"); }
    } remove{root, server.user};
    qp::test::RawSql outsider(server, {});
    ASSERT_EQ(outsider.value("SELECT GET_LOCK(" + quoted(nome) + ", 0)"), "1");
    EXPECT_THROW(outsider.exec("UPDATE `" + dbs.erp + "`.QuorPelmora_Filas SET Dono = 'eu'"), std::runtime_error);

    const auto report = ciclo();
    EXPECT_FALSE(report.ocupada);
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(linhasLog().filter("Outro importador").size(), 0);
}

TEST_F(ImportacaoDeVendas, TheDuplicateCheckCountsOnlyTheImportsOwnInvoicesOfTheRegister)
{
    // Same number and day, but a NULL series control, another kind, another register: none
    // of them is this coupon's invoice.
    erp().exec(
        "UPDATE pdv_Caixas SET Controle_Serie = NULL;"
        "INSERT INTO fis_Notas_Saidas (Id_Nota, Numero, Controle_Serie, Data_Emissao, Tipo, Id_Caixa) VALUES"
        " (901, 40, NULL, '2016-12-05', 1, 1), (902, 40, NULL, '2016-12-05', -7, 2), (903, 40, '001', '2016-12-05', -7, 1)");
    venda("N1", 40);
    linha("N1", 40, 1001);
    fila("N1");
    ciclo();
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 40"), "4");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Itens_Saidas"), "1");

    // Its own invoice, with the NULL control, is found: nothing is created twice.
    venda("N2", 40);
    linha("N2", 40, 1001);
    fila("N2");
    ciclo();
    EXPECT_TRUE(linhasLog().contains("Cupom 40 já importado anteriormente (NF -40); removendo do Pelmora."));
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 40"), "4");
    EXPECT_EQ(restoNoPelmora("N2"), 0);
}

TEST_F(ImportacaoDeVendas, AKeptReductionKeepsItsBatchAndAKeylessTableIsEditedByItsValues)
{
    // Legacy ERP tables often declare no key.
    erp().exec("ALTER TABLE pdv_ReducoesZ DROP PRIMARY KEY");
    const auto reducao = [this](const QString &numSerie, const QString &dataMovi, int contFim) {
        pos().exec(
            QString("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('Z', '%1', '%2', 100, %3)")
                .arg(numSerie, dataMovi)
                .arg(contFim));
    };
    reducao("ECF001", "05122016", 130);
    reducao("ECF404", "05122016", 140);
    reducao("ECF001", "3112", 150);
    venda("Z", 50);
    linha("Z", 50, 1001);
    fila("Z");
    auto report = ciclo();
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(report.importadas, 1);
    QStringList logged = linhasLog();
    EXPECT_EQ(logged.filter("Erro Importando ReduçãoZ do dia: ").size(), 2) << logged.join('\n').toStdString();
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM REDUCAOZDTO"), "2");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "1");
    EXPECT_EQ(restoNoPelmora("Z"), 1); // only the queue row: the sale is in

    ciclo();
    EXPECT_EQ(linhasLog(), QStringList{});

    // The same printer and day again: the keyless row is found by its values and overwritten.
    erp().exec("INSERT INTO pdv_Caixas VALUES (2, 'ECF404', 'Fab', 'Mod', '002', 'A')");
    pos().exec("UPDATE REDUCAOZDTO SET DATAMOVI = '05122016', NUMSERIE = 'ECF001', CONT_FIM = 160 WHERE DATAMOVI = '3112'");
    report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(Numero_Serie_Impressora, ':', Contador_Cupons_Fiscais) ORDER BY 1)"
                       " FROM pdv_ReducoesZ"),
              "ECF001:60,ECF404:40");
    EXPECT_EQ(restoNoPelmora("Z") + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt(), 0);
}

TEST_F(ImportacaoDeVendas, WindowEventsRunOnlyBetweenSalesAndWhatTheyWriteStays)
{
    // Everything the window does runs as events: here a zero timer that fires at every
    // chance, writes the settings row on the import's own ERP connection ("Gravar") and
    // opens a dialog (a nested event loop) during which another ERP program draws an
    // identifier.
    log.setProcessEvents(true);
    venda("W1", 1);
    linha("W1", 1, 1001);
    venda("W1", 2, "CLIENTE = 999"); // rolled back: a write inside it would be lost
    linha("W1", 2, 1001);
    venda("W1", 3);
    linha("W1", 3, 1002);
    fila("W1");
    db::Connection outroPrograma("outro");
    outroPrograma.setParams(qp::test::connectionParams(dbs.erp));
    outroPrograma.open();
    outroPrograma.execute("SET SESSION innodb_lock_wait_timeout = 1");

    int eventos = 0, dentroDaVenda = 0, esperas = 0;
    bool ocupado = false;
    QTimer janela;
    janela.setInterval(0);
    QObject::connect(&janela, &QTimer::timeout, [&] {
        if (ocupado) {
            return;
        }
        ocupado = true;
        ++eventos;
        dentroDaVenda += databases.Db_Quor.inTransaction() ? 1 : 0;
        databases.Db_Quor.execute("Update sis_Parametros Set Servidor_Pelmora = :S", {{"s", QString("gravado %1").arg(eventos)}});
        QEventLoop dialogo;
        QTimer::singleShot(1, &dialogo, &QEventLoop::quit);
        dialogo.exec();
        try {
            outroPrograma.execute("Update sis_IDs Set Id_Empresa = Id_Empresa + 1 Where Id_Loja = 1");
        } catch (const db::DbError &) {
            ++esperas;
        }
        ocupado = false;
    });
    janela.start();
    const auto report = ciclo();
    janela.stop();

    EXPECT_EQ(report.importadas, 2);
    EXPECT_GE(eventos, 3);
    EXPECT_EQ(dentroDaVenda, 0);
    EXPECT_EQ(esperas, 0);
    EXPECT_EQ(erpValor("SELECT Servidor_Pelmora FROM sis_Parametros"), QString("gravado %1").arg(eventos));
}

TEST_F(ImportacaoDeVendas, AStopTakesEffectBetweenTwoGroupsOfSalesAndTheRestFollowsLater)
{
    // More sales than a group holds: the stop asked for once the first invoice is in ends
    // the cycle after a whole group.
    const int vendas = qp::import::ImportacaoDeVendas::kVendasPorGrupo + 5;
    for (int cupom = 1; cupom <= vendas; ++cupom) {
        const QString id = QString("S%1").arg(cupom, 2, 10, QChar('0'));
        venda(id, cupom);
        linha(id, cupom, 1001);
        linha(id, cupom, 1002);
        fila(id);
    }
    int dentroDaTransacao = 0;
    importacao.setParadaPedida([&] {
        dentroDaTransacao += databases.Db_Quor.inTransaction() ? 1 : 0;
        return erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas").toInt() >= 1;
    });
    auto report = ciclo();
    EXPECT_TRUE(report.interrompido);
    EXPECT_EQ(dentroDaTransacao, 0);
    EXPECT_GE(report.importadas, 1);
    EXPECT_LT(report.importadas, vendas);
    // What was committed has left the point of sale, and nothing else has.
    const QString importadas = QString::number(report.importadas);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), importadas);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), QString::number(2 * report.importadas));
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), QString::number(vendas - report.importadas));
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VENDADTO"), QString::number(vendas - report.importadas));

    importacao.setParadaPedida({});
    report = ciclo();
    EXPECT_FALSE(report.interrompido);
    EXPECT_EQ(erpValor("SELECT COUNT(DISTINCT Numero) FROM fis_Notas_Saidas"), QString::number(vendas));
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), QString::number(2 * vendas));
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

TEST_F(ImportacaoDeVendas, TheQueuesStateSaysWhatWaitsAndWhy)
{
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('E1', 'ECF001', '05122016', 1, 2)");
    venda("E1", 1);
    linha("E1", 1, 1001);
    venda("E1", 2, "CLIENTE = 999");
    linha("E1", 2, 1001);
    fila("E1");
    venda("E2", 3);
    linha("E2", 3, 1002);
    fila("E2");
    const auto report = ciclo();
    EXPECT_EQ(report.importadas, 2);
    EXPECT_EQ(report.reducoes, 1);
    auto estado = importacao.estado();
    EXPECT_EQ(estado.lotes, 1);
    EXPECT_TRUE(estado.maisAntigo.isValid());
    ASSERT_EQ(estado.pendencias.size(), 1);
    EXPECT_EQ(estado.pendencias[0].lote, "E1");
    EXPECT_EQ(estado.pendencias[0].item, "Cupom 2");
    EXPECT_EQ(estado.pendencias[0].motivo, "Erro Gerando NF da PréVenda: 0 - Cliente: 999 não encontrado no Quorvane.");

    pos().exec("UPDATE VENDADTO SET CLIENTE = 1");
    ciclo();
    estado = importacao.estado();
    EXPECT_EQ(estado.lotes, 0);
    EXPECT_FALSE(estado.maisAntigo.isValid());
    EXPECT_TRUE(estado.pendencias.isEmpty());
}

} // namespace
