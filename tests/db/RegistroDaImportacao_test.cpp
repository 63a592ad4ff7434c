// The import's own tables in the ERP database: its record of each sale, cancellation and
// Z-reduction it stored, read first to find a sale already stored, and the queue's lease;
// and an ERP account that may not create them.
#include "SalesImportFixture.h"
#include "TestServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

using qp::test::SalesImportFixture;
using namespace qp;

namespace {

using RegistroDaImportacao = SalesImportFixture;

TEST_F(RegistroDaImportacao, EachSaleCancellationAndReductionIsRecordedAndTheRecordFindsASaleAgain)
{
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI) VALUES ('R1', 'ECF001', '05122016')");
    venda("R1", 7);
    linha("R1", 7, 1001);
    venda("R1", 8);
    linha("R1", 8, 1002);
    fila("R1");
    EXPECT_EQ(ciclo().importadas, 2);
    venda("R2", 7, "CANCELADA = 'S'");
    fila("R2");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(
        erpValor("SELECT GROUP_CONCAT(CONCAT_WS(':', Tipo, Id_Caixa, Controle_Serie, Numero, Dia, Id_Nota IS NOT NULL, Lote)"
                 " ORDER BY Tipo, Numero) FROM QuorPelmora_Importacoes"),
        "C:1:001:7:2016-12-05:1:R2,V:1:001:7:2016-12-05:1:R1,V:1:001:8:2016-12-05:1:R1,Z:1::0:2016-12-05:1:R1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Importacoes i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"
                       " WHERE i.Tipo = 'V' AND n.Numero = i.Numero"),
              "2");

    // The ERP's people renumber coupon 8's invoice: the record still knows the sale is in,
    // and the same coupon queued again only leaves the point of sale.
    erp().exec("UPDATE fis_Notas_Saidas SET Numero = 9008 WHERE Numero = 8");
    venda("R3", 8);
    linha("R3", 8, 1002);
    fila("R3");
    linhasLog();
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "2");
    EXPECT_EQ(linhasLog().count("Cupom 8 já importado anteriormente (NF 001-8); removendo do Pelmora."), 1);
    EXPECT_EQ(restoNoPelmora("R3"), 0);
}

TEST_F(RegistroDaImportacao, TheQueuesLeaseKeepsASecondImporterOutUntilItExpires)
{
    venda("F1", 1);
    linha("F1", 1, 1001);
    fila("F1");
    EXPECT_EQ(ciclo().importadas, 1); // makes the tables and the queue's row, and gives it back
    const QString nome = quoted(importacao.nomeDaFila());
    EXPECT_EQ(erpValor("SELECT CONCAT(Dono = '', Expira <= NOW(3)) FROM QuorPelmora_Filas WHERE Fila = " + nome), "11");

    // Another importer, through another node of a cluster where named locks are the node's own,
    // holds the lease.
    erp().exec("UPDATE QuorPelmora_Filas SET Dono = 'outro:1:ab', Expira = NOW(3) + INTERVAL 1 HOUR WHERE Fila = " + nome);
    venda("F2", 2);
    linha("F2", 2, 1001);
    fila("F2");
    linhasLog();
    EXPECT_TRUE(ciclo().ocupada);
    EXPECT_TRUE(linhasLog().filter("Outro importador está processando a fila de vendas do Pelmora (").size() == 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    // The named lock was given back with it.
    EXPECT_EQ(erpValor("SELECT IS_FREE_LOCK(" + nome + ")"), "1");

    // Its owner stopped without giving it back: once expired, it is taken over.
    erp().exec("UPDATE QuorPelmora_Filas SET Expira = NOW(3) - INTERVAL 1 SECOND WHERE Fila = " + nome);
    const auto report = ciclo();
    EXPECT_FALSE(report.ocupada);
    EXPECT_EQ(report.importadas, 1);
    EXPECT_EQ(erpValor("SELECT Dono FROM QuorPelmora_Filas WHERE Fila = " + nome), "");
}

// An importer of this machine killed while it held the queue (a service restarted after a
// crash finds its predecessor's lease): its process is gone, so the lease is taken at once;
// one whose process still runs keeps it.
TEST_F(RegistroDaImportacao, ALeaseOfAProcessOfThisMachineThatNoLongerRunsIsTakenAtOnce)
{
    venda("G1", 1);
    linha("G1", 1, 1001);
    fila("G1");
    EXPECT_EQ(ciclo().importadas, 1);
    const QString nome = quoted(importacao.nomeDaFila());
    const QString maquina = QSysInfo::machineHostName().left(60);

    QProcess morto;
    morto.start("true", {});
    ASSERT_TRUE(morto.waitForFinished(10000));
    const qint64 pidMorto = morto.processId() > 0 ? morto.processId() : 0;
    QProcess vivo;
    vivo.start("sleep", {"60"});
    ASSERT_TRUE(vivo.waitForStarted(10000));
    const struct {
        QString dono;
        bool tomada;
    } casos[] = {
        {maquina + ":" + QString::number(vivo.processId()) + ":ab", false},
        {"outra-maquina:999999:ab", false},
        {maquina + ":" + QString::number(pidMorto) + ":ab", true},
    };
    int cupom = 2;
    int esperando = 0;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.dono.toStdString());
        if (c.tomada && pidMorto == 0) {
            continue;
        }
        erp().exec("UPDATE QuorPelmora_Filas SET Dono = " + quoted(c.dono) +
                   ", Expira = NOW(3) + INTERVAL 1 HOUR WHERE Fila = " + nome);
        const QString lote = QString("G%1").arg(cupom);
        venda(lote, cupom);
        linha(lote, cupom, 1001);
        fila(lote);
        ++esperando;
        const auto report = ciclo();
        EXPECT_EQ(report.ocupada, !c.tomada);
        EXPECT_EQ(report.importadas, c.tomada ? esperando : 0);
        if (!c.tomada) {
            EXPECT_EQ(erpValor("SELECT Dono FROM QuorPelmora_Filas WHERE Fila = " + nome), c.dono);
        }
        ++cupom;
    }
    vivo.kill();
    vivo.waitForFinished(10000);
}

