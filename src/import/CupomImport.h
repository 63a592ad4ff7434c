#pragma once

#include "db/IdGenerator.h"
#include "db/Query.h"
#include "import/ContextoCupom.h"
#include "import/GrupoDeVendas.h"
#include "import/SaldosProdutos.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace qp::db {
class Databases;
class DbError;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class LotesPdv;

// One point-of-sale coupon turned into its ERP invoice (or, for a cancelled coupon, the
// invoice cancelled): the steps of the sale share this class's named queries and the
// per-sale context. Every ERP write of a coupon runs inside the transaction that the
// caller opened on Db_Quor for it; nothing here deletes a point-of-sale row, the caller
// does that once the transaction has committed. The sale's effects beyond its own rows
// belong to its group: its stock movements are held in the balances carried forward for
// the group to confirm or discard, its products' last sale dates handed to the group.
class CupomImport {
public:
    CupomImport(db::Databases &databases, log::ActivityLog &log, int buildNumber, SaldosProdutos &saldos);
    CupomImport(const CupomImport &) = delete;
    CupomImport &operator=(const CupomImport &) = delete;

    // Forgets the master data read in the previous cycle (payment forms and conditions,
    // registers, the store row, the fiscal operations' accounts).
    void iniciaCiclo();
    // The batches read ahead, which the sale's lines, payments, cards and cheques come from
    // when its batch is among them.
    void setLotes(LotesPdv *lotes) { m_lotes = lotes; }
    // At most this many identifiers of a kind drawn at once (about a group's sales).
    void setReservaIds(int limite) { m_ids.setReserveLimit(limite); }
    // The import's own tables, which record each sale stored and are read first to find a
    // sale already stored.
    void setTabelas(const TabelasDaImportacao *tabelas) { m_tabelas = tabelas; }

    // The stock balances of the products the queue sells, read at the cycle's first sale
    // and again once they are old; called between sales, outside any transaction.
    void preparaSaldos();

    // The sale to import: a copy of the VENDADTO row current in `vendas`, which the steps
    // below read as Vendas_Pel_Query.
    void recebeVenda(const db::Query &vendas);
    // The invoice of the sale received; "CP" a sale, "SP" the invoice of a cancelled
    // coupon. A sale the ERP cannot take throws VendaRecusada; other errors pass through.
    void Gera_NF_Cupom(const QString &tipoGeracao);
    // The cancellation of the coupon received.
    void Cancela_Cupom();

    const Contexto_Cupom &contexto() const { return m_ctx; }
    // Whether the last coupon's invoice was found already stored (nothing was written).
    bool jaImportada() const { return m_jaImportada; }
    // What the last coupon leaves to its group: stock movements, products' dates, record.
    const EfeitosDaVenda &efeitos() const { return m_efeitos; }

private:
    // What Calcula_Impostos_Item needs beyond the item row: the tax class of the line the
    // item was made from and its product's flags, kept per item for the remainder step.
    struct DadosItem {
        QString TIPOALIQ;
        bool Pedir_Aliquota_PIS = false;
        bool Pedir_Aliquota_COFINS = false;
    };

    // Invoice (NotaCupom.cpp)
    void geraNota();
    // The sale's values checked before anything of it is written: its header (only its
    // identity for a cancellation), then its lines, payments and their cards and cheques.
    // A value the ERP cannot hold keeps the sale (VendaRecusada).
    void confereCabecalho(bool soIdentidade);
    void confereLinhasDaVenda();
    [[noreturn]] void recusaValor(const QString &coluna, const QString &texto);
    bool notaJaImportada();
    // Opens Nota_Importada_Quor_Query on the coupon's invoice, locked; false when none.
    bool localizaNotaDoCupom();
    void parametrosDoCupom(db::Query &q);
    // What the sale stored, recorded with its group when the import's tables are there.
    void registraImportacao(const QString &tipo, const QVariant &idNota);
    void Grava_Nota();
    void fechaConsultasCupom();

    // Items (ItensCupom.cpp)
    void Grava_Itens();
    void rateiaDescontoAcrescimo();
    void aplicaResto(bool desconto);
    bool Em_Promocao();
    qint64 Busca_Vendedor();
    qint64 vendedorDaVenda();
    db::Query::UpdateAction Itens_Notas_Quor_QueryUpdateError(const db::DbError &e);

    // Taxes and totals (ImpostosCupom.cpp)
    void Calcula_Impostos_Item(const DadosItem &dados);
    void Acumula_Totais_Nota();

    // Payment condition (CondicaoPagamento.cpp)
    void Busca_Condicao_Pagamento();
    void abreFormas();
    void leLoja();
    void abreCondicao(qint32 idCondicao);

    // Stock (EstoqueCupom.cpp)
    void Atualiza_Estoque_Produtos();
    void Grava_Movimentacao();

