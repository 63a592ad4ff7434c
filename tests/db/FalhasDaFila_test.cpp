// The memory of what waits, in the ERP: a kept sale or batch is reported once across
// cycles, runs and restarts, again only when its reason changes, and once a day in a
// reminder; a refusal on the point of sale's side heals without a restart once the right
// is given back, quietly meanwhile.
#include "QtTestApplication.h"
#include "QueueSeed.h"
#include "SalesImportFixture.h"

#include <QRegularExpression>

using qp::test::SalesImportFixture;
using namespace qp;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

using FalhasDaFila = SalesImportFixture;

// Finding 10: a kept sale was reported again at every --import-once run and every restart.
TEST_F(FalhasDaFila, AKeptSaleIsReportedOnceAcrossRestartsAndAgainOnlyWhenItsReasonChanges)
{
    venda("K", 10, "CLIENTE = 999");
    linha("K", 10, 1001);
    fila("K");
    const QString relato = "Erro Gerando NF da PréVenda: 0 - Cliente: 999 não encontrado no Quorvane.";
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_EQ(linhasLog().count(relato), 1);
    EXPECT_EQ(erpValor("SELECT CONCAT_WS('|', Tipo, Lote, Caixa, Cupom, Motivo, Item, Texto, Desde = Relatado_Em)"
                       " FROM QuorPelmora_Pendencias"),
              "V|K|ECF001|10|cliente|Cupom 10|" + relato + "|1");

    // Another run (a restart, the other front end, --import-once) finds it remembered.
    for (int vez = 0; vez < 2; ++vez) {
        import::ImportacaoDeVendas outra(databases, log, 4321);
        EXPECT_EQ(outra.Processa_Validacoes().mantidos, 1);
        EXPECT_EQ(linhasLog(), QStringList{});
        const auto estado = outra.estado();
        ASSERT_EQ(estado.pendencias.size(), 1);
        EXPECT_EQ(estado.pendencias[0].motivo, relato);
        EXPECT_EQ(estado.pendencias[0].tipo, u'V');
    }
    EXPECT_EQ(importacao.pendenciasRegistradas().size(), 1);

    // The customer registered, the register now unknown: a new reason, reported once more.
    pos().exec("UPDATE VENDADTO SET CLIENTE = 1, NUMSERIE = 'ECF404'");
    ciclo();
    EXPECT_EQ(linhasLog().count("Erro Gerando NF da PréVenda: 0 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas)."),
              1);
    ciclo();
    EXPECT_EQ(linhasLog(), QStringList{});

    pos().exec("UPDATE VENDADTO SET NUMSERIE = 'ECF001'");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Pendencias"), "0");
    EXPECT_TRUE(importacao.estado().pendencias.isEmpty());
}

// Once a day, when something has waited since an earlier day, one line lists it all.
TEST_F(FalhasDaFila, WhatStillWaitsIsRemindedOnceADay)
{
    venda("K", 10, "CLIENTE = 999");
    linha("K", 10, 1001);
    fila("K");
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI) VALUES ('W', 'ECF404', '05122016')");
    fila("W");
    ciclo();
    linhasLog();
    ciclo();
    EXPECT_EQ(linhasLog(), QStringList{});

    erp().exec("UPDATE QuorPelmora_Pendencias SET Relatado_Em = Relatado_Em - INTERVAL 1 DAY, Desde = Desde - INTERVAL 1 DAY");
    ciclo();
    const QStringList logged = linhasLog();
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(
        QRegularExpression(
            "^Ainda aguardando no Pelmora por erro \\(2\\): (Cupom 10 \\(lote K, desde \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\\)|"
            "Redução Z ECF404 05122016 \\(lote W, desde [^)]*\\)), (Cupom 10|Redução Z)[^.]*\\. Veja o motivo de cada"
            " um com QuorPelmora --status\\.$")
            .match(logged[0])
            .hasMatch())
        << logged[0].toStdString();
    ciclo();
    import::ImportacaoDeVendas outra(databases, log, 4321);
    outra.Processa_Validacoes();
    EXPECT_EQ(linhasLog(), QStringList{});
}

