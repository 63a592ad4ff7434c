#include "app/Service.h"

#include "export/ExportacaoPelmora.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace qp::app {

// False (and "Exportação já em andamento." logged) while a run is under way; otherwise no
// reconnection or close starts until endExport().
bool Service::beginExport()
{
    if (m_state.Exportando_Dados) {
        m_log.Registra_Log(QStringLiteral("Exportação já em andamento."));
        return false;
    }
    m_state.CancelarPel = false;
    m_state.Exportando_Dados = true;
    m_connections.enterBusy();
    m_view.setExporting(true);
    refreshStatus();
    return true;
}

void Service::endExport()
{
    if (!m_state.Exportando_Dados)
        return;
    m_state.Exportando_Dados = false;
    m_view.setExporting(false);
    refreshStatus();
    m_connections.leaveBusy();
}

void Service::cancelExport()
{
    m_state.CancelarPel = true;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

int Service::runExport(const QStringList &steps)
{
    m_view.showLogPage();
    if (!beginExport())
        return 1;
    const auto end = qScopeGuard([this] { endExport(); });

    exp::ExportHooks hooks;
    // A click on "Cancelar", a timer tick and the log's screen run between two rows.
    hooks.processEvents = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    hooks.progress = [this](int minimum, int maximum, int position) { m_view.setProgress(minimum, maximum, position); };
    hooks.cancelRequested = [this] { return m_state.CancelarPel; };
    exp::ExportacaoPelmora run(m_databases.Db_Quor.params(), m_databases.pos, m_log, std::move(hooks), m_databases.posTls);
    const bool completed = runHandler([&] { run.Executa(exp::ExportSelection::FromNames(steps)); });
    // What a cancelled or failed run wrote stays in the import database: it counts too.
    const exp::ExportReport &report = run.report();
    const int rows = report.grupos.exportados + report.produtos.exportados + report.codigosBarras.exportados +
                     report.clientes.exportados + report.vendedores.exportados;
    if (rows > 0)
        emit exportedRows(rows);
    return completed && report.finalizada ? 0 : 1;
}

int Service::exportOnce(const QStringList &steps)
{
    const int code = connectOnce() ? runExport(steps) : 1;
    m_databases.closeAll();
    m_log.Fecha_Arquivo_Log();
    return code;
}

} // namespace qp::app
