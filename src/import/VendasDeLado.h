#pragma once

#include "db/Query.h"
#include "import/LinhasGuardadas.h"
#include "import/RegrasConciliacao.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace qp::db {
class Connection;
class Databases;
} // namespace qp::db
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class TabelasDaImportacao;

// The queue a point-of-sale export database is, as the import's memory names it
// ("host:port/database" as this instance reaches it).
QString FilaDoPdv(const db::Connection &exportacao);

// A sale put aside, as its record holds it.
struct VendaDeLado {
    qint64 id = 0;
    QString fila;
    QString lote;
    QString cupom; // NUMCUPOM as written
    QString caixa; // NUMSERIE as written
    QDate dia;     // invalid when DATAMOVI was no date
    std::optional<Valor4> total;
    bool cancelada = false;
    QVariant codigoLoja; // the batch's queue row's CODLOJA, for a queue row made anew
    QString motivo;      // the operator's reason
    QString erro;        // why the sale waited
    QString usuario;     // who put it aside (the operating system's user)
    QDateTime em;
    QChar estado; // VendasDeLado::Estado
    QDateTime restauradaEm;
    QString restauradaPor;
};

// What became of a sale the operator named.
struct ResultadoDeLado {
    bool feito = false;
    qint64 id = 0; // its record
    QString texto; // the line that says what was done, or why not
};

// Sales the operator puts aside: a sale that waits in the point of sale because of an error
// that will never be mended (a test sale at the register, a product that will never be in
// the ERP) leaves the queue on the record. Its point-of-sale rows (VENDADTO, ITEMVENDADTO,
// PAGAMENTODTO, CARTAODTO, CHEQUEDTO, and the batch's other rows and queue row when nothing
// else of the batch is left) move whole into the ERP's QuorPelmora_Vendas_De_Lado, with the
// batch, coupon, register, day, total, the reason, who and when; a restore puts them back
// exactly as they were, their own keys included.
//
// Only a sale that waits because of an error moves: the memory of what waits says so, or
// the import's check of it fails now (the sale is run through the import in a transaction
// that is always rolled back). A sale that would import, one already imported and one put
// aside already are refused, each with its reason.
//
// A move is committed in the ERP before anything changes in the point of sale, under the
// queue's lease (the caller holds it), so that no import cycle ever sees half of it; a
// move interrupted between the two is completed by the next run or import cycle
// (completaPendentes):
//
//   (in the POS)
//        | poeDeLado: the record committed in the ERP
//        v
//   +----------+  removeDoPdv: the POS rows deleted by their keys  +--------+
//   | Guardada | ----------------------------------------------> | DeLado |
//   |   'G'    |  (interrupted: completaPendentes deletes what    |  'L'   |
//   +----------+   is left, by key, and marks it)                 +--------+
//                                                  restaura: the    |    ^  volta: the insert
//                                                  record marked    v    |  refused, nothing in
//   +------------+  recolocaNoPdv: the rows inserted          +----------+
//   | Restaurada | <---------------------------------------- | Voltando |
//   |    'R'     |  (interrupted: completaPendentes inserts   |   'V'    |
//   +------------+   them unless already there, and marks it) +----------+
//
// A restored record stays, marked, and is never restored again.
class VendasDeLado {
public:
    enum class Estado : char { Guardada = 'G', DeLado = 'L', Voltando = 'V', Restaurada = 'R' };

    VendasDeLado(db::Databases &databases, log::ActivityLog &log, int buildNumber, TabelasDaImportacao &tabelas);
    ~VendasDeLado();
    VendasDeLado(const VendasDeLado &) = delete;
    VendasDeLado &operator=(const VendasDeLado &) = delete;

    // Whether the table is there, made when missing (once per connection).
    bool prepara();
    // Moves of this queue interrupted half way, completed; under the queue's lease.
    int completaPendentes();

    // The sales of the batch, or its coupon `cupom`, put aside one by one; under the
    // queue's lease.
    std::vector<ResultadoDeLado> poeDeLado(const QString &lote, std::optional<qint64> cupom, const QString &motivo,
                                           const QString &usuario);
    // The record's rows back in the point of sale with a queue row; under the queue's lease.
    ResultadoDeLado restaura(qint64 id, const QString &usuario);

    // Every record, newest first.
    QList<VendaDeLado> lista();
    // This queue's sales put aside and not restored, oldest first (nothing without the table).
    QList<VendaDeLado> deLado();
    static QList<VendaDeLado> leDeLado(db::Connection &erp, const QString &fila);

    // Test hook: called at each step of a move ("guardada": the record committed, nothing
    // removed; "removida": the rows removed, the record not yet marked; "voltando": the
    // record marked, nothing inserted; "recolocada": the rows inserted, the record not yet
    // marked).
    void setPasso(std::function<void(const char *passo)> passo) { m_passo = std::move(passo); }

private:
    struct Consultas;
    struct Venda;
    struct Decisao;
    QList<LinhaGuardada> leLote(const QString &tabela, const QString &lote);
    Decisao decide(const QString &lote, const Venda &venda);
    ResultadoDeLado move(const QString &lote, const Venda &venda, const QString &erro, const QString &motivo,
                         const QString &usuario);
    void removeDoPdv(const QList<LinhaGuardada> &linhas);
    void recolocaNoPdv(const VendaDeLado &v, const QList<LinhaGuardada> &linhas);
    bool estaNoPdv(const QList<LinhaGuardada> &linhas);
    void marca(qint64 id, Estado estado, const QString &usuario = {});
    void volta(qint64 id);
    std::optional<VendaDeLado> registro(qint64 id);
    void passo(const char *nome);

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    int m_buildNumber;
    TabelasDaImportacao &m_tabelas;
    std::unique_ptr<Consultas> m_sql;
    std::function<void(const char *)> m_passo;
    quint64 m_preparadaEm = 0;
    bool m_tabela = false;
    bool m_falhaRelatada = false;
};

} // namespace qp::import