TEST_F(RegistroDaImportacao, AnAccountThatMayNotCreateTheTablesIsToldOnceAndTheImportGoesOn)
{
    const qp::test::ServerParams server = qp::test::serverParams();
    const QString usuario = "qp_sem_create_" + QString::number(qp::test::RawSql().threadId());
    qp::test::RawSql root;
    root.exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'senha-de-teste'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE, LOCK TABLES ON `" + dbs.erp + "`.* TO '" + usuario + "'@'%'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON `" + dbs.importa + "`.* TO '" + usuario + "'@'%'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON `" + dbs.exporta + "`.* TO '" + usuario + "'@'%'");
    struct Remove {
        qp::test::RawSql &root;
        QString usuario;
        ~Remove() { root.exec("DROP USER IF EXISTS '" + usuario + "'@'%'"); }
    } remove{root, usuario};

    db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    erp.user = usuario;
    erp.password = "senha-de-teste";
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    linhasLog();
    venda("S1", 1);
    linha("S1", 1, 1001);
    fila("S1");
    EXPECT_EQ(ciclo().importadas, 1);
    const QStringList linhas = linhasLog();
    EXPECT_EQ(linhas.filter("Não foi possível criar as tabelas QuorPelmora_Importacoes e QuorPelmora_Filas").size(), 1)
        << linhas.join('\n').toStdString();
    venda("S2", 2);
    linha("S2", 2, 1001);
    fila("S2");
    EXPECT_EQ(ciclo().importadas, 1);
    EXPECT_EQ(linhasLog().filter("Não foi possível criar").size(), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                       " AND TABLE_NAME LIKE 'QuorPelmora%'"),
              "0");
}

