// The export run inside the running service: the import timer goes on with its own
// connections and queries while a run pumps events, and a second start is refused.
#include "QtTestApplication.h"
#include "QueueSeed.h"
#include "ServiceHarness.h"
#include "StoreSeed.h"
#include "app/Metrics.h"
#include "app/Service.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qp;
using qp::test::WaitUntil;

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

// A socket on 127.0.0.1 bound to `port` (0: any free one); its port, 0 when it failed.
quint16 BindLocal(int fd, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// The metrics page's line of `name` ("name value"), empty when it is not there.
QString MetricsLine(quint16 port, const QByteArray &name)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const QByteArray request = "GET /metrics HTTP/1.0\r\n\r\n";
        if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[4096];
            for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, n);
        }
    }
    ::close(fd);
    for (const QByteArray &line : answer.split('\n')) {
        if (line.startsWith(name + ' '))
            return QString::fromUtf8(line.trimmed());
    }
    return {};
}

class ExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::SeedStore(dbs);
        // Products the export reads: an ICMS row of inscription type 3 for their NCM.
        dbs.erpSql().exec("INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Id_Tipo_Inscricao, Aliquota_ICMS_Cupom,"
                          " CST_ICMS_Saida) VALUES (30, '3333', 3, 18, '00');"
                          "INSERT INTO est_Produtos (Id_Produto, Descricao, Id_Grupo, Id_Unidade_Venda, NCM, Id_Origem_CST,"
                          " Preco_Loja) SELECT 5000 + seq, CONCAT('Produto ', seq), 1, 'UN', '3333', '0', 10 FROM seq_1_to_1500");
        const db::ConnectionParams erp = test::connectionParams(dbs.erp);
        QFile f(dir.filePath("QuorPelmora.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n[Servidor]\nAtivar_Servidor=1\n")
                    .arg(erp.host)
                    .arg(erp.port)
                    .arg(erp.database, erp.user, erp.password)
                    .toUtf8());
        f.close();
        app::ServiceOptions o;
        o.executablePath = dir.filePath("QuorPelmora");
        o.settingsPath = dir.filePath("QuorPelmora.ini");
        o.intervals = test::ServiceHarness::shortIntervals();
        o.buildNumber = 5;
        o.log.directory = dir.path();
        // A page for the metrics, should a test start one.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        metricsPort = BindLocal(probe, 0);
        ::close(probe);
        o.install.metricsEnabled = true;
        o.install.metricsListen = QString("127.0.0.1:%1").arg(metricsPort);
        service = std::make_unique<app::Service>(o);
        QObject::connect(&service->log(), &log::ActivityLog::flushRequested, service.get(), [this] { collect(); });
        service->start();
        ASSERT_TRUE(WaitUntil([this] { return lines.contains("Integração com Pelmora ativa!"); }));
    }

    void collect()
    {
        for (const QString &line : service->log().takePending())
            lines << line.mid(15); // "dd/mm hh:nn -> "
    }

    int indexOf(const QString &prefix) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(prefix))
                return i;
        }
        return -1;
    }

    QTemporaryDir dir;
    test::ScratchDatabases dbs;
    std::unique_ptr<app::Service> service;
    QStringList lines;
    quint16 metricsPort = 0;
};

TEST_F(ExportServiceTest, AnImportCycleRunsDuringARunOnItsOwnConnections)
{
    // The sale is queued once the run is under way: an import tick that came before the
    // run (a log line lets events run) could not then take it, only one during the run.
    bool queued = false;
    QObject::connect(&service->view(), &app::ServiceView::progressChanged, service.get(), [this, &queued] {
        collect();
        if (!queued && indexOf("Exportando Tabelas para o Pelmora ...") >= 0) {
            queued = true;
            test::QueueOneSale(dbs.exportaSql(), 10, 1);
        }
    });
    const std::unique_ptr<app::Metrics> metrics = app::Metrics::Start(*service);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(MetricsLine(metricsPort, "quorpelmora_export_rows_total"), "quorpelmora_export_rows_total 0");
    EXPECT_EQ(service->runExport({"products"}), 0);
    collect();
    EXPECT_TRUE(queued);
    EXPECT_EQ(MetricsLine(metricsPort, "quorpelmora_export_rows_total"), "quorpelmora_export_rows_total 1500");

    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM PRODUTODTO"), "1500");
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "1");
    EXPECT_EQ(dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    const int inicio = indexOf("Exportando Tabelas para o Pelmora ...");
    const int nota = indexOf("NF: ");
    const int fim = indexOf("Final da Exportação das Tabelas para o Pelmora!");
    EXPECT_LT(inicio, nota) << lines.join('\n').toStdString();
    EXPECT_LT(nota, fim) << lines.join('\n').toStdString();
    EXPECT_GE(indexOf("Total de Produtos Exportados: 1500 - Erros: 0"), 0);
    EXPECT_FALSE(service->state().Exportando_Dados);
    EXPECT_FALSE(service->view().cancelExportEnabled());
    EXPECT_EQ(indexOf("* "), -1) << lines.join('\n').toStdString();
}

TEST_F(ExportServiceTest, ASecondStartDuringARunIsRefusedAndCancelEndsTheRun)
{
    int segundo = -1;
    bool habilitado = false;
    QList<int> exportadas;
    QObject::connect(service.get(), &app::Service::exportedRows, service.get(), [&](int rows) { exportadas << rows; });
    QObject::connect(&service->view(), &app::ServiceView::progressChanged, service.get(), [&](int minimo, int, int posicao) {
        if (minimo == 1 && posicao == 10 && segundo == -1) {
            habilitado = service->view().cancelExportEnabled();
            segundo = service->runExport({"groups"});
            service->cancelExport();
        }
    });
    EXPECT_EQ(service->runExport({"products", "customers"}), 1);
    collect();
    EXPECT_TRUE(habilitado);
    EXPECT_EQ(segundo, 1);
    EXPECT_EQ(lines.count("Exportação já em andamento."), 1);
    EXPECT_EQ(lines.count("Exportando Tabelas para o Pelmora ..."), 1);
    EXPECT_EQ(lines.last(), "*** Cancelado pelo usuário!");
    // Pressed while the tenth product's position was shown: the product step looks at the
    // request before that product's events, so nine were written.
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM PRODUTODTO"), "9");
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "0");
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
    // The rows a cancelled run wrote stay, and count; the refused start wrote none.
    EXPECT_EQ(exportadas, QList<int>{9});

    // The next run starts afresh.
    EXPECT_EQ(service->runExport({}), 0);
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "1");
    EXPECT_EQ(exportadas, QList<int>{9});
}

} // namespace
