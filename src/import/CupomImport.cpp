#include "import/CupomImport.h"

#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "import/ImportSql.h"
#include "import/LotesPdv.h"
#include "log/ActivityLog.h"


namespace qp::import {

using db::GetFieldInt64;
using db::Query;

CupomImport::CupomImport(db::Databases &databases, log::ActivityLog &log, int buildNumber, SaldosProdutos &saldos)
    : m_databases(databases),
      m_log(log),
      m_buildNumber(buildNumber),
      Vendas_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Vendas_Pel_Query")),
      m_ids(databases.Db_Quor_Ids),
      m_saldos(saldos),
      Cliente_Query(databases.Db_Quor, QStringLiteral("Cliente_Query"), QString::fromUtf8(sql::Cliente_Query)),
      Caixas_Query(databases.Db_Quor, QStringLiteral("Caixas_Query"), QString::fromUtf8(sql::Caixas_Query)),
      Formas_Query(databases.Db_Quor, QStringLiteral("Formas_Query"), QString::fromUtf8(sql::Formas_Query)),
      Pedido_Quor_Query(databases.Db_Quor, QStringLiteral("Pedido_Quor_Query"), QString::fromUtf8(sql::Pedido_Quor_Query)),
      Itens_Pedido_Quor_Query(databases.Db_Quor, QStringLiteral("Itens_Pedido_Quor_Query"),
                              QString::fromUtf8(sql::Itens_Pedido_Quor_Query)),
      Contas_Padrao_Quor_Query(databases.Db_Quor, QStringLiteral("Contas_Padrao_Quor_Query"),
                               QString::fromUtf8(sql::Contas_Padrao_Quor_Query)),
      Condicao_Pagamento_Quor_Query(databases.Db_Quor, QStringLiteral("Condicao_Pagamento_Quor_Query"),
                                    QString::fromUtf8(sql::Condicao_Pagamento_Quor_Query)),
      Notas_Quor_Query(databases.Db_Quor, QStringLiteral("Notas_Quor_Query"), QString::fromUtf8(sql::Notas_Quor_Query)),
      Nota_Importada_Quor_Query(databases.Db_Quor, QStringLiteral("Nota_Importada_Quor_Query"),
                                QString::fromUtf8(sql::Nota_Importada_Quor_Query)),
      Venda_Importada_Quor_Query(databases.Db_Quor, QStringLiteral("Venda_Importada_Quor_Query"),
                                 QString::fromUtf8(sql::Venda_Importada_Quor_Query)),
      Itens_Notas_Quor_Query(databases.Db_Quor, QStringLiteral("Itens_Notas_Quor_Query"),
                             QString::fromUtf8(sql::Itens_Notas_Quor_Query)),
      Tributacoes_Query(databases.Db_Quor, QStringLiteral("Tributacoes_Query"), QString::fromUtf8(sql::Tributacoes_Query)),
      Movimentacoes_Quor_Query(databases.Db_Quor, QStringLiteral("Movimentacoes_Quor_Query"),
                               QString::fromUtf8(sql::Movimentacoes_Quor_Query)),
      Titulos_Quor_Query(databases.Db_Quor, QStringLiteral("Titulos_Quor_Query"), QString::fromUtf8(sql::Titulos_Quor_Query)),
      Parcelas_Quor_Query(databases.Db_Quor, QStringLiteral("Parcelas_Quor_Query"), QString::fromUtf8(sql::Parcelas_Quor_Query)),
      Pagamentos_Quor_Query(databases.Db_Quor, QStringLiteral("Pagamentos_Quor_Query"),
                            QString::fromUtf8(sql::Pagamentos_Quor_Query)),
      Cheques_Quor_Query(databases.Db_Quor, QStringLiteral("Cheques_Quor_Query"), QString::fromUtf8(sql::Cheques_Quor_Query)),
      Movimentacao_Item_Quor_Query(databases.Db_Quor, QStringLiteral("Movimentacao_Item_Quor_Query"),
                                   QString::fromUtf8(sql::Movimentacao_Item_Quor_Query)),
      Estorno_Quor_Query(databases.Db_Quor, QStringLiteral("Estorno_Quor_Query"), QString::fromUtf8(sql::Estorno_Quor_Query)),
      Itens_Vendas_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Itens_Vendas_Pel_Query"),
                             QString::fromUtf8(sql::Itens_Vendas_Pel_Query)),
      Pagamentos_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Pagamentos_Pel_Query"),
                           QString::fromUtf8(sql::Pagamentos_Pel_Query)),
      Cartoes_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Cartoes_Pel_Query"), QString::fromUtf8(sql::Cartoes_Pel_Query)),
      Cheques_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Cheques_Pel_Query"), QString::fromUtf8(sql::Cheques_Pel_Query)),
      Produtos_Fila_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("Produtos_Fila_Pel_Query"),
                              QString::fromUtf8(sql::Produtos_Fila_Pel_Query))
{
    // The items are prepared in memory and written in one apply step once the header exists;
    // so are the stock exits once the items have their keys.
    Itens_Notas_Quor_Query.setCachedUpdates(true);
    Movimentacoes_Quor_Query.setCachedUpdates(true);
    Itens_Notas_Quor_Query.setOnUpdateError(
        [this](Query &, const db::DbError &e, Query::UpdateKind) { return Itens_Notas_Quor_QueryUpdateError(e); });
}

