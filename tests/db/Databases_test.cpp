// Opening the three connections from the ERP's parameter row, and what is logged.
#include "TestServer.h"
#include "db/ConnectionMessages.h"
#include "db/Databases.h"
#include "db/DbError.h"
#include "log/ActivityLog.h"

#include <QTemporaryDir>
#include <QThread>
#include <functional>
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
        dbs.erpSql().exec(
            QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                    " DB_Importa_Pelmora, DB_Exporta_Pelmora, Versao_Integracao_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', "
                    "'%6', 7);"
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

    // Members are destroyed from the bottom up: databases goes before the scratch databases it
    // connects to and before the log it holds, and the directory the log was given goes last.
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
        const ResultSet rs =
            c.execute("SELECT CONCAT_WS(',', @@autocommit, @@innodb_lock_wait_timeout, @@lock_wait_timeout, DATABASE())");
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
    // The connection lines name user, server and database; the port is in the error lines.
    const QString at = erp.user + "@" + erp.host + "/";
    const QStringList logged = lines();
    EXPECT_FALSE(logged.join('\n').contains(erp.password));
    EXPECT_EQ(logged, QStringList({QString(31, '='), "Conectando em " + at + dbs.erp + " ...",
                                   "Conectando em " + at + dbs.importa + " ...", "Conectando em " + at + dbs.exporta + " ..."}));
    EXPECT_TRUE(databases.falhas.erp.isEmpty() && databases.falhas.importa.isEmpty() && databases.falhas.exporta.isEmpty());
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

// Every failed connection says where it went (user@host:port/database), what went wrong
// in the operator's words, which setting to mend, and the library's own text at the end;
// the same text is kept as the connection's cause for the status.
TEST_F(DatabasesTest, EachConnectionErrorNamesTheAddressTheSettingToMendAndTheLibrarysText)
{
    const ConnectionParams good = qp::test::connectionParams(dbs.erp);
    const QString port = QString::number(good.port);
    databases.setErpSettingsPath("/etc/quorpelmora/QuorPelmora.ini");
    struct Case {
        const char *name;
        std::function<void(ConnectionParams &)> erp; // changes to the ERP's parameters
        const char *posSql;                          // changes to the point-of-sale row
        QString firstLine;                           // the first line of the two
        QStringList second;                          // what the second line holds, in order
        QString Databases::Failures::*cause;         // where the cause is kept
    };
    const Case cases[] = {
        {"a refused login",
         [](ConnectionParams &p) { p.password = "not-the-password"; },
         nullptr,
         "Conecta_DB_Quor(): Erro conectando ao banco de dados " + good.user + "@" + good.host + ":" + port + "/" + dbs.erp,
         {"recusou o usuário " + good.user, "confira Usuario e Senha da seção [Conexao] de /etc/quorpelmora/QuorPelmora.ini, ",
          "se o servidor exigir TLS, TLS e TLS_CA da seção [Conexao] de /etc/quorpelmora/QuorPelmora.ini: ", "Access denied"},
         &Databases::Failures::erp},
        {"a port where nothing listens",
         [](ConnectionParams &p) { p.port = 1; },
         nullptr,
         "Conecta_DB_Quor(): Erro conectando ao banco de dados " + good.user + "@" + good.host + ":1/" + dbs.erp,
         {"O servidor " + good.host + ":1 não respondeu", "confira Servidor e Porta da seção [Conexao] de ", "Can't connect"},
         &Databases::Failures::erp},
        {"an ERP database that does not exist",
         [](ConnectionParams &p) { p.database = "nao_existe"; },
         nullptr,
         "Conecta_DB_Quor(): Erro conectando ao banco de dados " + good.user + "@" + good.host + ":" + port + "/nao_existe",
         {"O banco de dados nao_existe não existe em " + good.host + ":" + port, "confira Base_Dados da seção [Conexao]",
          "Unknown database"},
         &Databases::Failures::erp},
        {"a point-of-sale export database that does not exist",
         {},
         "UPDATE sis_Parametros SET DB_Exporta_Pelmora = 'nao_existe'",
         "Conecta_DB_Pelmora(): Erro conectando ao banco de dados " + good.user + "@" + good.host + ":" + port + "/nao_existe",
         {"não existe", "confira DB_Exporta_Pelmora em sis_Parametros do ERP (aba Configurações ou QuorPelmora --configure-pos)",
          "Unknown database"},
         &Databases::Failures::exporta},
        {"a point-of-sale port where nothing listens",
         {},
         "UPDATE sis_Parametros SET Porta_Pelmora = 1",
         "Conecta_DB_Pelmora(): Erro conectando ao banco de dados " + good.user + "@" + good.host + ":1/" + dbs.importa,
         {"não respondeu", "confira Servidor_Pelmora e Porta_Pelmora em sis_Parametros", "Can't connect"},
         &Databases::Failures::importa},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dbs.erpSql().exec(
            QString("UPDATE sis_Parametros SET Porta_Pelmora = %1, DB_Exporta_Pelmora = '%2'").arg(good.port).arg(dbs.exporta));
        if (c.posSql)
            dbs.erpSql().exec(c.posSql);
        ConnectionParams erp = good;
        if (c.erp)
            c.erp(erp);
        lines();
        EXPECT_FALSE(databases.Conecta_DB_Quor(erp));
        const QStringList l = lines();
        const qsizetype first = l.indexOf(c.firstLine);
        ASSERT_GE(first, 0) << l.join('\n').toStdString();
        ASSERT_LT(first + 1, l.size());
        const QString &second = l.at(first + 1);
        qsizetype from = 0;
        for (const QString &part : c.second) {
            const qsizetype at = second.indexOf(part, from);
            EXPECT_GE(at, from) << part.toStdString() << " in " << second.toStdString();
            from = std::max(from, at);
        }
        EXPECT_FALSE(l.join('\n').contains("not-the-password"));
        EXPECT_EQ(databases.falhas.*(c.cause), second);
    }
    EXPECT_TRUE(databases.Db_Quor.isOpen()); // a point-of-sale failure leaves the ERP open
}

// Each connection shows its own state: a reconnection tries both point-of-sale databases
// whatever the first gives, an ERP that is down still has the point of sale tried with the
// row as last loaded, and an open connection whose session the server ended, or whose
// statement lost the server, is found down, with its cause, without a round trip.
TEST_F(DatabasesTest, EachConnectionIsTriedAndADroppedOneIsFoundDown)
{
    const ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    const auto server = qp::test::serverParams();
    dbs.erpSql().exec("UPDATE sis_Parametros SET Porta_Pelmora = 1");
    EXPECT_FALSE(databases.Conecta_DB_Quor(erp));
    QStringList l = lines();
    for (const QString &database : {dbs.importa, dbs.exporta})
        EXPECT_TRUE(l.contains("Conecta_DB_Pelmora(): Erro conectando ao banco de dados " + server.user + "@" + server.host +
                               ":1/" + database))
            << l.join('\n').toStdString();
    EXPECT_FALSE(databases.importaUp());
    EXPECT_FALSE(databases.exportaUp());
    EXPECT_FALSE(databases.falhas.exporta.isEmpty());

    dbs.erpSql().exec(QString("UPDATE sis_Parametros SET Porta_Pelmora = %1").arg(server.port));
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    ConnectionParams down = erp;
    down.port = 1;
    EXPECT_FALSE(databases.Conecta_DB_Quor(down));
    EXPECT_FALSE(databases.erpUp());
    EXPECT_TRUE(databases.importaUp() && databases.exportaUp()) << databases.falhas.importa.toStdString();
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    EXPECT_TRUE(databases.checkConnections().isEmpty());

    // The server ends the export connection's session: found on its idle socket.
    dbs.erpSql().exec(QString("KILL CONNECTION %1").arg(databases.Db_Pel_Exporta.threadId()));
    QStringList found;
    for (int i = 0; i < 1000 && found.isEmpty(); ++i) {
        found = databases.checkConnections();
        if (found.isEmpty())
            QThread::msleep(10);
    }
    ASSERT_FALSE(found.isEmpty()) << "still up";
    EXPECT_EQ(found, QStringList("Conexão perdida com o banco de dados " + Address(databases.Db_Pel_Exporta.params()) + ": " +
                                 databases.falhas.exporta.section(": ", 1)))
        << found.join('\n').toStdString();
    EXPECT_TRUE(databases.falhas.exporta.startsWith("Conexão perdida com o servidor " + server.host + ":" +
                                                    QString::number(server.port) + ": o servidor encerrou a conexão"))
        << databases.falhas.exporta.toStdString();
    EXPECT_FALSE(databases.exportaUp());
    EXPECT_TRUE(databases.erpUp() && databases.importaUp());
    EXPECT_TRUE(databases.checkConnections().isEmpty()); // reported once

    // A statement that lost its server: the library has closed the connection.
    dbs.erpSql().exec(QString("KILL CONNECTION %1").arg(databases.Db_Pel_Importa.threadId()));
    EXPECT_THROW(
        {
            for (int i = 0; i < 50; ++i) {
                databases.Db_Pel_Importa.execute("SELECT 1");
                QThread::msleep(20);
            }
        },
        LostConnectionError);
    EXPECT_EQ(databases.checkConnections().size(), 1);
    EXPECT_FALSE(databases.importaUp());
    EXPECT_FALSE(databases.falhas.importa.isEmpty());
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp));
    EXPECT_TRUE(databases.erpUp() && databases.importaUp() && databases.exportaUp());
}

