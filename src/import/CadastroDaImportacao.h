#pragma once

#include "db/Query.h"
#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace qp::db {
class Databases;
}

namespace qp::import {

// The ERP's master data a cycle's sales read, as values (venda::CadastroDoCiclo), in one
// cache: the payment forms, the store's conditions and the fiscal operations' accounts read
// once per cycle; registers, customers, payment conditions and salesperson codes the first
// time a sale names them; the products' tax data for each kind of customer inscription with
// the queue's products at once (up to kProdutosDoCicloMax of them; a sale's other products
// with it), and again once kProdutosValidosMs old. A register, customer or product the ERP
// does not have is looked for again by every sale that names it: one registered meanwhile
// counts at once. Each lookup matches by the server's own comparison (its collation) and,
// where it finds several rows, takes the first.
class CadastroDaImportacao {
public:
    static constexpr qsizetype kProdutosDoCicloMax = 1024;
    static constexpr qint64 kProdutosValidosMs = 30000;

    explicit CadastroDaImportacao(db::Databases &databases);
    CadastroDaImportacao(const CadastroDaImportacao &) = delete;
    CadastroDaImportacao &operator=(const CadastroDaImportacao &) = delete;

    // A new cycle: nothing of the last one is kept.
    void iniciaCiclo();
    // The products the queue's sale lines sell, whose tax data is read at once.
    void setProdutosDaFila(QList<qint64> produtos) { m_produtosDaFila = std::move(produtos); }

    const venda::CadastroDoCiclo &cadastro() const { return m_cadastro; }

    // What names a sale: its customer, register and payment forms (with the store's row).
    void leIdentidade(const venda::VendaPdv &venda, bool comCliente);
    // What the rest of a sale reads: its products' tax data for the customer's kind of
    // inscription, the conditions it may fall on, the accounts and its salesperson.
    void leVenda(const venda::EntradaDaVenda &entrada, const venda::Cliente &cliente);

private:
    void leFormasELoja();
    void leCondicao(qint64 id);
    void leContas(const QString &cfop);
    void leProdutos(qint64 idTipoInscricao, const QList<qint64> &produtos);

    db::Databases &m_databases;
    venda::CadastroDoCiclo m_cadastro;
    bool m_formasLidas = false;
    QSet<qint64> m_condicoesLidas;
    QSet<QString> m_contasLidas;
    QList<qint64> m_produtosDaFila;
    QHash<qint64, QElapsedTimer> m_produtosLidosEm; // by kind of inscription

    db::Query Cliente_Query;
    db::Query Caixas_Query;
    db::Query Formas_Query;
    db::Query Condicao_Pagamento_Quor_Query;
    db::Query Contas_Padrao_Quor_Query;
    db::Query Tributacoes_Query;
};

} // namespace qp::import