void CupomImport::iniciaCiclo()
{
    // Identifiers set aside by the last cycle are left as gaps: a cycle may find another ERP
    // database configured, and between cycles other programs go on drawing.
    m_ids.forgetReserved();
    m_produtosDoCiclo.clear();
    m_produtosDaFila.clear();
    m_formasAbertas = false;
    m_lojaLida = false;
    m_caixaValido = false;
    m_contasValidas = false;
    m_condicaoValida = false;
    m_clienteValido = false;
    m_vendedores.clear();
    m_saldos.esquece();
    Cliente_Query.close();
    Formas_Query.close();
    Caixas_Query.close();
    Contas_Padrao_Quor_Query.close();
    Condicao_Pagamento_Quor_Query.close();
    Cartoes_Pel_Query.close();
    Cheques_Pel_Query.close();
    // The sets a sale appends to are opened only for their columns, once per cycle.
    for (db::Query *q : {&Notas_Quor_Query, &Itens_Notas_Quor_Query, &Movimentacoes_Quor_Query, &Titulos_Quor_Query, &Parcelas_Quor_Query,
                         &Pagamentos_Quor_Query, &Cheques_Quor_Query, &Estorno_Quor_Query}) {
        q->close();
    }
}

// The cards or cheques of the sale's batch: read when a sale of the batch first needs them
// and kept for its other sales (a batch is complete before its queue row exists).
db::Query &CupomImport::doLote(db::Query &q)
{
    const QString id = venda("ID");
    if (!q.isOpen() || q.param(QStringLiteral("ID")).toString() != id) {
        q.close();
        if (!m_lotes || !m_lotes->abre(&q == &Cartoes_Pel_Query ? LotesPdv::Cartoes : LotesPdv::Cheques, q, id)) {
            q.setParam(QStringLiteral("ID"), id);
            q.open();
        }
    }
    return q;
}

void CupomImport::abreCaixa(const QString &numeroSerie)
{
    if (m_caixaValido && Caixas_Query.isOpen() && m_caixaAberto == numeroSerie) {
        Caixas_Query.first();
        return;
    }
    m_caixaValido = false;
    Caixas_Query.close();
    Caixas_Query.setParam(QStringLiteral("Numero_Serie_Impressora"), numeroSerie);
    Caixas_Query.open();
    m_caixaAberto = numeroSerie;
    m_caixaValido = true;
}

void CupomImport::abreCliente(qint64 codigo)
{
    if (m_clienteValido && Cliente_Query.isOpen() && m_clienteAberto == codigo) {
        Cliente_Query.first();
        return;
    }
    m_clienteValido = false;
    Cliente_Query.close();
    Cliente_Query.setParam(QStringLiteral("Cli_Codigo"), codigo);
    Cliente_Query.open();
    m_clienteAberto = codigo;
    m_clienteValido = true;
}

// The balances of every product waiting in the queue, in one read: the queue's batches
// are complete before their queue rows exist, so every sale of this cycle is covered. A
// product that appears later is read with its sale.
void CupomImport::preparaSaldos()
{
    if (m_saldos.envelhecido()) {
        m_saldos.recarrega();
        return;
    }
    if (!m_saldos.vazio()) {
        return;
    }
    QList<qint64> produtos;
    Produtos_Fila_Pel_Query.close();
    Produtos_Fila_Pel_Query.open();
    produtos.reserve(Produtos_Fila_Pel_Query.recordCount());
    for (Produtos_Fila_Pel_Query.first(); !Produtos_Fila_Pel_Query.eof(); Produtos_Fila_Pel_Query.next()) {
        produtos.append(GetFieldInt64(Produtos_Fila_Pel_Query.field(0)));
    }
    Produtos_Fila_Pel_Query.close();
    m_saldos.carrega(produtos);
    m_produtosDaFila = produtos;
}

