#include "app/Service.h"

#include "base/Errors.h"

namespace qp::app {

// As the service connects (the ERP from the settings file, the point of sale from the
// ERP's parameter row), after the log file and the mail settings. True when all are open.
bool Service::connectOnce()
{
    try {
        m_log.Abre_Arquivo_Log();
    } catch (const Error &e) {
        AppEx(e.message());
    }
    warnAboutFiles();
    m_mail.setEnabled(m_settings.readAtivarEmail());
    m_mail.setRecipients(m_settings.readEmails());
    bool connected = false;
    try {
        connected = m_connections.connect(readConnectionSettings());
    } catch (const Error &e) {
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): ") + e.message());
    }
    m_mail.setStoreSettings(m_databases.mail);
    return connected;
}

int Service::importOnce()
{
    ConnectionSupervisor::BusyScope working(m_connections);
    if (!connectOnce())
        return 1;
    return m_scheduler.drainQueue();
}

ServiceStatus Service::readQueueStatus()
{
    ServiceStatus s;
    runHandler([&] {
        if (!m_connections.connect(readConnectionSettings()))
            return;
        s.queuedBatches = import::ImportacaoDeVendas::contaLotes(m_databases.Db_Pel_Exporta);
        // What waits is what the running service (or the last one) remembers in the ERP.
        s.waiting = m_salesImport.pendenciasRegistradas();
        s.putAside = import::VendasDeLado::leDeLado(m_databases.Db_Quor, import::FilaDoPdv(m_databases.Db_Pel_Exporta));
        s.differences = import::ConciliacaoDiaria::leDiferencas(m_databases.Db_Quor);
        s.reconciliations = import::ConciliacaoDiaria::leUltimas(m_databases.Db_Quor);
    });
    DescribeConnections(m_databases, s);
    s.serviceRunning = false;
    runHandler([&] { s.integrationOn = m_settings.readAtivarServidor(); });
    m_databases.closeAll();
    return s;
}

} // namespace qp::app
