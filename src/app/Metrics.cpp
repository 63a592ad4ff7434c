/*
 * Publishes the service's status as a Prometheus page served over HTTP. Start creates the object
 * when the installation asks for it, fills it once and connects it to the service's signals; from
 * then on a status change rewrites the gauges and advances the counters, and exported rows are
 * added as they are reported. The instruments live in a registry that the web server's threads
 * read when a client asks for the page. Construction throws when the address cannot be served, and
 * destruction stops the server before the registry goes.
 */
#include "app/Metrics.h"

#include "app/Service.h"
#include "base/Errors.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qp::app {

namespace {

constexpr int kServerThreads = 16;
constexpr int kRequestTimeoutMs = 5000;

// The web server behind the page only says that it could not start; a bind of our own
// tells the operator why.
QString bindFailureReason(const QString &listen)
{
    const qsizetype colon = listen.indexOf(u':');
    const QString host = listen.left(colon);
    const QByteArray port = listen.mid(colon + 1).toLatin1();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // On failure there is no address list to free. Of several addresses found, the first alone is
    // tried.
    if (::getaddrinfo(host.toUtf8().constData(), port.constData(), &hints, &found) != 0 || found == nullptr)
        return QStringLiteral("endereço não encontrado");
    int error = 0;
    const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd < 0) {
        error = errno;
    } else {
        // Lets the trial bind pass over old connections still closing on the port, which would
        // otherwise look like a port in use. A live listener there still gives EADDRINUSE. The
        // error is kept before close, which may change errno.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1) != 0)
            error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    switch (error) {
    // The trial succeeded where the web server did not, so the system has no reason to give and
    // the text stays general.
    case 0:
        return QStringLiteral("endereço não aceito pelo servidor de métricas");
    case EADDRINUSE:
        return QStringLiteral("endereço já em uso");
    case EADDRNOTAVAIL:
        return QStringLiteral("endereço não pertence a esta máquina");
    case EACCES:
        return QStringLiteral("permissão negada");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

// The order of the members is the order of construction: the registry comes first because the
// initialisers below register in it, and the connections family has to precede the three gauges
// taken from it. The references stay valid as long as the registry lives, since it owns the
// families and they own their instruments.
struct Metrics::Instruments {
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    prometheus::Counter &salesImported = counter("quorpelmora_sales_imported_total", "Vendas importadas desde o início");
    prometheus::Counter &reductionsImported =
        counter("quorpelmora_zreductions_imported_total", "Reduções Z importadas desde o início");
    prometheus::Counter &exportRows = counter("quorpelmora_export_rows_total", "Linhas exportadas desde o início");
    prometheus::Gauge &salesWaiting = gauge("quorpelmora_sales_waiting", "Vendas retidas no PDV à espera de correção");
    prometheus::Gauge &queueBatches = gauge("quorpelmora_queue_batches", "Lotes na fila de importação");
    prometheus::Gauge &cycleDuration = gauge("quorpelmora_cycle_duration_seconds", "Duração do último ciclo de importação");
    prometheus::Gauge &lastCycle =
        gauge("quorpelmora_last_successful_cycle_timestamp_seconds", "Fim do último ciclo de importação concluído (hora Unix)");
    prometheus::Family<prometheus::Gauge> &connections = prometheus::BuildGauge()
                                                             .Name("quorpelmora_connection_up")
                                                             .Help("Conexão com o banco de dados aberta (1) ou não (0)")
                                                             .Register(*registry);
    prometheus::Family<prometheus::Gauge> &reconciliation =
        prometheus::BuildGauge()
            .Name("quorpelmora_reconciliation_difference")
            .Help("Diferença entre a redução Z e o Quorvane no último dia conferido do caixa (em reais)")
            .Register(*registry);
    std::map<std::string, prometheus::Gauge *> registers; // by register, those shown now
    prometheus::Gauge &erpUp = connections.Add({{"database", "erp"}});
    prometheus::Gauge &posImportUp = connections.Add({{"database", "pos_import"}});
    prometheus::Gauge &posExportUp = connections.Add({{"database", "pos_export"}});
    // Last: the page is served only once every instrument exists, and stops first.
    std::unique_ptr<prometheus::Exposer> exposer;

private:
    prometheus::Counter &counter(const char *name, const char *help)
    {
        return prometheus::BuildCounter().Name(name).Help(help).Register(*registry).Add({});
    }
    prometheus::Gauge &gauge(const char *name, const char *help)
    {
        return prometheus::BuildGauge().Name(name).Help(help).Register(*registry).Add({});
    }
};

Metrics::Metrics(const QString &listen, QObject *parent)
    : QObject(parent),
      m_instruments(std::make_unique<Instruments>()),
      m_listen(listen)
{
    // Not read before the first cycle: unknown rather than an empty queue.
    m_instruments->queueBatches.Set(std::numeric_limits<double>::quiet_NaN());
    try {
        // More threads than a few slow or stuck clients can hold, and a short time for a
        // request to arrive whole: a client that trickles its request is dropped.
        m_instruments->exposer = std::make_unique<prometheus::Exposer>(
            std::vector<std::string>{"listening_ports", listen.toStdString(), "num_threads", std::to_string(kServerThreads),
                                     "request_timeout_ms", std::to_string(kRequestTimeoutMs)});
    } catch (const std::exception &) {
        // Thrown from the constructor, so the destructor does not run; the instruments are
        // released as a member already built.
        throw Error(bindFailureReason(listen));
    }
    // The server holds just a weak reference to the registry, so the instruments must keep it
    // alive. A request that arrives before this line finds none of these values.
    m_instruments->exposer->RegisterCollectable(m_instruments->registry);
}

// The web server's listener sees a stop only when its wait for a connection ends, up to two
// seconds later: a connection of our own ends that wait at once, so that a stop (SIGTERM)
// stays within its second.
Metrics::~Metrics()
{
    if (!m_instruments->exposer)
        return;
    std::vector<int> ports;
    try {
        // Asked before the stopping thread starts, because that thread destroys the exposer.
        // Without a port the loop below is skipped and the join waits for the listener to end by
        // itself.
        ports = m_instruments->exposer->GetListeningPorts();
    } catch (const std::exception &) {
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([this, &stopped] {
        m_instruments->exposer.reset();
        stopped = true;
    });
    const qsizetype colon = m_listen.lastIndexOf(u':');
    QString host = m_listen.left(colon);
    // The wildcard address is one to listen on, not a destination; the loopback address reaches
    // the same listener.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QStringLiteral("127.0.0.1");
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // One connection may not be enough, as it can arrive before the server has been told to stop,
    // so another follows after 10 ms until the thread reports the end. The 300 rounds pause for
    // about 3 s in all, longer than the listener's wait of two seconds. Failed connections are
    // ignored: the listener may already be gone.
    for (int i = 0; !stopped && i < 300 && !ports.empty(); ++i) {
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(ports.front()).constData(), &hints, &found) == 0 &&
            found != nullptr) {
            const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
            if (fd >= 0) {
                ::connect(fd, found->ai_addr, found->ai_addrlen);
                ::close(fd);
            }
            ::freeaddrinfo(found);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Needed on every path: destroying a thread not yet joined ends the program, and this one
    // still uses the local flag and the exposer.
    stopper.join();
}

void Metrics::update(const ServiceStatus &status)
{
    Instruments &m = *m_instruments;
    // Totals only grow while the service lives; a smaller one starts a new count.
    if (status.salesImported > m_salesSeen)
        m.salesImported.Increment(status.salesImported - m_salesSeen);
    // Remembered also when the total fell. With 10 seen, a status of 14 adds 4; a status of 3 adds
    // nothing but becomes the new base, and a following 5 adds 2. The counter itself thus does not
    // go down.
    m_salesSeen = status.salesImported;
    if (status.reductionsImported > m_reductionsSeen)
        m.reductionsImported.Increment(status.reductionsImported - m_reductionsSeen);
    m_reductionsSeen = status.reductionsImported;

    int salesWaiting = 0;
    for (const import::Pendencia &p : status.waiting) {
        if (p.tipo == u'V')
            ++salesWaiting;
    }
    m.salesWaiting.Set(salesWaiting);
    // A negative number means the queue's size is not known; it shows as NaN, as before the first
    // cycle, and not as an empty queue.
    m.queueBatches.Set(status.queuedBatches >= 0 ? status.queuedBatches : std::numeric_limits<double>::quiet_NaN());
    m.cycleDuration.Set(status.lastCycleSeconds);
    m.lastCycle.Set(status.lastCycle.isValid() ? static_cast<double>(status.lastCycle.toMSecsSinceEpoch()) / 1000.0 : 0.0);
    // Each register's latest day; a register no longer checked leaves the page.
    std::map<std::string, prometheus::Gauge *> registers;
    for (const import::DiferencaDoDia &d : status.reconciliations) {
        const std::string label = d.caixa.toStdString();
        // Add returns the existing gauge when the label is already there, so a register keeps its
        // gauge between updates. If the list names a register twice, the later entry stands. The
        // amount goes from centavos to reais: 1250 becomes 12.5.
        prometheus::Gauge *gauge = &m.reconciliation.Add({{"register", label}});
        gauge->Set(static_cast<double>(import::Centavos(d.diferenca)) / 100.0);
        registers[label] = gauge;
    }
    // Compares the previous map with the new one before it is replaced. Remove destroys the gauge,
    // so its pointer must not stay in the map.
    for (const auto &[label, gauge] : m.registers) {
        if (!registers.contains(label))
            m.reconciliation.Remove(gauge);
    }
    m.registers = std::move(registers);
    m.erpUp.Set(status.erpConnected ? 1 : 0);
    m.posImportUp.Set(status.posImportConnected ? 1 : 0);
    m.posExportUp.Set(status.posExportConnected ? 1 : 0);
}

// The signal brings the rows of one export and not a running total, so they are added without
// comparing with an earlier value.
void Metrics::addExportedRows(quint64 rows) { m_instruments->exportRows.Increment(static_cast<double>(rows)); }

// Gives null when the page is switched off or its address cannot be used; the second case leaves a
// warning in the log and the service goes on without metrics. The caller owns the result, and the
// page lasts as long as it does.
std::unique_ptr<Metrics> Metrics::Start(Service &service)
{
    const InstallSettings &install = service.installation();
    if (!install.metricsEnabled)
        return nullptr;
    std::unique_ptr<Metrics> metrics;
    try {
        metrics = std::make_unique<Metrics>(install.metricsListen);
    } catch (const Error &e) {
        service.log().logAt(LogPriority::Warning, QStringLiteral("Métricas: não foi possível escutar em ") +
                                                      install.metricsListen + QStringLiteral(" - ") + e.message());
        return nullptr;
    }
    service.log().Registra_Log(QStringLiteral("Métricas disponíveis em http://") + install.metricsListen +
                               QStringLiteral("/metrics"));
    // Fills the page at once, as the first status signal may come later.
    metrics->update(service.status());
    Metrics *target = metrics.get();
    // The metrics object is the connection's context, so its destruction also ends the connection
    // and the captured pointer is not used afterwards. Returning the unique_ptr moves ownership
    // but not the object, which keeps the pointer valid.
    QObject::connect(&service, &Service::statusChanged, target, [target, &service] { target->update(service.status()); });
    QObject::connect(&service, &Service::exportedRows, target,
                     [target](int rows) { target->addExportedRows(static_cast<quint64>(rows)); });
    return metrics;
}

} // namespace qp::app
