#pragma once

#include "db/DbError.h"
#include "db/Query.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"
#include "import/venda/NotaPlanejada.h"
#include "log/ActivityLog.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qp::db {
class Connection;
class Savepoint;
class Transaction;
} // namespace qp::db

namespace qp::import {

class EscritaDaNota;

// A sale whose writes stand in a group, and what goes with it once the group commits.
struct VendaDoGrupo {
    QString lote;          // the batch's ID
    QString cupom;         // NUMCUPOM
    QVariant chaveVenda;   // VENDADTO_ID
    QVariant chaveLote;    // VALIDACAODTO_ID, on the batch's last sale only
    bool importada = true; // false: its invoice was found already stored; only its rows go
    QString serie = {};    // NUMSERIE, naming the sale in the memory of what waits
    // A sale found stored whose batch's rows the point of sale refused to remove before:
    // what it logs is said only once its rows are removed, not at every cycle that tries.
    bool soComARemocao = false;
    QList<log::ActivityLog::HeldLine> linhasDaRemocao = {};
    // The batch's last sale takes the batch's remaining rows and its queue row with it.
    bool ultima() const { return chaveLote.isValid(); }
};

// What a standing sale leaves to its group besides its own rows: its stock movements, its
// products' last sale date and the import's record of it.
struct EfeitosDaVenda {
    std::vector<MovimentoDeEstoque> movimentos;
    QList<qint64> produtosVendidos; // their Data_Ultima_Saida becomes dataDaSaida
    QDate dataDaSaida;
    std::optional<Importacao> registro = {};
    // What the sale says once it stands ("NF: ... gerada corretamente."): never of a sale
    // that went back to its savepoint.
    QList<log::ActivityLog::HeldLine> linhasDaConfirmacao = {};
};

// Several sales in one ERP transaction, so that a durable commit is paid once per group;
// each sale that writes while it is imported behind a savepoint of its own, so that one the
// ERP refuses goes back alone. The walk alone drives it; a sale's effects come with the sale
// (vendaFeita).
//
//                abre()                iniciaVenda()
//   +---------+ ------> +--------+ -----------------> +---------+
//   | Fechado |         | Aberto |                     | NaVenda |
//   +---------+ <------ +--------+ <----------------- +---------+
//      ^  ^   confirma()   |        vendaFeita()          |  |
//      |  |                |        desfazVenda()         |  | desfazVenda() whose
//      |  +--- desfaz() ---+--------------------------------+  | rollback failed
//      |                                                       v
//      |                                                 +----------+
//      +------------------- desfaz() -------------------| EmDuvida |
//                                                        +----------+
//
// - abre: begins the transaction.
// - iniciaVenda: holds the log, so that nothing is shown or mailed while the transaction is
//   open, and sets the sale's savepoint unless the sale writes nothing until confirma
//   (its invoice kept back, below).
// - vendaFeita: the sale stands in the group with its effects: its stock movements go into
//   the balances carried forward (the group's later sales see them), its products' dates and
//   the import's record of it into the group's own writes, its log lines wait with it for
//   the commit (or, for a sale only removed again, with it for its removal). In dates per
//   sale (below) its dates are written now: should the ERP refuse them the sale stays
//   NaVenda with the refusal handed back, for desfazVenda.
// - desfazVenda: back to the savepoint (and what the sale kept back dropped); the sale leaves
//   no trace in the group and its log lines go back to the caller, who reports the sale as
//   kept. Should the rollback itself fail, nobody knows what the transaction holds:
//   EmDuvida, where only desfaz is allowed.
// - confirma: the group's own writes (the invoices kept back, the import's records of its
//   sales, then the products' dates) and the commit. When any of them fails, the group is undone as desfaz
//   does and the failure is handed back with the sales undone. A record refused as a
//   duplicate means another importer stored that sale meanwhile: walked again, the sale is
//   found imported.
// - desfaz: the rollback. The balances are read again and nothing the group's sales
//   logged is published: none of them stands. Reports made meanwhile (a sale refused
//   inside the group) are published whatever the outcome.
//
// The products' dates are the group's write until the ERP refuses one (another program's
// rule on est_Produtos): from then on, until the cycle ends (iniciaCiclo), each sale writes
// its own (dates per sale), so that only the sale concerned waits.
//
//   DatasDoGrupo --confirma() refused by a date--> DatasPorVenda --iniciaCiclo()--> DatasDoGrupo
//
// With a writer to keep them (adiaNotas), the group's invoices are its write too: each sale's
// invoice waits in the writer, and confirma draws their keys and writes those of all the
// sales a statement per table before the records. Such a sale writes nothing while it is imported, so
// it needs no savepoint (unless its dates are written per sale). A sale whose invoice goes at
// once (iniciaVenda(true): a cancelled coupon, a pre-sale order, which read what the group's
// earlier sales would write; the walk closes a group holding invoices first) goes behind its
// savepoint as before. When the ERP refuses a row of the invoices, or the program cannot
// write one, confirma undoes the group as for a refused record, and until the cycle ends
// each sale writes its own invoice behind its savepoint (invoices per sale): walked again,
// exactly the refused sale waits, with the report it always had. A deadlock, a timeout or a
// lost connection there undoes the group as anywhere else.
//
//   NotasDoGrupo --confirma() refused by an invoice's row--> NotasPorVenda --iniciaCiclo()--> NotasDoGrupo
//
// Such a sale is not checked on its own for being stored already (its duplicate check): one
// locking read over the coupons of all the invoices kept back comes first in confirma, and
// the sale is checked only against those kept before it (EscritaDaNota::adiadaComChave).
// When that read finds one stored (another importer's, or an earlier run's whose point-of-
// sale rows stayed), the group is undone and walked again like a refused one, each sale then
// checked on its own until the cycle ends, so that the one found says so and only its rows go:
//
//   ConferenciaDoGrupo --confirma() found a sale stored--> ConferenciaPorVenda --iniciaCiclo()--> ConferenciaDoGrupo
//
// A group's sales leave the point of sale only after confirma has committed them: the
// caller removes their rows then, and keeps every sale of an undone group, with its batch,
// exactly like a refused one.
class GrupoDeVendas {
public:
    // The import's record of its sales is written through `tabelas`.
    GrupoDeVendas(db::Connection &erp, log::ActivityLog &log, SaldosProdutos &saldos, TabelasDaImportacao &tabelas);
    ~GrupoDeVendas();
    GrupoDeVendas(const GrupoDeVendas &) = delete;
    GrupoDeVendas &operator=(const GrupoDeVendas &) = delete;

