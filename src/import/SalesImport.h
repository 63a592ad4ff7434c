#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// What one import cycle did, for the one-shot command and the tests.
struct CycleReport {
    int handled = 0;   // queue rows (batches) completed and removed this cycle
    int failed = 0;    // batches left in place: a sale or reduction kept, or an error
    int imported = 0;  // sales whose invoice (or cancellation) was committed this cycle
    int reductions = 0; // Z-reductions stored this cycle
    bool busy = false;    // another importer holds the queue: the cycle did nothing
    bool stopped = false; // a stop was asked for: the cycle ended between two sales
};

// A sale or Z-reduction that waits in the point-of-sale database because of an error, with
// the report that was made about it.
struct Pendencia {
    QString lote;
    QString item;   // "Cupom 10", "Redução Z ECF001 05122016"
    QString motivo; // the report's text
    QDateTime desde;
};

// The queue as the last cycle left it.
struct EstadoFila {
    int lotes = 0;        // batches still in VALIDACAODTO
    QDateTime maisAntigo; // when this instance first saw the oldest of them
    QList<Pendencia> pendencias;
};

// The sales import: the queue of finished point-of-sale batches turned into ERP
// invoices, Z-reductions and the rest. Owns its named queries and per-sale context.
//
// Every sale is imported exactly once and whole: its ERP writes never span two
// transactions, and its point-of-sale rows are deleted only after the transaction that
// holds them has committed; a sale whose invoice already exists (an earlier run committed
// it, then stopped) only has its rows removed. Sales go in groups of a few (up to
// kVendasPorGrupo, for at most about kGrupoMs) per ERP transaction, one savepoint each, so
// that a durable commit is paid once per group instead of once per sale. A sale that the ERP refuses or lacks a record for is rolled back,
// reported once and kept in the point-of-sale database for a later cycle; the other
// sales of its batch still import, and the batch's queue row stays until the last of
// its sales and reductions is in. One importer works on a queue at a time.
class SalesImport {
public:
    SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber);
    ~SalesImport();
    SalesImport(const SalesImport &) = delete;
    SalesImport &operator=(const SalesImport &) = delete;

    static constexpr int kVendasPorGrupo = 20;
    static constexpr qint64 kGrupoMs = 200; // window events wait no longer than about this

    // At most this many sales per group (1: a transaction per sale), for measurements.
    void setVendasPorGrupo(int vendas);

    // Asked between two groups of sales (and two batches outside a group): true ends the
    // cycle there.
    void setStopRequest(std::function<bool()> stopRequested);

    // One import cycle over the queue. A lost connection or a timeout leaves it as an
    // exception for the application's handler; any other error stays with its batch.
    CycleReport Processa_Validacoes();

    // The server-side lock that makes this the queue's only importer while a cycle runs.
    QString nomeDaFila() const;

    // The queue and what waits in it because of an error, after the last cycle.
    EstadoFila estado() const;

private:
    struct Private;
    enum class Resultado { Importada, JaImportada, Mantida };
    // A batch done now, kept (a sale or reduction stays, an error), or done once the group
    // that holds its last sale commits.
    enum class Lote { Completo, Mantido, NoGrupo };

    bool adquireFila();
    void liberaFila();
    void leProximosLotes();
    Lote processaLote(const QString &id, CycleReport &report);
    int importaReducoes(const QString &id);
    Lote Processa_Vendas(const QString &id, int reducoesPendentes, CycleReport &report);
    Resultado importaVenda(const QString &id);
    // The group's transaction: opened by its first sale, committed between two sales (then
    // its sales' point-of-sale rows are removed), or rolled back as a whole.
    void abreGrupo();
    void fechaGrupo();
    void desfazGrupo();
    bool grupoCheio() const;
    void voltaAoInicioDaVenda();
    // A sale whose writes stand in the open group: its point-of-sale rows go once the
    // group has committed, the batch's rest and queue row with the batch's last sale.
    struct VendaFeita {
        QString id;
        QString cupom;
        QVariant chaveVenda; // VENDADTO_ID
        QVariant chaveLote;  // VALIDACAODTO_ID
        bool ultima = false;
        bool importada = false; // false: found already imported, only its rows go
    };
    void removeVendasDoPdv(const std::vector<VendaFeita> &feitas);
    void removeRestoDosLotes(const QVariantList &ids);
    bool paradaPedida() const;

    // Failure memory: true when this failure of the batch is new and must be reported.
    bool falhaNova(const QString &id, const QString &chave, const QString &item = {}, const QString &texto = {});
    int contaFalha(const QString &id, const QString &chave, const QString &item = {}, const QString &texto = {});
    void esqueceFalhas(const QString &id, const QString &prefixo);
    void mantemVenda(const QString &id, const QString &cupom, const QString &motivo, const QString &texto);
    void registraFalhaDoLote(const QString &id, const QString &message);

    std::unique_ptr<Private> d;
};

} // namespace qp::import
