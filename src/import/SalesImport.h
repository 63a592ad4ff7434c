#pragma once

#include <memory>

class QString;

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
//
// Every sale is imported exactly once: its ERP writes form one transaction, and its
// point-of-sale rows are deleted only after that transaction has committed; a sale whose
// invoice already exists (an earlier run committed it, then stopped) only has its rows
// removed. A batch that fails is rolled back, reported once and left for a later cycle,
// and the cycle goes on with the batches behind it.
class SalesImport {
public:
    SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber);
    ~SalesImport();
    SalesImport(const SalesImport &) = delete;
    SalesImport &operator=(const SalesImport &) = delete;

    // One import cycle over the queue. A lost connection leaves it as an exception for
    // the application's handler; any other error stays with its batch.
    CycleReport Processa_Validacoes();

private:
    struct Private;

    void processaLote(const QString &id);
    void Processa_Vendas();
    void importaVenda();
    void removeVendaDoPelmora();
    void removeRestoDoLote(const QString &id);
    void registraFalha(const QString &id, const QString &message);

    std::unique_ptr<Private> d;
};

} // namespace qp::import
