/*
 * Builds one ServiceStatus from two sources: the note methods and setImportInterval store what
 * happens between updates, and update copies in the current facts, stamps the time and rewrites
 * the status file. Nothing but update writes that file, so a noted cycle or error reaches it only
 * with the next update. panelText reads the same stored status and shows the queue as update last
 * took it.
 */
#include "app/StatusTracker.h"

#include "base/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

namespace qp::app {

StatusTracker::StatusTracker(QString statusFilePath) : m_filePath(std::move(statusFilePath)) {}

void StatusTracker::noteCycle(const import::RelatorioDoCiclo &report, double seconds)
{
    m_status.lastCycleSeconds = seconds;
    m_status.salesImported += report.importadas;
    m_status.reductionsImported += report.reducoes;
    // A cycle that found the queue held still adds its figures above but leaves lastCycle alone.
    // If no other cycle has run, lastCycle stays invalid and update does not take over the queue's
    // depth.
    m_status.queueHeldElsewhere = report.ocupada;
    if (!report.ocupada)
        m_status.lastCycle = QDateTime::currentDateTime();
}

void StatusTracker::noteProgress() { m_status.lastProgress = QDateTime::currentDateTime(); }

void StatusTracker::setImportInterval(int ms) { m_status.cycleDeadline = CycleDeadline(ms); }

void StatusTracker::update(const StatusFacts &facts)
{
    ServiceStatus &s = m_status;
    s.erpConnected = facts.erpConnected;
    s.posImportConnected = facts.posImportConnected;
    s.posExportConnected = facts.posExportConnected;
    s.erpAddress = facts.erpAddress;
    s.posImportAddress = facts.posImportAddress;
    s.posExportAddress = facts.posExportAddress;
    s.erpFailure = facts.erpFailure;
    s.posImportFailure = facts.posImportFailure;
    s.posExportFailure = facts.posExportFailure;
    s.integrationOn = facts.integrationOn;
    s.reconnecting = facts.reconnecting;
    // The import is expected to move from the moment it can.
    const bool pronto = s.integrationOn && s.connected() && !s.reconnecting;
    // readySince marks the start of the present ready stretch. Updates at 10:00 and 10:05 that
    // both find it ready keep 10:00; one that finds it not ready clears the time, and the next
    // stretch starts anew.
    if (!pronto)
        s.readySince = {};
    else if (!s.readySince.isValid())
        s.readySince = QDateTime::currentDateTime();
    s.exporting = facts.exporting;
    s.runningBuild = facts.runningBuild;
    s.requiredBuild = facts.requiredBuild;
    s.updateByPackage = facts.updateByPackage;
    // The queue's figures mean something only once a cycle has read the queue.
    if (s.lastCycle.isValid()) {
        s.queuedBatches = facts.queue.lotes;
        s.oldestBatch = facts.queue.maisAntigo;
    }
    s.waiting = facts.queue.pendencias;
    s.putAside = facts.queue.deLado;
    s.differences = facts.queue.diferencas;
    s.reconciliations = facts.queue.conciliacoes;
    // Summed afresh from two running totals, so repeated updates count no error twice: 3 logged
    // and 2 handled give 5 each time.
    s.errors = facts.errorsLogged + m_handledErrors;
    s.pid = static_cast<int>(QCoreApplication::applicationPid());
    s.updatedAt = QDateTime::currentDateTime();
    writeFile();
}

QString StatusTracker::panelText() const
{
    if (!m_status.waiting.isEmpty())
        return QStringLiteral("Aguardando: %1").arg(m_status.waiting.size());
    // A depth of 0 is still shown, as "Fila: 0"; a negative one leaves the panel empty.
    if (m_status.queuedBatches >= 0)
        return QStringLiteral("Fila: %1").arg(m_status.queuedBatches);
    return {};
}

void StatusTracker::setFileEnabled(bool on)
{
    // Switching on writes nothing by itself: the file appears with the next update.
    m_fileEnabled = on;
    if (!on)
        QFile::remove(m_filePath);
}

// Written whole and renamed into place, so that `--status` never reads half a file; never
// through a link planted under its name, and owner-only.
void StatusTracker::writeFile() const
{
    if (!m_fileEnabled)
        return;
    ReplaceFileNoFollow(m_filePath, QJsonDocument(m_status.toJson()).toJson(QJsonDocument::Indented));
}

} // namespace qp::app
