#pragma once

#include "db/DbError.h"
#include "import/ConciliacaoDiaria.h"
#include "import/FalhasDaFila.h"
#include "import/VendasDeLado.h"
#include "log/ActivityLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qp::db {
class Connection;
class Databases;
} // namespace qp::db

namespace qp::import {

struct VendaDoGrupo;

// What one import cycle did, for the one-shot command and the tests.
struct RelatorioDoCiclo {
    int concluidos = 0;        // queue rows (batches) completed and removed this cycle
    int mantidos = 0;          // batches left in place: a sale or reduction kept, or an error
    int importadas = 0;        // sales whose invoice (or cancellation) was committed this cycle
    int reducoes = 0;          // Z-reductions stored this cycle
    bool ocupada = false;      // another importer holds the queue: the cycle did nothing
    bool interrompido = false; // a stop was asked for: the cycle ended between two sales
};

// The queue as the last cycle left it.
struct EstadoFila {
    int lotes = 0;        // batches still in VALIDACAODTO
    QDateTime maisAntigo; // when this instance first saw the oldest of them
    QList<Pendencia> pendencias;
    // The operator's records: the sales put aside (not restored), the days of the last
    // week whose check found a difference, and each register's latest check.
    QList<VendaDeLado> deLado;
    QList<DiferencaDoDia> diferencas;
    QList<DiferencaDoDia> conciliacoes;
};

// The sales import: the queue of finished point-of-sale batches turned into ERP
// invoices, Z-reductions and the rest. Holds the queue's lock and walks the queue; the
// sales go into the ERP in groups (GrupoDeVendas), their point-of-sale rows leave with
// LimpezaPdv once their group has committed, and what failed is remembered by
// FalhasDaFila so that it is reported once.
//
// Every sale is imported exactly once and whole. A sale that the ERP refuses or lacks a
// record for is rolled back, reported once and kept in the point-of-sale database for a
// later cycle; so is every sale of a group that is undone, and the batches they belong to
// keep their queue rows: a batch's rest and queue row go only with its last sale, when
// every earlier one stands committed. When the ERP refuses the group's own write, the
// group's batches are walked again with each sale on its own, so that only the sale
// concerned waits. One importer works on a queue at a time.
class ImportacaoDeVendas {
public:
    ImportacaoDeVendas(db::Databases &databases, log::ActivityLog &log, int buildNumber);
    ~ImportacaoDeVendas();
    ImportacaoDeVendas(const ImportacaoDeVendas &) = delete;
    ImportacaoDeVendas &operator=(const ImportacaoDeVendas &) = delete;

    static constexpr int kVendasPorGrupo = 50;

    // At most this many sales per group (1: a transaction per sale), for measurements.
    void setVendasPorGrupo(int vendas);
    // How long a group stays open at most (GrupoDeVendas::kGrupoMs): for tests whose sales
    // must share a group however slow the machine is.
    void setTempoPorGrupo(qint64 ms);

    // Asked between two groups of sales (and two batches outside a group): true ends the
    // cycle there.
    void setParadaPedida(std::function<bool()> stopRequested);

    // Whether the queue is held by one importer at a time (the default). Without it only
    // the import's record of each sale keeps a sale from being stored twice: for tests and
    // measurements of that record.
    void setUmImportadorPorFila(bool sim);

    // One import cycle over the queue. A lost connection or a timeout leaves it as an
    // exception for the application's handler; any other error stays with its batch.
    RelatorioDoCiclo Processa_Validacoes();

    // The server-side lock that makes this the queue's only importer while a cycle runs.
    QString nomeDaFila() const;

    // The queue and what waits in it because of an error, after the last cycle.
    EstadoFila estado() const;

    // The batches in the queue of a point-of-sale export database, read now. Errors (no
    // such table, no right to read it) reach the caller.
    static int contaLotes(db::Connection &exportacao);

    // What waits in this queue as the ERP remembers it (QuorPelmora_Pendencias), read now:
    // for --status while no service runs. Nothing when the ERP has no such table.
    QList<Pendencia> pendenciasRegistradas();

private:
    struct Private;

    void percorreFila();
    void percorreLote(int linha);
    void leProximosLotes();
    void loteSemId(bool nulo);
    void loteLongo(const QString &id);
    void processaLote(const QString &id);
    void retemAmbiguas(const QString &id);
    void Processa_Vendas(const QString &id);
    void importaVenda(const QString &id, bool ultima, bool imediata);
    QList<log::ActivityLog::HeldLine> voltaAoInicioDaVenda();
    void fechaGrupo(const QString &emCurso = {});
    void confirmadas(const std::vector<VendaDoGrupo> &vendas);
    void mantemLotes(const std::vector<VendaDoGrupo> &vendas);
    void mantemVenda(const ItemPendente &item, const QString &motivo, const QString &texto,
                     QList<log::ActivityLog::HeldLine> linhas);
    void transitoria(const ItemPendente &item, const QString &mensagem, const QList<log::ActivityLog::HeldLine> &linhas);
    void falhaNoPdv(const QStringList &lotes, const std::exception &e);
    static QString textoDaFalhaDoLote(const QString &id, const QString &message);
    void registraFalhaDoLote(const QString &id, db::DbFailure falha, const QString &mensagem);
    bool relata(const Falha &falha, QList<log::ActivityLog::HeldLine> linhas = {});
    QString filaDasPendencias() const;
    bool continua();
    void completaMudancas();
    void leRegistrosDoOperador();

    std::unique_ptr<Private> d;
};

} // namespace qp::import