    enum class Estado { Fechado, Aberto, NaVenda, EmDuvida };

    // How a group ended: its sales, committed or undone.
    struct Fim {
        bool confirmado = false;
        std::vector<VendaDoGrupo> vendas;
        // What the sale under way had logged when the group was undone in its middle.
        QList<log::ActivityLog::HeldLine> linhasDaVenda;
        // Why confirma undid it (null after desfaz), and what kind of failure that is.
        std::exception_ptr erro;
        db::DbFailure falha = db::DbFailure::Other;
        QString mensagem;
        // The ERP refused one of the group's own writes: its sales are to be walked again.
        bool recusaDoGrupo = false;
        // The failure met the invoices kept back, written when the group's last sale was
        // done (which a deadlock there is reported against).
        bool nasNotas = false;
        // The check before them found one of the group's sales stored already.
        bool jaGravada = false;
    };

    // A new cycle: the products' dates are the group's write again.
    void iniciaCiclo();
    // The group's invoices kept back by `escrita` and written at confirma (it must outlive
    // the group); without it every sale writes its own behind its savepoint.
    void adiaNotas(EscritaDaNota &escrita) { m_notas = &escrita; }
    void abre();
    // `imediata`: the sale's writes go at once, behind its savepoint, whatever the mode.
    void iniciaVenda(bool imediata = false);
    // The sale under way stands, with its effects. Returns the ERP's words when, in dates
    // per sale, it refused the sale's dates: the sale is then still NaVenda.
    std::optional<QString> vendaFeita(VendaDoGrupo venda, EfeitosDaVenda efeitos);
    QList<log::ActivityLog::HeldLine> desfazVenda();
    Fim confirma();
    Fim desfaz();

    // Lines published whatever the group's outcome (a refused sale's report), in their
    // order among the group's: now when no group is open.
    void relata(const QList<log::ActivityLog::HeldLine> &linhas);

    Estado estado() const { return m_estado; }
    bool aberto() const { return m_estado != Estado::Fechado; }
    // Enough sales tried in it, or open long enough (tempoMs) that window events have
    // waited enough.
    bool cheio(int vendasPorGrupo, qint64 tempoMs) const;
    // Whether each sale writes its own products' dates (after the ERP refused a group's).
    bool datasPorVenda() const { return m_datasPorVenda; }
    // Whether each sale writes its own invoice (after the ERP refused a group's).
    bool notasPorVenda() const { return m_notasPorVenda; }
    // Whether invoices of the group's sales wait for confirma.
    bool temNotasAdiadas() const;
    // Whether each sale is checked on its own for being stored already.
    bool conferePorVenda() const { return m_conferePorVenda; }

    static constexpr qint64 kGrupoMs = 200;

private:
    struct Linha {
        log::ActivityLog::HeldLine linha;
        bool sempre = false; // published even when the group is undone
    };
    void exige(bool condicao, const char *transicao) const;
    void gravaDatas(const QHash<qint64, QDate> &datas);
    void gravaImportacoes();
    bool algumaJaGravada(const std::vector<venda::RegistroDaVenda> &chaves);
    void registraNotas(const std::vector<venda::RegistroDaVenda> &chaves, const std::vector<qint64> &idNotas);
    Fim termina(bool confirmado, std::exception_ptr erro);

    db::Connection &m_erp;
    log::ActivityLog &m_log;
    SaldosProdutos &m_saldos;
    TabelasDaImportacao &m_tabelas;
    db::Query Produtos_Quor_Query;
    std::unique_ptr<db::Transaction> m_transacao;
    std::unique_ptr<db::Savepoint> m_pontoDaVenda;
    Estado m_estado = Estado::Fechado;
    QElapsedTimer m_desde;
    int m_tentadas = 0; // sales tried in the group, whatever became of them
    std::vector<VendaDoGrupo> m_vendas;
    QList<Linha> m_linhas;
    QHash<qint64, QDate> m_datas; // by product, the last standing sale's
    std::vector<Importacao> m_importacoes;
    bool m_datasPorVenda = false;
    EscritaDaNota *m_notas = nullptr;
    size_t m_marca = 0; // the invoices kept back before the sale under way
    bool m_notasPorVenda = false;
    bool m_conferePorVenda = false;
};

} // namespace qp::import