// Finding 6: a batch ID longer than the record's column (64) had the record's insert refused,
// the group undone four times and the report made against the group's first batch. A
// record made by an earlier version is widened in place; an ID it still cannot hold (or
// one the account may not widen it for) keeps its batch alone, reported against itself.
TEST_F(RegistroDaImportacao, ABatchIdTheRecordCannotHoldKeepsOnlyItsBatch)
{
    erp().exec("CREATE TABLE QuorPelmora_Importacoes (Tipo CHAR(1) NOT NULL, Id_Caixa INT NOT NULL, Controle_Serie VARCHAR(10)"
               " NOT NULL, Numero INT NOT NULL, Dia DATE NOT NULL, Id_Nota INT NULL, Lote VARCHAR(64) NULL, Importado_Em"
               " DATETIME NOT NULL, PRIMARY KEY (Tipo, Id_Caixa, Controle_Serie, Numero, Dia)) ENGINE=InnoDB");
    for (const char *tabela : {"VALIDACAODTO", "VENDADTO", "ITEMVENDADTO", "PAGAMENTODTO", "CARTAODTO", "CHEQUEDTO", "TITULODTO",
                               "BAIXATITULODTO", "REDUCAOZDTO"}) {
        pos().exec(QString("ALTER TABLE %1 MODIFY ID VARCHAR(400) NOT NULL").arg(tabela));
    }
    const QString setenta = "L" + QString(69, 'x');
    const QString trezentos = "M" + QString(299, 'y');
    int cupom = 0;
    for (const QString &id : {QString("A"), setenta, trezentos, QString("Z")}) {
        venda(id, ++cupom);
        linha(id, cupom, 1001);
        fila(id);
    }
    const auto report = ciclo();
    EXPECT_EQ(report.importadas, 3);
    EXPECT_EQ(report.mantidos, 1);
    const QStringList logged = linhasLog();
    EXPECT_EQ(logged.filter("Registro da importação: a coluna Lote de QuorPelmora_Importacoes passa a comportar 255 caracteres.")
                  .size(),
              1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(
        logged.count("Processa_Validacoes(): Erro importando o lote " + trezentos +
                     " - o ID do lote tem 300 caracteres e o registro da importação (QuorPelmora_Importacoes.Lote) comporta 255:"
                     " o lote fica no Pelmora até que um dos dois seja corrigido."),
        1);
    EXPECT_FALSE(logged.join('\n').contains("desfeito"));
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "1,2,4");
    EXPECT_EQ(erpValor("SELECT Lote FROM QuorPelmora_Importacoes WHERE Numero = 2"), setenta);
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO"), "3");
    EXPECT_EQ(restoNoPelmora(trezentos), 3);
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_EQ(linhasLog(), QStringList{});
}

TEST_F(RegistroDaImportacao, AnAccountThatMayNotWidenTheRecordKeepsTheLongBatchesAlone)
{
    erp().exec(
        "CREATE TABLE QuorPelmora_Importacoes (Tipo CHAR(1) NOT NULL, Id_Caixa INT NOT NULL, Controle_Serie VARCHAR(10)"
        " NOT NULL, Numero INT NOT NULL, Dia DATE NOT NULL, Id_Nota INT NULL, Lote VARCHAR(64) NULL, Importado_Em"
        " DATETIME NOT NULL, PRIMARY KEY (Tipo, Id_Caixa, Controle_Serie, Numero, Dia)) ENGINE=InnoDB;"
        "CREATE TABLE QuorPelmora_Filas (Fila VARCHAR(64) NOT NULL, Dono VARCHAR(100) NOT NULL, Expira DATETIME(3) NOT NULL,"
        " PRIMARY KEY (Fila)) ENGINE=InnoDB");
    const QString usuario = "qp_sem_alter_" + QString::number(qp::test::RawSql().threadId());
    qp::test::RawSql root;
    root.exec("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'senha-de-teste'");
    root.exec("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON `" + dbs.erp + "`.* TO '" + usuario + "'@'%'");
    struct Remove {
        qp::test::RawSql &root;
        QString usuario;
        ~Remove() { root.exec("DROP USER IF EXISTS '" + usuario + "'@'%'"); }
    } remove{root, usuario};
    db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    erp.user = usuario;
    erp.password = "senha-de-teste";
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    linhasLog();
    pos().exec("ALTER TABLE VALIDACAODTO MODIFY ID VARCHAR(100) NOT NULL; ALTER TABLE VENDADTO MODIFY ID VARCHAR(100) NOT NULL;"
               "ALTER TABLE ITEMVENDADTO MODIFY ID VARCHAR(100) NOT NULL");
    const QString setenta = "L" + QString(69, 'x');
    venda("A", 1);
    linha("A", 1, 1001);
    fila("A");
    venda(setenta, 2);
    linha(setenta, 2, 1001);
    fila(setenta);

    EXPECT_EQ(ciclo().importadas, 1);
    QStringList logged = linhasLog();
    EXPECT_EQ(
        logged
            .filter(QRegularExpression("^A coluna Lote de QuorPelmora_Importacoes comporta 64 caracteres e não pôde ser aumentada"
                                       " para 255 \\(o usuário do Quorvane precisa do direito ALTER uma vez\\): .*\\. Um lote de"
                                       " ID mais longo fica no Pelmora, com o seu aviso\\.$"))
            .size(),
        1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(
        logged.filter("o ID do lote tem 70 caracteres e o registro da importação (QuorPelmora_Importacoes.Lote) comporta 64")
            .size(),
        1);
    EXPECT_EQ(restoNoPelmora(setenta), 3);
    EXPECT_EQ(ciclo().importadas, 0);
    EXPECT_EQ(linhasLog(), QStringList{});
}

} // namespace
