// The metrics page of `QuorPelmora --headless`, read the way a monitoring system reads it:
// a plain HTTP request on the address of the installation settings.
#include "HeadlessImporter.h"
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "app/Metrics.h"
#include "base/Errors.h"

#include <QDateTime>
#include <QMap>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>

using qp::test::HeadlessImporter;
using qp::test::ScratchDatabases;

namespace {

// A socket on 127.0.0.1; listening on `port` (0: any free one) when `listen`.
class LocalSocket {
public:
    LocalSocket() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Five seconds bounds each recv, so a server that accepts but never answers ends the read
        // loop in get() with -1 instead of hanging the test.
        timeval timeout{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~LocalSocket() { ::close(m_fd); }
    LocalSocket(const LocalSocket &) = delete;
    LocalSocket &operator=(const LocalSocket &) = delete;

    bool listenOn(quint16 port)
    {
        sockaddr_in a = address(port);
        // With port 0 the kernel picks a free port during bind, and port() reads it back. A
        // failure of either call gives false.
        return ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 1) == 0;
    }
    bool connectTo(quint16 port)
    {
        sockaddr_in a = address(port);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    // Asks the kernel for the bound address rather than keeping the argument of listenOn(), which
    // is 0 when the kernel made the choice.
    quint16 port() const
    {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &size);
        return ntohs(a.sin_port);
    }
    int fd() const { return m_fd; }

private:
    static sockaddr_in address(quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // Port and address both go in network byte order. Loopback alone keeps the test sockets
        // off the machine's other interfaces.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    int m_fd;
};

// The number is read before the socket closes on return, which releases the port for the page
// under test to bind. 0 means that none could be had, so callers assert on it first.
quint16 freePort()
{
    LocalSocket s;
    return s.listenOn(0) ? s.port() : 0;
}

// The temporary socket closes at the end of the expression, so the probe leaves no connection
// open. A refused connection gives false.
bool listening(quint16 port) { return LocalSocket().connectTo(port); }

// Both strings stay empty when connecting, sending or finding the end of the headers failed.
struct Resposta {
    QString statusLine;
    QString body;
};

// GET over HTTP/1.0, so that the server closes once it has answered.
Resposta get(quint16 port, const QByteArray &path)
{
    LocalSocket s;
    if (!s.connectTo(port)) {
        return {};
    }
    const QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a peer that has already closed into an error return; a SIGPIPE would end
    // the whole test process. A partly sent request counts as failed too.
    if (::send(s.fd(), request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size()) {
        return {};
    }
    QByteArray answer;
    char buffer[4096];
    ssize_t n = 0;
    // Ends with 0 when the server closes and with -1 on a timeout or error; what arrived until
    // then is still parsed.
    while ((n = ::recv(s.fd(), buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, n);
    }
    // The blank line separates headers from body, and the 4 skipped below is its two CRLF pairs.
    // Once it is found, the search for the first CRLF cannot fail either.
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return {};
    }
    return {QString::fromUtf8(answer.left(answer.indexOf("\r\n"))), QString::fromUtf8(answer.mid(headerEnd + 4))};
}

// "name{labels}" -> value, from the text exposition format; NaN when the page is not there.
QMap<QString, double> scrape(quint16 port)
{
    QMap<QString, double> figures;
    const Resposta r = get(port, "/metrics");
    for (const QString &line : r.body.split('\n', Qt::SkipEmptyParts)) {
        // Split at the last space, because the value comes last and a label may itself hold
        // spaces: `quorpelmora_connection_up{database="erp"} 1` gives the key up to the brace and
        // the value 1. Lines starting with # are comments of the format, and a line without a
        // space gives -1 and is skipped.
        const qsizetype space = line.lastIndexOf(' ');
        if (!line.startsWith('#') && space > 0) {
            figures.insert(line.left(space), line.mid(space + 1).toDouble());
        }
    }
    return figures;
}

double figure(const QMap<QString, double> &figures, const QString &name) { return figures.value(name, std::nan("")); }

class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override { qp::test::SeedStore(dbs); }
    void venda(int cupom, int cliente) { qp::test::QueueOneSale(dbs.exportaSql(), cupom, cliente); }
    bool notas(int quantas) { return dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas") == QString::number(quantas); }
    static QMap<QString, QString> metrics(const char *enabled, quint16 port)
    {
        QMap<QString, QString> env{{"QP_METRICS_LISTEN", QString("127.0.0.1:%1").arg(port)}};
        // Null leaves the variable out altogether, which is a different case from setting it to
        // "0".
        if (enabled != nullptr) {
            env.insert("QP_METRICS_ENABLED", enabled);
        }
        return env;
    }
    ScratchDatabases dbs;
};

// The figures from statuses the running service rarely shows: reductions, a waiting
// reduction, a connection down, exported rows, a queue not read yet.
TEST(MetricsFigures, FromTheStatus)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    qp::app::Metrics metrics(QString("127.0.0.1:%1").arg(port));
    QMap<QString, double> m = scrape(port);
    EXPECT_TRUE(std::isnan(figure(m, "quorpelmora_queue_batches"))) << "not read yet";
    EXPECT_EQ(figure(m, "quorpelmora_last_successful_cycle_timestamp_seconds"), 0);
    EXPECT_EQ(figure(m, "quorpelmora_connection_up{database=\"erp\"}"), 0);

    qp::app::ServiceStatus s;
    s.erpConnected = true;
    s.posImportConnected = false;
    s.posExportConnected = true;
    s.queuedBatches = 3;
    s.salesImported = 5;
    s.reductionsImported = 2;
    s.lastCycleSeconds = 1.25;
    s.lastCycle = QDateTime::fromSecsSinceEpoch(1700000000);
    s.waiting = {{"L1", "Cupom 10", "Cliente: 999 não encontrado no Quorvane.", {}, u'V'},
                 {"L1", "Cupom 11", "Cliente: 999 não encontrado no Quorvane.", {}, u'V'},
                 {"L2", "Redução Z ECF001 05122016", "ECF não cadastrado.", {}, u'Z'}};
    metrics.update(s);
    metrics.update(s); // the same totals again: nothing more counted
    s.salesImported = 7;
    metrics.update(s);
    metrics.addExportedRows(40);
    metrics.addExportedRows(2);

    m = scrape(port);
    const struct {
        const char *name;
        double value;
    } expected[] = {
        {"quorpelmora_sales_imported_total", 7},
        {"quorpelmora_zreductions_imported_total", 2},
        {"quorpelmora_export_rows_total", 42},
        {"quorpelmora_sales_waiting", 2},
        {"quorpelmora_queue_batches", 3},
        {"quorpelmora_cycle_duration_seconds", 1.25},
        {"quorpelmora_last_successful_cycle_timestamp_seconds", 1700000000},
        {"quorpelmora_connection_up{database=\"erp\"}", 1},
        {"quorpelmora_connection_up{database=\"pos_import\"}", 0},
        {"quorpelmora_connection_up{database=\"pos_export\"}", 1},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(figure(m, e.name), e.value) << e.name;
    }

    // Each register's latest day against its Z-reduction; a register no longer checked
    // leaves the page.
    s.reconciliations = {{"ECF001", QDate(2025, 3, 14), -125000, {}}, {"ECF002", QDate(2025, 3, 13), 0, {}}};
    metrics.update(s);
    m = scrape(port);
    EXPECT_EQ(figure(m, "quorpelmora_reconciliation_difference{register=\"ECF001\"}"), -12.5);
    EXPECT_EQ(figure(m, "quorpelmora_reconciliation_difference{register=\"ECF002\"}"), 0);
    s.reconciliations = {{"ECF002", QDate(2025, 3, 14), 10000, {}}};
    metrics.update(s);
    m = scrape(port);
    EXPECT_TRUE(std::isnan(figure(m, "quorpelmora_reconciliation_difference{register=\"ECF001\"}")));
    EXPECT_EQ(figure(m, "quorpelmora_reconciliation_difference{register=\"ECF002\"}"), 1);

    // A second page on the same address cannot start, and says why.
    try {
        qp::app::Metrics second(QString("127.0.0.1:%1").arg(port));
        ADD_FAILURE() << "a second page started on a port in use";
    } catch (const qp::Error &e) {
        EXPECT_EQ(e.message(), "endereço já em uso");
    }
}

TEST_F(MetricsTest, ThePageFollowsTheImport)
{
    venda(1, 1);
    venda(2, 999); // no such customer: it waits
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const double inicio = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    HeadlessImporter service(dbs.erp, metrics("1", port));
    ASSERT_TRUE(service.start());

    QMap<QString, double> m;
    ASSERT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            m = scrape(port);
            // The page is read while the service may be updating it: wait for the whole picture.
            return figure(m, "quorpelmora_sales_imported_total") == 1 && figure(m, "quorpelmora_sales_waiting") == 1 &&
                   figure(m, "quorpelmora_queue_batches") == 1 &&
                   figure(m, "quorpelmora_last_successful_cycle_timestamp_seconds") > 0;
        },
        30000))
        << service.output().toStdString();
    EXPECT_EQ(get(port, "/metrics").statusLine.section(' ', 1, 1), "200");
    EXPECT_EQ(figure(m, "quorpelmora_queue_batches"), 1);
    EXPECT_EQ(figure(m, "quorpelmora_zreductions_imported_total"), 0);
    EXPECT_EQ(figure(m, "quorpelmora_export_rows_total"), 0);
    for (const char *database : {"erp", "pos_import", "pos_export"}) {
        EXPECT_EQ(figure(m, QString("quorpelmora_connection_up{database=\"%1\"}").arg(database)), 1) << database;
    }
    const double ultimoCiclo = figure(m, "quorpelmora_last_successful_cycle_timestamp_seconds");
    EXPECT_GE(ultimoCiclo, inicio - 1);
    EXPECT_LE(ultimoCiclo, static_cast<double>(QDateTime::currentSecsSinceEpoch()) + 1);
    const double duracao = figure(m, "quorpelmora_cycle_duration_seconds");
    EXPECT_GE(duracao, 0);
    EXPECT_LT(duracao, 30);
    EXPECT_TRUE(service.output().contains(QString("Métricas disponíveis em http://127.0.0.1:%1/metrics").arg(port)))
        << service.output().toStdString();

    // Mended: the counter goes on from where it was, nothing waits, the queue is empty.
    dbs.exportaSql().exec("UPDATE VENDADTO SET CLIENTE = 1");
    ASSERT_TRUE(HeadlessImporter::waitUntil(
        [&] {
            m = scrape(port);
            return figure(m, "quorpelmora_sales_imported_total") == 2 && figure(m, "quorpelmora_queue_batches") == 0 &&
                   figure(m, "quorpelmora_sales_waiting") == 0;
        },
        30000))
        << service.output().toStdString();
    EXPECT_EQ(figure(m, "quorpelmora_sales_waiting"), 0);
    EXPECT_GE(figure(m, "quorpelmora_last_successful_cycle_timestamp_seconds"), ultimoCiclo);

    // A page once served does not hold the stop back: the web server's listener, which
    // notices a stop only every two seconds by itself, ends with the rest.
    const qint64 took = service.terminate();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 1500);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_FALSE(listening(port));
}