// An empty parameter row connects nowhere ("@/"): one line says where to set it, and no
// connection is tried.
TEST_F(DatabasesTest, AnEmptyPointOfSaleRowSaysWhereToSetIt)
{
    // The port and the password keep their values, so the message has to appear even when the row
    // is only partly empty.
    dbs.erpSql().exec("UPDATE sis_Parametros SET Servidor_Pelmora = NULL, Usuario_Pelmora = '', DB_Importa_Pelmora = NULL, "
                      "DB_Exporta_Pelmora = NULL");
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    const QStringList l = lines();
    EXPECT_EQ(l.filter("Conectando em ").size(), 1) << l.join('\n').toStdString(); // the ERP's only
    EXPECT_EQ(l.last(), "Conecta_DB_Pelmora(): A conexão com o Pelmora não está configurada: preencha Servidor_Pelmora, "
                        "Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora, DB_Importa_Pelmora e DB_Exporta_Pelmora em "
                        "sis_Parametros do ERP (aba Configurações da janela, botão Gravar, ou QuorPelmora --configure-pos).");
    EXPECT_FALSE(databases.falhas.importa.isEmpty());
}

TEST_F(DatabasesTest, ANullPortReadsAsZeroAndAMissingColumnIsAnError)
{
    dbs.erpSql().exec("UPDATE sis_Parametros SET Porta_Pelmora = NULL");
    // The attempt fails, but the row has been read by then, which is why the port can be checked
    // afterwards.
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    EXPECT_EQ(databases.pos.porta, 0);

    // The ERP still accepts the login; it is the reading of its rows that now fails. That is
    // reported under the same heading as a refused connection, with the server's text naming the
    // missing column.
    dbs.erpSql().exec("ALTER TABLE sis_Lojas DROP COLUMN AutoTLS");
    // Discards the lines of the attempt with the NULL port.
    lines();
    EXPECT_FALSE(databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp)));
    const QStringList l = lines();
    const auto server = qp::test::serverParams();
    EXPECT_TRUE(l.contains("Conecta_DB_Quor(): Erro conectando ao banco de dados " + server.user + "@" + server.host + ":" +
                           QString::number(server.port) + "/" + dbs.erp));
    EXPECT_TRUE(l.last().startsWith("Erro lendo sis_Parametros e sis_Lojas no ERP ")) << l.last().toStdString();
    EXPECT_TRUE(l.last().contains("AutoTLS"));
}

} // namespace
