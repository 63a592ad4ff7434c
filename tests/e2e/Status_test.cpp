// `QuorPelmora --status`: what a monitoring script learns of the service of a settings
// file. Exit status 0 only while a service runs on those settings, switched on, connected,
// importing, with nothing waiting; the picture says what is wrong and why.
#include "HeadlessImporter.h"
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TcpRelay.h"
#include "TestServer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using qp::test::HeadlessImporter;
using qp::test::ScratchDatabases;

namespace {

struct Saida {
    int codigo = -1;
    QString texto;
};

Saida status(const QString &program, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QP_INSTALL_SETTINGS", "");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList{"--status"} + arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

Saida status(const QString &settingsPath) { return status(QP_BINARY_PATH, {"--settings", settingsPath}); }

// Until --status gives this code and says all of `says`; the last answer.
Saida esperaStatus(const QString &settingsPath, int codigo, const QStringList &says)
{
    Saida s;
    HeadlessImporter::waitUntil(
        [&] {
            s = status(settingsPath);
            if (s.codigo != codigo)
                return false;
            for (const QString &part : says) {
                if (!s.texto.contains(part))
                    return false;
            }
            return true;
        },
        30000);
    return s;
}

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }
    void venda(int cupom, int cliente) { qp::test::QueueOneSale(dbs.exportaSql(), cupom, cliente); }
    ScratchDatabases dbs;
};

// Each case as a monitoring check meets it, with a real service where there is one.
TEST(StatusCases, EachCaseGivesItsExitStatusAndSaysWhy)
{
    const auto server = qp::test::serverParams();
    const QString pos = server.user + "@" + server.host;
    struct Caso {
        const char *nome;
        // Makes the case; returns the service (if any) whose settings are asked about.
        std::function<void(ScratchDatabases &, HeadlessImporter &)> prepara;
        int codigo;
        QStringList diz;
    };
    const Caso casos[] = {
        {"none running",
         [](ScratchDatabases &, HeadlessImporter &) {},
         1,
         {"Nenhum serviço em execução com ", "Situação: ATENÇÃO - nenhum serviço em execução", "Lotes na fila: 1"}},
        {"killed",
         [](ScratchDatabases &, HeadlessImporter &h) {
             ASSERT_TRUE(h.start());
             ASSERT_EQ(esperaStatus(h.settingsPath(), 0, {"Situação: OK"}).codigo, 0);
             h.kill(); // as kill -9: its status file stays behind
             ASSERT_TRUE(QFile::exists(h.settingsPath() + ".status"));
         },
         1,
         {"terminou sem encerrar normalmente", "Nenhum serviço em execução com "}},
        {"switched off",
         [](ScratchDatabases &, HeadlessImporter &h) {
             h.setAtivarServidor(false);
             ASSERT_TRUE(h.start());
         },
         1,
         {"Serviço em execução (PID ", "Situação: ATENÇÃO - integração desativada", "Integração: desativada"}},
        {"stale",
         [](ScratchDatabases &, HeadlessImporter &h) {
             ASSERT_TRUE(h.start());
             ASSERT_EQ(esperaStatus(h.settingsPath(), 0, {"Situação: OK"}).codigo, 0);
             // Alive, rewriting its status, but no cycle for ten minutes (a download that
             // holds the import, a cycle that never returns): the file as it would say so.
             h.pause(true);
             QFile f(h.settingsPath() + ".status");
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
             f.close();
             const QString antes = QDateTime::currentDateTime().addSecs(-600).toString(Qt::ISODate);
             for (const char *key : {"ultimoCiclo", "ultimoProgresso", "prontoDesde"})
                 o.insert(key, antes);
             o.insert("atualizadoEm", QDateTime::currentDateTime().toString(Qt::ISODate));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QJsonDocument(o).toJson());
         },
         1,
         {"Situação: ATENÇÃO - nenhum ciclo de importação terminou há 10 min", "(o limite é 2 min)"}},
        {"healthy",
         [](ScratchDatabases &, HeadlessImporter &h) { ASSERT_TRUE(h.start()); },
         0,
         {"Serviço em execução (PID ", "Situação: OK", "ERP (Quorvane): conectado (", "Lotes na fila: 0",
          "Desde o início: 1 vendas"}},
        {"a sale waiting",
         [](ScratchDatabases &dbs, HeadlessImporter &h) {
             qp::test::QueueOneSale(dbs.exportaSql(), 2, 999); // no such customer
             ASSERT_TRUE(h.start());
         },
         1,
         {"Situação: ATENÇÃO - 1 aguardando por erro", "  - Cupom 2 (lote L2, desde ", "Cliente: 999 não encontrado"}},
        {"a connection down",
         [](ScratchDatabases &dbs, HeadlessImporter &h) {
             dbs.erpSql().exec("UPDATE sis_Parametros SET Porta_Pelmora = 1");
             ASSERT_TRUE(h.start());
         },
         1,
         {"Situação: ATENÇÃO - Pelmora importação desconectado", "Pelmora importação: desconectado (" + pos + ":1/",
          "O servidor " + server.host + ":1 não respondeu; confira Servidor_Pelmora e Porta_Pelmora em sis_Parametros",
          ": Can't connect to server on '" + server.host + "'"}},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nome);
        ScratchDatabases dbs; // each case on databases of its own
        qp::test::SeedStore(dbs);
        qp::test::QueueOneSale(dbs.exportaSql(), 1, 1);
        HeadlessImporter h(dbs.erp);
        caso.prepara(dbs, h);
        const Saida s = esperaStatus(h.settingsPath(), caso.codigo, caso.diz);
        EXPECT_EQ(s.codigo, caso.codigo) << s.texto.toStdString();
        for (const QString &part : caso.diz)
            EXPECT_TRUE(s.texto.contains(part)) << part.toStdString() << "\n" << s.texto.toStdString();
        EXPECT_EQ(s.texto.contains("Situação: OK"), caso.codigo == 0) << s.texto.toStdString();
        h.pause(false);
    }
}

