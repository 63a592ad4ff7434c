#pragma once

#include "app/ServiceStatus.h"
#include "db/ConnectionMessages.h"
#include "db/Databases.h"

#include <QString>

namespace qp::app {

// What the service knows at one moment; the tracker turns it into the operator's picture.
struct StatusFacts {
    bool erpConnected = false;
    bool posImportConnected = false;
    bool posExportConnected = false;
    QString erpAddress, posImportAddress, posExportAddress;
    QString erpFailure, posImportFailure, posExportFailure;
    bool integrationOn = false;
    bool reconnecting = false;
    bool exporting = false;
    import::EstadoFila queue;
    int errorsLogged = 0; // reports logged as errors since start
    int runningBuild = 0;
    int requiredBuild = 0;
    bool updateByPackage = false;
};

// Keeps the service's status: the figures of the cycles since start, the current facts,
// the status bar's text and, for `--status`, the file beside the settings file.
class StatusTracker {
public:
    explicit StatusTracker(QString statusFilePath);

    const ServiceStatus &status() const { return m_status; }

    // A completed import cycle (one that found another importer on the queue counts as
    // no cycle for "last cycle").
    void noteCycle(const import::RelatorioDoCiclo &report, double seconds);
    // A sale or batch a running cycle finished: the import moves, however long its cycle.
    void noteProgress();
    // An exception the service's handler reported.
    void noteHandledError() { ++m_handledErrors; }
    // The import interval the status judges the cycles by (ServiceStatus::cycleDeadline).
    void setImportInterval(int ms);
    // The current facts; rewrites the status file when it is enabled.
    void update(const StatusFacts &facts);

    // The status bar's panel: what waits, else the queue depth, else nothing.
    QString panelText() const;

    // Only the running service keeps the file; off removes it.
    void setFileEnabled(bool on);

private:
    void writeFile() const;

    QString m_filePath;
    ServiceStatus m_status;
    int m_handledErrors = 0;
    bool m_fileEnabled = false;
};

// Where each connection goes and why it is down, as the databases last found it, into a
// StatusFacts or a ServiceStatus.
template <class Target>
void DescribeConnections(const db::Databases &d, Target &t)
{
    // Up only while open and not failed since it last answered.
    t.erpConnected = d.erpUp();
    t.posImportConnected = d.importaUp();
    t.posExportConnected = d.exportaUp();
    const auto address = [](const db::Connection &c) {
        return c.params().host.isEmpty() && c.params().database.isEmpty() ? QString() : db::Address(c.params());
    };
    t.erpAddress = address(d.Db_Quor);
    t.posImportAddress = address(d.Db_Pel_Importa);
    t.posExportAddress = address(d.Db_Pel_Exporta);
    t.erpFailure = d.falhas.erp;
    t.posImportFailure = d.falhas.importa;
    t.posExportFailure = d.falhas.exporta;
}

} // namespace qp::app
