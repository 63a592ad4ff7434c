#include "app/Service.h"

#include <QCoreApplication>

namespace qp::app {

// Runs once, from the destructor: an update under way is abandoned with its files, and
// after an installed update the new build starts, unless a stop came meanwhile (the new
// build then waits for the next start).
void Service::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_scheduler.setVersionCheck(nullptr);
    m_scheduler.stopAll();
    m_connections.stopReconnect();
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
    if (m_state.Reiniciar_Sistema && !m_state.stopRequested && m_options.restart)
        m_options.restart(m_state.Arquivo_QuorPelmora);
}

bool Service::requestExit(const std::optional<WindowPlace> &place, const std::function<bool()> &authorise)
{
    if (place)
        runHandler([&] { m_settings.writeDisplay(*place); });
    if (!m_databases.Db_Quor.isOpen() || m_state.Reiniciar_Sistema)
        return true;
    bool confirmed = false;
    runHandler([&] { confirmed = authorise && authorise(); });
    if (!confirmed)
        return false;
    m_view.disableButtons();
    m_state.stopRequested = true;
    // The exit is recorded in the log only; no mail goes out for it.
    m_log.Registra_Log(QStringLiteral("Enviando notificação de saída por email..."));
    m_view.showClosing();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return true;
}

void Service::requestStop()
{
    m_state.stopRequested = true;
    m_scheduler.stopAll();
    m_connections.stopReconnect();
}

void Service::shutdown()
{
    m_scheduler.stopAll();
    m_connections.stopReconnect();
    m_log.Registra_Log(QStringLiteral("Encerrando..."));
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
}

void Service::updateInstalled()
{
    // The application ends and FormDestroy starts the new build.
    m_state.Reiniciar_Sistema = true;
    m_scheduler.stopImport();
    emit quitRequested();
}

} // namespace qp::app
