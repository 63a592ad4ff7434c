#pragma once

#include "db/Query.h"
#include "import/CadastroDaImportacao.h"
#include "import/CancelamentoCupom.h"
#include "import/EscritaDaNota.h"
#include "import/GrupoDeVendas.h"
#include "import/LeituraDaVenda.h"
#include "import/venda/Recusa.h"

#include <QString>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class LotesPdv;
class SaldosProdutos;
class TabelasDaImportacao;

// What became of one coupon.
struct FimDoCupom {
    enum class Como {
        Importado,   // its invoice (or cancellation) written: its effects go to the group
        JaImportado, // stored before (its invoice or the import's record found): only its rows go
        Recusado,    // kept in the point of sale: why, in `recusa`
    };
    Como como = Como::Recusado;
    EfeitosDaVenda efeitos;
    venda::Recusa recusa;
};

// One point-of-sale coupon into the ERP, read, decided and written apart: its rows are read
// into values (LeituraDaVenda, with the cycle's master data from CadastroDaImportacao), the
// rules (src/import/venda) decide its invoice or a refusal, and EscritaDaNota writes the
// invoice; a cancelled coupon goes through CancelamentoCupom the same way. It runs behind
// the sale's savepoint, which its caller (the walk) set; what it logs is held with the
// group's, and its effects beyond its own rows are handed back for the group. A refusal is
// a value; exceptions are for what ends the work (a lost connection, a timeout, a deadlock,
// a bug).
class ImportacaoDoCupom {
public:
    ImportacaoDoCupom(db::Databases &databases, log::ActivityLog &log, int buildNumber, SaldosProdutos &saldos, LotesPdv &lotes,
                      const TabelasDaImportacao &tabelas);
    ImportacaoDoCupom(const ImportacaoDoCupom &) = delete;
    ImportacaoDoCupom &operator=(const ImportacaoDoCupom &) = delete;

    // Forgets the master data read in the previous cycle and its identifiers set aside.
    void iniciaCiclo();
    // At most this many identifiers of a kind drawn at once (about a group's sales).
    void setReservaIds(int limite) { m_escrita.setReservaIds(limite); }
    // The stock balances of the products the queue sells, read at the cycle's first sale
    // and again once they are old; called between sales, outside any transaction.
    void preparaSaldos();

    // The coupon of the current row of `vendas` (VENDADTO): a sale, or a cancelled coupon.
    FimDoCupom importa(db::Query &vendas);

    // Whether the coupon of the current row reads what the group's earlier sales write (a
    // cancelled coupon its sale's invoice, a sale its pre-sale order): its writes go at once,
    // after the invoices the group kept back.
    static bool escritaImediata(db::Query &vendas);
    // The invoices' writer, whose invoices a group keeps back (GrupoDeVendas::adiaNotas).
    EscritaDaNota &escrita() { return m_escrita; }

private:
    // The invoice of a sale ("CP") or of a cancelled coupon without one ("SP").
    FimDoCupom Gera_NF_Cupom(db::Query &vendas, const QString &tipoGeracao);
    void lePedido(venda::EntradaDaVenda &entrada);
    bool localizaNota(const venda::VendaPdv &venda, const venda::Caixa &caixa, const QDate &dia);
    bool jaImportada(const venda::VendaPdv &venda, const venda::Caixa &caixa, const QDate &dia);
    void registra(const QList<venda::LinhaDoLog> &linhas);
    FimDoCupom recusada(venda::Recusa recusa);

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    int m_buildNumber;
    SaldosProdutos &m_saldos;
    const TabelasDaImportacao &m_tabelas;
    LeituraDaVenda m_leitura;
    CadastroDaImportacao m_cadastro;
    EscritaDaNota m_escrita;
    CancelamentoCupom m_cancelamento;
    db::Query Pedido_Quor_Query;
    db::Query Itens_Pedido_Quor_Query;
    db::Query Venda_Importada_Quor_Query;
    db::Query Nota_Importada_Quor_Query;
};

} // namespace qp::import
