#pragma once

#include <memory>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// What one import cycle did, for the one-shot command and the tests.
struct CycleReport {
    int handled = 0; // queue rows (batches) completed and removed this cycle
    int failed = 0;  // batches left in place after an error (reported once)
};

// The sales import: the queue of finished point-of-sale batches turned into ERP
// invoices, Z-reductions and the rest. Owns its named queries and per-sale context.
class SalesImport {
public:
    SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber);
    ~SalesImport();
    SalesImport(const SalesImport &) = delete;
    SalesImport &operator=(const SalesImport &) = delete;

    // One import cycle over the queue. A lost connection (and any error that is not a
    // batch's own) leaves it as an exception for the application's handler.
    CycleReport Processa_Validacoes();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qp::import
