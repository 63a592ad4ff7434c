// Opening the three connections from the ERP's parameter row, and what is logged.
#include "TestServer.h"
#include "db/Databases.h"
#include "db/DbError.h"
#include "log/ActivityLog.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::db;

namespace {

class DatabasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        const auto server = qp::test::serverParams();
        dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                                  " DB_Importa_Pelmora, DB_Exporta_Pelmora, Versao_Integracao_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', '%6', 7);"
                                  "INSERT INTO sis_Lojas (Id_Loja, Smtp_Host, Usuario_Smtp, Senha_Smtp, Porta_Smtp, Smtp_Seguro, AutoTLS)"
                                  " VALUES (1, 'smtp.loja', 'u', 'p', '587', 1, NULL)")
                              .arg(server.host)
                              .arg(server.port)
                              .arg(server.user, server.password, dbs.importa, dbs.exporta));
    }
    QStringList lines()
    {
        QStringList out;
        for (const QString &l : log.takePending()) {
            out << l.mid(QString("dd/mm hh:nn -> ").size());
        }
        return out;
    }

    QTemporaryDir dir;
    log::ActivityLog log;
    qp::test::ScratchDatabases dbs;
    Databases databases{log};
};

TEST_F(DatabasesTest, ConnectsAllThreeAndLoadsTheRows)
{
    const ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    EXPECT_TRUE(databases.Db_Quor.isOpen());
    // The identifier connection comes with the ERP's, silently, in autocommit and with the
    // same lock waits.
    ASSERT_TRUE(databases.Db_Quor_Ids.isOpen());
    EXPECT_NE(databases.Db_Quor_Ids.threadId(), databases.Db_Quor.threadId());
    const auto sessao = [](Connection &c) {
        const ResultSet rs = c.execute("SELECT CONCAT_WS(',', @@autocommit, @@innodb_lock_wait_timeout, @@lock_wait_timeout, DATABASE())");
        return rs.rows.front().value(0).toString();
    };
    EXPECT_EQ(sessao(databases.Db_Quor_Ids), sessao(databases.Db_Quor));
    EXPECT_TRUE(databases.Db_Pel_Importa.isOpen());
    EXPECT_TRUE(databases.Db_Pel_Exporta.isOpen());
    EXPECT_EQ(databases.Versao_Integracao_Pelmora, 7);
    EXPECT_EQ(databases.pos.bancoImportacao, dbs.importa);
    EXPECT_EQ(databases.mail.Smtp_Host, "smtp.loja");
    EXPECT_EQ(databases.mail.Porta_Smtp, "587");
    EXPECT_TRUE(databases.mail.Smtp_Seguro);
    EXPECT_FALSE(databases.mail.AutoTLS); // NULL reads as false
    const QString user = erp.user, host = erp.host;
    const QStringList logged = lines();
    EXPECT_FALSE(logged.join('\n').contains(erp.password));
    EXPECT_EQ(logged, QStringList({QString(31, '='), "Conectando em " + user + "@" + host + "/" + dbs.erp + " ...",
                                    "Conectando em " + user + "@" + host + "/" + dbs.importa + " ...",
                                    "Conectando em " + user + "@" + host + "/" + dbs.exporta + " ..."}));
    // The server's clock, to the second, whether read or carried forward since the last read:
    // never behind the server's own.
    for (int i = 0; i < 3; ++i) {
        const QString antes = dbs.erpSql().value("SELECT NOW()");
        const QDateTime hora = databases.Data_Hora_Servidor();
        const QString depois = dbs.erpSql().value("SELECT NOW()");
        EXPECT_EQ(hora.time().msec(), 0);
        const QString texto = hora.toString("yyyy-MM-dd HH:mm:ss");
        EXPECT_LE(antes, texto);
        EXPECT_LE(texto, depois);
        QThread::msleep(600);
    }
    EXPECT_FALSE(databases.allClosed());
    databases.closeAll();
    EXPECT_TRUE(databases.allClosed());
}

TEST_F(DatabasesTest, ARefusedLoginIsLoggedWithTheDriversMessage)
{
    ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    erp.password = "not-the-password";
    EXPECT_FALSE(databases.Conecta_DB_Quor(erp));
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[2], "Conecta_DB_Quor(): Erro conectando ao banco de dados " + erp.user + "@" + erp.host + "/" + dbs.erp);
    EXPECT_TRUE(l[3].contains("Access denied")) << l[3].toStdString();
    EXPECT_FALSE(l.join('\n').contains("not-the-password"));
}

TEST_F(DatabasesTest, AnUnreachableExportDatabaseFailsTheWholeConnection)
{
    dbs.erpSql().exec("UPDATE sis_Parametros SET DB_Exporta_Pelmora = 'nao_existe'");
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    EXPECT_TRUE(databases.Db_Quor.isOpen()); // the ERP connection stays open
    EXPECT_TRUE(databases.Db_Pel_Importa.isOpen());
    EXPECT_FALSE(databases.Db_Pel_Exporta.isOpen());
    const QStringList l = lines();
    EXPECT_EQ(l.at(l.size() - 2), "Conecta_DB_Pelmora(): Erro conectando ao banco de dados " +
                                     qp::test::serverParams().user + "@" + qp::test::serverParams().host + "/nao_existe");
}

TEST_F(DatabasesTest, ANullPortReadsAsZeroAndAMissingColumnIsAnError)
{
    dbs.erpSql().exec("UPDATE sis_Parametros SET Porta_Pelmora = NULL");
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    EXPECT_EQ(databases.pos.porta, 0);

    dbs.erpSql().exec("ALTER TABLE sis_Lojas DROP COLUMN AutoTLS");
    lines();
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    const QStringList l = lines();
    EXPECT_TRUE(l.contains("Conecta_DB_Quor(): Erro conectando ao banco de dados " + qp::test::serverParams().user + "@" +
                           qp::test::serverParams().host + "/" + dbs.erp));
    EXPECT_TRUE(l.last().contains("AutoTLS"));
}

} // namespace
