// `QuorPelmora --status`: what a monitoring script learns of the service of a settings
// file, with the service running and without it.
#include "HeadlessImporter.h"
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TestServer.h"

#include <QProcess>
#include <gtest/gtest.h>

using qp::test::HeadlessImporter;
using qp::test::ScratchDatabases;

namespace {

struct Saida {
    int codigo = -1;
    QString texto;
};

Saida status(const QString &settingsPath)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QP_INSTALL_SETTINGS", "");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QP_BINARY_PATH, {"--status", "--settings", settingsPath});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }
    void venda(int cupom, int cliente) { qp::test::QueueOneSale(dbs.exportaSql(), cupom, cliente); }
    ScratchDatabases dbs;
};

TEST_F(StatusTest, ARunningServiceTellsWhatWaitsAndWhy)
{
    venda(1, 1);
    venda(2, 999); // no such customer: it waits
    HeadlessImporter service(dbs.erp);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(HeadlessImporter::waitUntil(
        [&] { return dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas") == "1" && status(service.settingsPath()).codigo == 1; },
        30000))
        << service.output().toStdString();
    const Saida s = status(service.settingsPath());
    EXPECT_EQ(s.codigo, 1);
    EXPECT_TRUE(s.texto.contains("Serviço em execução (PID ")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Situação: ATENÇÃO"));
    EXPECT_TRUE(s.texto.contains("ERP (Quorvane): conectado"));
    EXPECT_TRUE(s.texto.contains("Lotes na fila: 1"));
    EXPECT_TRUE(s.texto.contains("Desde o início: 1 vendas, 0 reduções Z, 1 erros"));
    EXPECT_TRUE(s.texto.contains("  - Cupom 2 (lote L2, desde ")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("- Cliente: 999 não encontrado no Quorvane."));
    // The headless output says what changed: a line comes when the waiting sale shows up,
    // whether that is before the cycle's end (no queue figures yet) or after it.
    EXPECT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            for (const QString &line : service.output().split('\n')) {
                if (line.startsWith("Situação: ") && line.contains("| Aguardando: 1"))
                    return true;
            }
            return false;
        },
        30000))
        << service.output().toStdString();

    // Mended: all well again.
    dbs.exportaSql().exec("UPDATE VENDADTO SET CLIENTE = 1");
    ASSERT_TRUE(HeadlessImporter::waitUntil([&] { return status(service.settingsPath()).codigo == 0; }, 30000));
    EXPECT_TRUE(status(service.settingsPath()).texto.contains("Situação: OK"));

    ASSERT_GE(service.terminate(), 0);
    EXPECT_FALSE(QFile::exists(service.settingsPath() + ".status"));
}

TEST_F(StatusTest, WithoutAServiceTheQueueIsReadFromTheDatabases)
{
    venda(1, 1);
    venda(2, 1);
    HeadlessImporter settingsOnly(dbs.erp); // never started: only its settings file
    Saida s = status(settingsOnly.settingsPath());
    EXPECT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Nenhum serviço em execução com "));
    EXPECT_TRUE(s.texto.contains("Lotes na fila: 2"));
    EXPECT_TRUE(s.texto.contains("ERP (Quorvane): conectado"));

    // A status file left by a process that is gone is not believed.
    QFile stale(settingsOnly.settingsPath() + ".status");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(R"({"pid": 999999, "erp": true, "pdvImporta": true, "pdvExporta": true})");
    stale.close();
    s = status(settingsOnly.settingsPath());
    EXPECT_TRUE(s.texto.contains("Nenhum serviço em execução com ")) << s.texto.toStdString();

    // The ERP unreachable: a connection is down.
    dbs.erpSql().exec("UPDATE sis_Parametros SET Servidor_Pelmora = '127.0.0.1', Porta_Pelmora = 1");
    s = status(settingsOnly.settingsPath());
    EXPECT_EQ(s.codigo, 1) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Pelmora exportação: desconectado"));
}

} // namespace
