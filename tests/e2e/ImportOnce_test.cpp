// `QuorPelmora --import-once`: the built program drains the point-of-sale queue into ERP
// invoices and says by its exit code whether every batch went through.
#include "ImportOnceProcess.h"
#include "SalesImportFixture.h"

using qp::test::ImportOnceProcess;
using qp::test::ScratchDatabases;

namespace {

// Runs the built program against scratch databases and compares what it leaves in the ERP with
// what it takes from the point of sale. Each test starts from a newly seeded store, queues batches
// with raw SQL, runs the import to its end and then reads its exit code, its output and both
// databases. The VALIDACAODTO rows are inserted together with the sales they refer to, before the
// program starts, so a run always meets a complete queue.
class ImportOnce : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }
    qp::test::RawSql &pos() { return dbs.exportaSql(); }
    QString erp(const QString &sql) { return dbs.erpSql().value(sql); }

    // Must stay declared before program, whose initialiser reads dbs.erp: members are built in
    // declaration order.
    ScratchDatabases dbs;
    ImportOnceProcess program{dbs.erp};
};

TEST_F(ImportOnce, DrainsTheQueueIntoInvoices)
{
    // The discount of 10.00 over three lines of 10.00, and a batch of two sales.
    pos().exec("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, OPERADOR, TOTVENDA, VALDESC) VALUES"
               " ('A', 1, 1, 'ECF001', 0, '05122016', 'caixa1', 30, 10),"
               " ('B', 2, 1, 'ECF001', 0, '05122016', 'caixa1', 10, 0), ('B', 3, 1, 'ECF001', 0, '05122016', 'caixa1', 20, 0);"
               "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, TIPOALIQ, ALIQUOTA, QTDVENDA, PCOVENDA) VALUES"
               " ('A', 1, 1001, 'T', 18, 1, 10), ('A', 1, 1002, 'T', 18, 1, 10), ('A', 1, 1003, 'T', 18, 1, 10),"
               " ('B', 2, 1001, 'T', 18, 1, 10), ('B', 3, 1002, 'F', 18, 2, 10);"
               "INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO) VALUES ('A', 1, '1', 25, 5);"
               "INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, 'A'), (1, 'B')");

    ASSERT_EQ(program.run(), 0) << program.output().toStdString();
    // 10.00 over three equal lines is 3.3333 each; rounded to cents that makes 9.99, and the
    // missing cent is expected on the first line, so the shares add up to the discount exactly.
    EXPECT_EQ(erp("SELECT GROUP_CONCAT(i.Valor_Desconto_Nota ORDER BY i.Sequencia_Item SEPARATOR ' ') FROM fis_Itens_Saidas i"
                  " JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 1"),
              "3.3400 3.3300 3.3300");
    // Both amounts come to 20: the note is 30 less the discount of 10, the entry is 25 received
    // less 5 change.
    EXPECT_EQ(
        erp("SELECT CONCAT(Valor_Nota, ' ', Valor_Entrada, ' ', Id_Condicao_Pagamento) FROM fis_Notas_Saidas WHERE Numero = 1"),
        "20.0000 20.0000 2");
    // Tax type T is expected as CST 00 and F as 60, and the stock movement carries the quantity
    // sold, 2 for coupon 3.
    EXPECT_EQ(
        erp("SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', i.CST_ICMS, ':', m.Quantidade) ORDER BY n.Numero) FROM fis_Notas_Saidas n"
            " JOIN fis_Itens_Saidas i ON i.Id_Nota = n.Id_Nota JOIN est_Movimentacoes m ON m.Id_Item = i.Id_Item"
            " WHERE n.Numero > 1"),
        "2:00:1.0000,3:60:2.0000");
    // Counts cannot be negative, so a sum of 0 proves all four tables empty.
    EXPECT_EQ(pos().value("SELECT (SELECT COUNT(*) FROM VALIDACAODTO) + (SELECT COUNT(*) FROM VENDADTO)"
                          " + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM PAGAMENTODTO)"),
              "0");
    EXPECT_TRUE(program.output().contains("-> NF: 001-1 gerada corretamente.")) << program.output().toStdString();

    // An empty queue is a successful run too.
    EXPECT_EQ(program.run(), 0) << program.output().toStdString();
}

TEST_F(ImportOnce, ABatchThatFailsStaysForLaterAndTheRunSaysSo)
{
    // Refuses only coupon 666, and at its stock movement rather than its invoice, so the failure
    // tests the sale as a unit.
    dbs.erpSql().exec("CREATE TRIGGER recusa BEFORE INSERT ON est_Movimentacoes FOR EACH ROW"
                      " IF NEW.Numero = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'livro fechado'; END IF");
    // The failing batch P is queued ahead of Q, so Q's invoice shows that one failure does not end
    // the run.
    pos().exec("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, DATAMOVI, TOTVENDA) VALUES"
               " ('P', 666, 1, 'ECF001', '05122016', 10), ('Q', 667, 1, 'ECF001', '05122016', 10);"
               "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, QTDVENDA, PCOVENDA) VALUES ('P', 666, 1001, 1, 10), ('Q', 667, "
               "1001, 1, 10);"
               "INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, 'P'), (1, 'Q')");

    EXPECT_EQ(program.run(), 1) << program.output().toStdString();
    EXPECT_EQ(program.output().count("Erro Gerando NF do cupom: 666 - livro fechado"), 1) << program.output().toStdString();
    // No invoice 666 may remain although the refusal hit another table.
    EXPECT_EQ(erp("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas"), "667");
    EXPECT_EQ(pos().value("SELECT GROUP_CONCAT(ID) FROM VALIDACAODTO"), "P");

    // The next run finds it remembered in the ERP: it still waits, said no more; --status
    // without a running service names it and why.
    EXPECT_EQ(program.run(), 1) << program.output().toStdString();
    // Exit code 1 with the reason absent: the batch still counts as a failure, but its message is
    // not repeated.
    EXPECT_FALSE(program.output().contains("livro fechado")) << program.output().toStdString();
    QProcess status;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QP_INSTALL_SETTINGS", "");
    status.setProcessEnvironment(env);
    // Merged so that readAll returns standard error along with standard output.
    status.setProcessChannelMode(QProcess::MergedChannels);
    status.start(QP_BINARY_PATH, {"--status", "--settings", program.settingsPath()});
    ASSERT_TRUE(status.waitForFinished(60000));
    const QString texto = QString::fromUtf8(status.readAll());
    EXPECT_EQ(status.exitCode(), 1);
    // The expected text stops after "desde " and resumes at "): " in the next check, because the
    // moment between them differs from run to run.
    EXPECT_TRUE(texto.contains("Aguardando por erro: 1\n  - Cupom 666 (lote P, desde ")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("): Erro Gerando NF do cupom: 666 - livro fechado")) << texto.toStdString();

    dbs.erpSql().exec("DROP TRIGGER recusa");
    // Dropping the trigger is all that changes; the remembered batch must be tried again without
    // anyone clearing its record.
    EXPECT_EQ(program.run(), 0) << program.output().toStdString();
    // Ordered by number because 667 was stored runs before 666.
    EXPECT_EQ(erp("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "666,667");
    EXPECT_EQ(pos().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

} // namespace
