#include "app/Service.h"

#include "export/ExportacaoPelmora.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace qp::app {

int Service::runExport(const QStringList &steps)
{
    emit logPageRequested();
    if (!beginExport())
        return 1;
    const auto end = qScopeGuard([this] { endExport(); });

    exp::ExportHooks hooks;
    // A click on "Cancelar", a timer tick and the log's screen run between two rows.
    hooks.processEvents = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    hooks.progress = [this](int minimum, int maximum, int position) { setProgress(minimum, maximum, position); };
    hooks.cancelRequested = [this] { return m_cancelarPel; };
    exp::ExportacaoPelmora run(m_databases.Db_Quor.params(), m_databases.pos, m_log, std::move(hooks));
    exp::ExportReport report;
    const bool completed = runHandler([&] { report = run.Executa(exp::ExportSelection::FromNames(steps)); });
    return completed && report.finalizada ? 0 : 1;
}

} // namespace qp::app