// Finding 11: with the point of sale's DELETE right revoked and given back, the connection
// opened meanwhile kept its old rights and never drained without another fault forcing a
// reconnection; each stuck batch was reported at every cycle.
TEST_F(FalhasDaFila, ARefusedRemovalIsSaidOnceAndHealsWithinACycleOfTheGrantWithoutARestart)
{
    const QString usuario = "qp_pdv_" + QString::number(qp::test::RawSql().threadId());
    qp::test::RawSql root;
    root.exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'senha-de-teste'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON `" + dbs.exporta + "`.* TO '" + usuario + "'@'%'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON `" + dbs.importa + "`.* TO '" + usuario + "'@'%'");
    struct Remove {
        qp::test::RawSql &root;
        QString usuario;
        ~Remove() { root.exec("DROP USER IF EXISTS '" + usuario + "'@'%'"); }
    } remove{root, usuario};
    erp().exec("UPDATE sis_Parametros SET Usuario_Pelmora = '" + usuario + "', Senha_Pelmora = 'senha-de-teste'");
    for (int cupom = 1; cupom <= 5; ++cupom) {
        const QString id = QString("L%1").arg(cupom);
        venda(id, cupom);
        linha(id, cupom, 1001);
        pagamento(id, cupom, "01", 10, 0, QString("G%1").arg(cupom));
        fila(id);
    }
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('L1', 'ECF001', '05122016', 1, 2)");
    // The connection is opened while the right is revoked: it keeps that.
    root.exec("REVOKE DELETE ON `" + dbs.exporta + "`.* FROM '" + usuario + "'@'%'");
    ASSERT_TRUE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    linhasLog();

    auto report = ciclo();
    EXPECT_EQ(report.importadas, 5);
    EXPECT_EQ(report.reducoes, 1);
    QStringList logged = linhasLog();
    EXPECT_EQ(logged
                  .filter(QRegularExpression(
                      "^Processa_Validacoes\\(\\): Erro removendo do Pelmora o que já foi importado dos lotes L1, L2,"
                      " L3, L4, L5 - DELETE command denied"))
                  .size(),
              1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged.filter(QRegularExpression("^Erro Importando ReduçãoZ do dia: 05/12/2016 - DELETE command denied")).size(),
              1);
    EXPECT_EQ(importacao.estado().pendencias.size(), 6);

    // Quiet while it lasts, across a restart too; nothing is stored twice.
    for (int vez = 0; vez < 6; ++vez) {
        report = ciclo();
        EXPECT_EQ(report.mantidos, 5);
        EXPECT_EQ(linhasLog(), QStringList{}) << vez;
    }
    {
        import::ImportacaoDeVendas outra(databases, log, 4321);
        EXPECT_EQ(outra.Processa_Validacoes().mantidos, 5);
        EXPECT_EQ(linhasLog(), QStringList{});
    }
    EXPECT_EQ(erpValor("SELECT CONCAT(COUNT(*), '/', SUM(Alterado_Em IS NULL)) FROM pdv_ReducoesZ"), "1/1");

    root.exec("GRANT DELETE ON `" + dbs.exporta + "`.* TO '" + usuario + "'@'%'");
    int ciclos = 0;
    while (qp::test::RowsLeftInPos(pos()) + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt() > 0 && ciclos < 3) {
        ciclo();
        ++ciclos;
    }
    EXPECT_EQ(ciclos, 1);
    logged = linhasLog();
    EXPECT_LE(logged.size(), 5 * 4 + 2) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.filter("Erro").isEmpty()) << logged.join('\n').toStdString();
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "5");
    EXPECT_EQ(erpValor("SELECT CONCAT(COUNT(*), '/', SUM(Alterado_Em IS NULL)) FROM pdv_ReducoesZ"), "1/1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Pendencias"), "0");
}

// A deadlock on the point of sale's side is retried quietly, said at its third cycle in a row.
TEST_F(FalhasDaFila, ADeadlockRemovingFromThePointOfSaleIsRetriedQuietly)
{
    pos().exec("CREATE TRIGGER impasse BEFORE DELETE ON ITEMVENDADTO FOR EACH ROW"
               " SIGNAL SQLSTATE '40001' SET MESSAGE_TEXT = 'Deadlock found when trying to get lock', MYSQL_ERRNO = 1213");
    venda("D", 1);
    linha("D", 1, 1001);
    fila("D");
    const QString relato =
        "Processa_Validacoes(): Erro removendo do Pelmora o que já foi importado do lote D - Deadlock found when"
        " trying to get lock (já está no Quorvane; sai do Pelmora quando a remoção for aceita)";
    for (int vez = 1; vez <= 4; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_EQ(ciclo().mantidos, 1);
        EXPECT_EQ(linhasLog().count(relato), vez == 3 ? 1 : 0);
    }
    pos().exec("DROP TRIGGER impasse");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(restoNoPelmora("D"), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
}

} // namespace