TEST_F(StatusTest, ARunningServiceTellsWhatWaitsAndWhy)
{
    venda(1, 1);
    venda(2, 999); // no such customer: it waits
    HeadlessImporter service(dbs.erp);
    ASSERT_TRUE(service.start());
    const Saida s = esperaStatus(service.settingsPath(), 1, {"Lotes na fila: 1", "- Cliente: 999 não encontrado no Quorvane."});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_TRUE(s.texto.contains("Serviço em execução (PID ")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Situação: ATENÇÃO"));
    EXPECT_TRUE(s.texto.contains("ERP (Quorvane): conectado"));
    EXPECT_TRUE(s.texto.contains("Desde o início: 1 vendas, 0 reduções Z, 1 erros"));
    EXPECT_TRUE(s.texto.contains("  - Cupom 2 (lote L2, desde ")) << s.texto.toStdString();
    // The headless output says what changed: the line itself is waited for, since the
    // status file may be written before the output reaches its file (and the line may come
    // while the cycle that found the sale still runs, before the queue is counted).
    const QRegularExpression aguardando("^Situação: .*Aguardando: 1", QRegularExpression::MultilineOption);
    EXPECT_TRUE(HeadlessImporter::waitUntil([&] { return aguardando.match(service.output()).hasMatch(); }, 30000))
        << service.output().toStdString();

    // Mended: all well again.
    dbs.exportaSql().exec("UPDATE VENDADTO SET CLIENTE = 1");
    EXPECT_EQ(esperaStatus(service.settingsPath(), 0, {"Situação: OK"}).codigo, 0);

    ASSERT_GE(service.terminate(), 0);
    EXPECT_FALSE(QFile::exists(service.settingsPath() + ".status"));
}

// The point of sale's server stops under a running service: within seconds both of its
// connections show down with their cause (the import database's too, which no cycle was
// using), the ERP's stays up, and the service's own line says which are down; once the
// server is back the reconnection brings the picture back to all well.
TEST_F(StatusTest, APointOfSaleServerThatStopsShowsBothItsConnectionsDown)
{
    const auto server = qp::test::serverParams();
    qp::test::TcpRelay pos(server.host, server.port);
    ASSERT_TRUE(pos.start());
    dbs.erpSql().exec(QString("UPDATE sis_Parametros SET Servidor_Pelmora = '127.0.0.1', Porta_Pelmora = %1").arg(pos.port()));
    venda(1, 1);
    HeadlessImporter service(dbs.erp);
    ASSERT_TRUE(service.start());
    ASSERT_EQ(esperaStatus(service.settingsPath(), 0, {"Situação: OK", "Desde o início: 1 vendas"}).codigo, 0);

    pos.stop();
    const QString endereco = server.user + "@127.0.0.1:" + QString::number(pos.port()) + "/";
    Saida s;
    EXPECT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            s = status(service.settingsPath());
            return s.codigo == 1 && s.texto.contains("\nPelmora importação: desconectado (" + endereco + dbs.importa + ") - ") &&
                   s.texto.contains("\nPelmora exportação: desconectado (" + endereco + dbs.exporta + ") - ");
        },
        20000))
        << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("\nERP (Quorvane): conectado (")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Situação: ATENÇÃO - Pelmora importação desconectado; Pelmora exportação desconectado"))
        << s.texto.toStdString();
    EXPECT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            return service.output().contains("Situação: Sem conexão, reconectando: Pelmora importação, Pelmora exportação | ");
        },
        20000))
        << service.output().toStdString();

    ASSERT_TRUE(pos.start());
    s = esperaStatus(service.settingsPath(), 0, {"Situação: OK"});
    EXPECT_EQ(s.codigo, 0) << s.texto.toStdString();
    ASSERT_GE(service.terminate(), 0);
}

// Without --settings, --status looks where the service itself keeps its settings: beside
// the executable (a copy of the program in a folder of its own here).
TEST_F(StatusTest, WithoutSettingsItAsksTheServiceOfTheDefaultSettings)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("QuorPelmora");
    if (::link(QP_BINARY_PATH, QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QP_BINARY_PATH, program));
    }
    HeadlessImporter settingsOf(dbs.erp); // only for its settings file's text
    ASSERT_TRUE(QFile::copy(settingsOf.settingsPath(), dir.filePath("QuorPelmora.ini")));

    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QP_INSTALL_SETTINGS", "");
    env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
    service.setProcessEnvironment(env);
    service.setWorkingDirectory(dir.path());
    service.setStandardOutputFile(QProcess::nullDevice());
    service.start(program, {"--headless"});
    ASSERT_TRUE(service.waitForStarted(30000));
    Saida s;
    EXPECT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            s = status(program, {});
            return s.codigo == 0;
        },
        30000))
        << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Serviço em execução (PID ")) << s.texto.toStdString();
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(10000));
}

} // namespace