namespace {

// Above this many products in the queue each sale reads its own.
constexpr qsizetype kProdutosDoCicloMax = 1024;
// Product and tax data changed in the ERP reach the import within this time.
constexpr qint64 kProdutosValidosMs = 30000;

} // namespace

// The cycle's tax data for the customer's kind of inscription, read with the queue's
// products when first asked for (and once old); null when it does not hold every product
// asked for, and the sale reads its own.
CupomImport::ProdutosDoCiclo *CupomImport::produtosDoCiclo(qint64 idTipoInscricao, const QList<qint64> &produtos)
{
    if (m_produtosDaFila.isEmpty() || m_produtosDaFila.size() > kProdutosDoCicloMax) {
        return nullptr;
    }
    ProdutosDoCiclo &c = m_produtosDoCiclo[idTipoInscricao];
    if (!c.query || !c.lidos.isValid() || c.lidos.hasExpired(kProdutosValidosMs)) {
        if (!c.query) {
            c.query = std::make_unique<db::Query>(m_databases.Db_Quor, QStringLiteral("Tributacoes_Query"),
                                                  QString::fromUtf8(sql::Tributacoes_Query));
        }
        c.lidos.invalidate();
        c.linhas.clear();
        db::Query &q = *c.query;
        q.close();
        BindProdutos(q, m_produtosDaFila);
        q.setParam(QStringLiteral("Id_Tipo_Inscricao"), idTipoInscricao);
        q.open();
        const int id = q.fieldIndex(QStringLiteral("Id_Produto"));
        for (q.first(); !q.eof(); q.next()) {
            c.linhas.insert(GetFieldInt64(q.field(id)), q.recNo());
        }
        c.lidos.start();
    }
    for (qint64 p : produtos) {
        if (!c.linhas.contains(p)) {
            return nullptr;
        }
    }
    return &c;
}

void CupomImport::abreContasPadrao(const QString &cfop)
{
    if (m_contasValidas && Contas_Padrao_Quor_Query.isOpen() && m_contasAbertas == cfop) {
        Contas_Padrao_Quor_Query.first();
        return;
    }
    m_contasValidas = false;
    Contas_Padrao_Quor_Query.close();
    Contas_Padrao_Quor_Query.setParam(QStringLiteral("CFOP"), cfop);
    Contas_Padrao_Quor_Query.open();
    m_contasAbertas = cfop;
    m_contasValidas = true;
}

void CupomImport::recebeVenda(const db::Query &vendas) { Vendas_Pel_Query.openFrom(vendas, {vendas.recNo()}); }

QString CupomImport::venda(const char *column) { return Vendas_Pel_Query.field(QLatin1String(column)).asString(); }

QString CupomImport::numCupom() { return venda("NUMCUPOM"); }

void CupomImport::Gera_NF_Cupom(const QString &tipoGeracao)
{
    m_ctx = Contexto_Cupom{};
    m_ctx.Tipo_Geracao = tipoGeracao;
    m_efeitos = EfeitosDaVenda{};
    m_jaImportada = false;
    m_dadosItens.clear();
    try {
        geraNota();
    } catch (...) {
        fechaConsultasCupom();
        throw;
    }
    fechaConsultasCupom();
}

void CupomImport::fechaConsultasCupom()
{
    // Emptying the invoice, item and stock sets discards rows that were prepared but not
    // stored; their columns, like the master data of the cycle (register, forms, condition,
    // accounts), stay for the next sale.
    Notas_Quor_Query.clearRows();
    Itens_Notas_Quor_Query.clearRows();
    Movimentacoes_Quor_Query.clearRows();
    Tributacoes_Query.close();
    m_tributacoes = &Tributacoes_Query;
    // Like the item and stock sets, the receivables' sets keep their columns for the next
    // sale; a cancellation closes what it opened on real rows.
    for (db::Query *q : {&Titulos_Quor_Query, &Parcelas_Quor_Query, &Pagamentos_Quor_Query, &Cheques_Quor_Query, &Estorno_Quor_Query}) {
        q->clearRows();
    }
    Movimentacao_Item_Quor_Query.close();
    Itens_Vendas_Pel_Query.close();
    Pagamentos_Pel_Query.close();
    m_dadosItens.clear();
}

} // namespace qp::import