// Without Enabled=1 nothing listens, not even on an address that is configured.
TEST_F(MetricsTest, OffUnlessEnabled)
{
    venda(1, 1);
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    for (const char *enabled : {static_cast<const char *>(nullptr), "0"}) {
        SCOPED_TRACE(enabled == nullptr ? "QP_METRICS_ENABLED unset" : "QP_METRICS_ENABLED=0");
        HeadlessImporter service(dbs.erp, metrics(enabled, port));
        ASSERT_TRUE(service.start());
        // Logged once connected, by the event loop, which runs only after the metrics' start.
        ASSERT_TRUE(
            HeadlessImporter::waitUntil([&] { return service.output().contains("Integração com Pelmora ativa!"); }, 30000))
            << service.output().toStdString();
        EXPECT_FALSE(listening(port));
        EXPECT_FALSE(service.output().contains("Métricas")) << service.output().toStdString();
        EXPECT_GE(service.terminate(), 0);
    }
}

TEST_F(MetricsTest, AnAddressInUseIsLoggedAndTheImportRunsOn)
{
    venda(1, 1);
    // Keeps listening until the test ends; being declared before the service, it is also closed
    // after it, so the address stays taken for the service's whole life.
    LocalSocket taken;
    ASSERT_TRUE(taken.listenOn(0));
    HeadlessImporter service(dbs.erp, metrics("1", taken.port()));
    ASSERT_TRUE(service.start());
    // The invoice in the ERP is the proof that the import works without the page; the log is read
    // only after that.
    ASSERT_TRUE(HeadlessImporter::waitUntil([&] { return notas(1); }, 30000)) << service.output().toStdString();
    EXPECT_TRUE(service.output().contains(
        QString("Métricas: não foi possível escutar em 127.0.0.1:%1 - endereço já em uso").arg(taken.port())))
        << service.output().toStdString();
    EXPECT_TRUE(service.running());
    EXPECT_GE(service.terminate(), 0);
    EXPECT_EQ(service.exitCode(), 0);
}

} // namespace
