#pragma once

#include "app/ServiceStatus.h"

#include <QObject>
#include <QString>
#include <memory>

namespace qp::app {

class Service;

// The service's figures for a monitoring system, served as a metrics page on
// http://<listen>/metrics while this object lives. The page is read on the exposer's own
// threads; the figures are set on the event loop's thread from the service's status.
//
//   quorpelmora_sales_imported_total, quorpelmora_zreductions_imported_total,
//   quorpelmora_export_rows_total                   counters since start
//   quorpelmora_sales_waiting                       sales kept back in the point of sale
//   quorpelmora_queue_batches                       batches in the queue (NaN: not read yet)
//   quorpelmora_cycle_duration_seconds              the last import cycle
//   quorpelmora_last_successful_cycle_timestamp_seconds   Unix time, 0 before the first
//   quorpelmora_connection_up{database="erp"|"pos_import"|"pos_export"}   1 or 0
//   quorpelmora_reconciliation_difference{register="..."}  the difference of each register's
//                                                   latest day against its Z-reduction
class Metrics : public QObject {
    Q_OBJECT
public:
    // Listens on `listen` (host:port). Throws qp::Error with the reason when it cannot.
    explicit Metrics(const QString &listen, QObject *parent = nullptr);
    ~Metrics() override;

    // The counters follow the status's totals: they move by what these grew since the
    // last update.
    void update(const ServiceStatus &status);
    void addExportedRows(quint64 rows);

    // When the installation asks for metrics: serves them for `service`, updated at every
    // status change. An address that cannot be listened on is logged and gives none; the
    // service runs on without them.
    static std::unique_ptr<Metrics> Start(Service &service);

private:
    struct Instruments;

    std::unique_ptr<Instruments> m_instruments;
    QString m_listen;
    int m_salesSeen = 0;
    int m_reductionsSeen = 0;
};

} // namespace qp::app