    // Receivables, payments and cheques (TituloCupom.cpp)
    void Gera_Titulo();
    void Gera_Parcelas_A_Prazo();
    void Gera_Parcelas_A_Vista();
    void Grava_Parcela(qint32 numero, qint32 baixada, double valor, const QDate &vencimento);
    void Grava_Pagamento_Parcela();
    void Grava_Cheques_Parcela();
    void gravaParcelas();
    // Rows of the title's sets (by position) waiting for the keys of the rows they belong to.
    struct Cheque {
        int cheque;
        int parcela;
        int pagamento; // -1: not settled
    };
    std::vector<std::pair<int, int>> m_pagamentosDasParcelas; // payment, instalment
    std::vector<Cheque> m_chequesDasParcelas;
    // The form of the current payment row made current in Formas_Query; false when none.
    bool formaDoPagamento();
    QString codigoDoPagamento();
    // The settlement rule: the instalment, and its payment when the form settles at once.
    void parcelaDaForma(qint32 numero, double valor, const QDate &vencimento);
    // The due day of instalment i of the condition.
    QDate vencimento(int parcela);
    db::Query &doLote(db::Query &q);
    bool chequeDoPagamento(); // positions Cheques_Pel_Query on the payment's first cheque
    bool cartaoDoPagamento(); // positions Cartoes_Pel_Query on the payment's card
    // Pre-sale order settlement (PreVendaCupom.cpp)
    void Atende_Pre_Venda();
    // Cancellation (CancelamentoCupom.cpp)
    void Cancela_Titulos();
    void Cancela_Pagamentos();
    void Cancela_Itens_Nota();
    void Estorna_Movimentacoes();
    void Insere_Item_Fantasma();
    QDateTime momentoDoCancelamento() const; // D plus the time of day now

    // Master data kept for the cycle: reopened only when the bound value changes.
    void abreCaixa(const QString &numeroSerie);
    void abreCliente(qint64 codigo);
    void abreContasPadrao(const QString &cfop);

    // The sale's columns, as the steps read them.
    QString venda(const char *column);
    QString numCupom();

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    int m_buildNumber;
    db::Query Vendas_Pel_Query;
    db::IdGenerator m_ids;

    Contexto_Cupom m_ctx;
    QDate m_dataCancelamento; // D of the cancellation in hand
    bool m_jaImportada = false;
    std::vector<DadosItem> m_dadosItens; // one per row of Itens_Notas_Quor_Query

    // Master data of the cycle.
    bool m_formasAbertas = false;
    bool m_lojaLida = false;
    qint64 m_condicaoAVista = 0;
    qint64 m_condicaoAPrazo = 0;
    QString m_caixaAberto;
    bool m_caixaValido = false;
    QString m_contasAbertas;
    bool m_contasValidas = false;
    qint32 m_condicaoAberta = 0;
    bool m_condicaoValida = false;
    qint64 m_clienteAberto = 0;
    bool m_clienteValido = false;
    QHash<QString, qint64> m_vendedores; // salesperson address by VENDEDOR code
    SaldosProdutos &m_saldos;
    EfeitosDaVenda m_efeitos;

    // The named queries of a coupon, on Db_Quor and Db_Pel_Exporta.
    db::Query Cliente_Query;
    db::Query Caixas_Query;
    db::Query Formas_Query;
    db::Query Pedido_Quor_Query;
    db::Query Itens_Pedido_Quor_Query;
    db::Query Contas_Padrao_Quor_Query;
    db::Query Condicao_Pagamento_Quor_Query;
    db::Query Notas_Quor_Query;
    db::Query Nota_Importada_Quor_Query;
    db::Query Venda_Importada_Quor_Query;
    db::Query Itens_Notas_Quor_Query;
    db::Query Tributacoes_Query;
    // The tax data of the queue's products, read once per cycle for each kind of customer
    // inscription (and again once kProdutosValidosMs old), with each product's row.
    struct ProdutosDoCiclo {
        std::unique_ptr<db::Query> query;
        QHash<qint64, int> linhas;
        QElapsedTimer lidos;
    };
    std::map<qint64, ProdutosDoCiclo> m_produtosDoCiclo;
    QList<qint64> m_produtosDaFila;
    // Where the sale's products are read from: the cycle's set or a read of its own.
    db::Query *m_tributacoes = &Tributacoes_Query;
    LotesPdv *m_lotes = nullptr;
    const TabelasDaImportacao *m_tabelas = nullptr;
    ProdutosDoCiclo *produtosDoCiclo(qint64 idTipoInscricao, const QList<qint64> &produtos);
    db::Query Movimentacoes_Quor_Query;
    db::Query Titulos_Quor_Query;
    db::Query Parcelas_Quor_Query;
    db::Query Pagamentos_Quor_Query;
    db::Query Cheques_Quor_Query;
    db::Query Movimentacao_Item_Quor_Query;
    db::Query Estorno_Quor_Query;

    db::Query Itens_Vendas_Pel_Query;
    db::Query Pagamentos_Pel_Query;
    db::Query Cartoes_Pel_Query;
    db::Query Cheques_Pel_Query;
    db::Query Produtos_Fila_Pel_Query;
};

} // namespace qp::import
