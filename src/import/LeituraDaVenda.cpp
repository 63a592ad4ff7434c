/*
 * Turns the point-of-sale rows of one coupon into the plain values the sale rules work on, and
 * hands back a refusal when a column breaks its rule. A caller checks the header with
 * confereCabecalho, converts it with cabecalho, and then calls leLinhas, which takes the batch ID
 * and coupon number from that header to find items and payments. Cards and cheques are read per
 * batch instead, kept in m_doLote for the batch's other sales, and tied to a sale by the GUIDs of
 * its payments.
 */
#include "import/LeituraDaVenda.h"

#include "db/FieldHelpers.h"
#include "import/LotesPdv.h"
#include "import/ValoresPdv.h"

namespace qp::import {

using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;
using namespace venda;

namespace {

// The products of the queue's sale lines, whose balances and tax data a cycle reads at once.
const char *const kProdutos_Fila_Pel_Query = R"SQL(Select Distinct
   `PRODUTO`
From
   `ITEMVENDADTO`)SQL";

// The row's value of a column the point of sale's table may lack (read as missing).
QVariant valorDaColuna(db::Query &q, const char *coluna)
{
    const int i = q.fieldIndex(QLatin1String(coluna));
    return i < 0 ? QVariant() : q.field(i).value();
}

std::optional<ValorRecusado> confere(db::Query &q, const std::vector<RegraColuna> &regras)
{
    return ConfereLinha(regras, [&q](const char *coluna) { return valorDaColuna(q, coluna); });
}

// A card's or cheque's GUID as its payment's is compared: none when NULL.
std::optional<QString> guidDe(db::Query &q)
{
    const QVariant v = q.field(QStringLiteral("GUID")).value();
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    // A GUID column may arrive as bytes; decoding them as UTF-8 lets it compare equal to the same
    // GUID read as text from another table.
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// Keeps both forms of the number: the value selects rows, the text goes into messages as it was
// read.
venda::NumeroPdv numero(const db::Field &f) { return {GetFieldInt64(f), f.asString()}; }

// The refusal's key carries the column, so a bad QTDVENDA gives "valor/QTDVENDA"; `onde` only adds
// the row's position to the message. The log lines stay empty here, and Gera_NF_Cupom fills them
// in for a refusal from leLinhas.
Recusa recusaDeValor(const VendaPdv &venda, const ValorRecusado &r, const QString &onde)
{
    return {QStringLiteral("valor/") + r.coluna,
            QStringLiteral("Erro Gerando NF do cupom: ") + venda.NUMCUPOM.texto + QStringLiteral(" - ") + r.texto + onde,
            {}};
}

} // namespace

// The cards and cheques of one batch. Each refusal list runs parallel to its row list: entry i
// tells whether row i failed its rules. Failures are stored, not returned at once, because a bad
// row must stop only the sale whose payment carries its GUID.
struct LeituraDaVenda::DoLote {
    QString id;
    QList<CartaoPdv> cartoes;
    std::vector<std::optional<ValorRecusado>> cartoesRecusados;
    QList<ChequePdv> cheques;
    std::vector<std::optional<ValorRecusado>> chequesRecusados;
};

// Only the queue's product query gets its SQL here; the other four are opened through
// LotesPdv::abre.
LeituraDaVenda::LeituraDaVenda(db::Connection &pdv, LotesPdv &lotes)
    : m_lotes(lotes),
      Itens_Vendas_Pel_Query(pdv, QStringLiteral("Itens_Vendas_Pel_Query")),
      Pagamentos_Pel_Query(pdv, QStringLiteral("Pagamentos_Pel_Query")),
      Cartoes_Pel_Query(pdv, QStringLiteral("Cartoes_Pel_Query")),
      Cheques_Pel_Query(pdv, QStringLiteral("Cheques_Pel_Query")),
      Produtos_Fila_Pel_Query(pdv, QStringLiteral("Produtos_Fila_Pel_Query"), QString::fromUtf8(kProdutos_Fila_Pel_Query))
{
}

// Defined here because deleting the kept batch needs the complete DoLote, which this source file
// defines.
LeituraDaVenda::~LeituraDaVenda() = default;

void LeituraDaVenda::iniciaCiclo() { m_doLote.reset(); }

// Converts without checking, so the caller runs confereCabecalho on the row first.
VendaPdv LeituraDaVenda::cabecalho(db::Query &vendas)
{
    const auto f = [&vendas](const char *coluna) { return vendas.field(QLatin1String(coluna)); };
    VendaPdv v;
    v.ID = f("ID").asString();
    v.NUMCUPOM = numero(f("NUMCUPOM"));
    v.CANCELADA = f("CANCELADA").asString();
    v.CLIENTE = numero(f("CLIENTE"));
    v.NUMSERIE = f("NUMSERIE").asString();
    v.NUMPRE = numero(f("NUMPRE"));
    v.DATAMOVI = f("DATAMOVI").asString();
    v.VENDEDOR = f("VENDEDOR").asString();
    v.OPERADOR = f("OPERADOR").asString();
    v.TOTVENDA = GetFieldFloat(f("TOTVENDA"));
    v.VALACRES = GetFieldFloat(f("VALACRES"));
    v.VALDESC = GetFieldFloat(f("VALDESC"));
    return v;
}

// Stops at the first rule that fails. With `soIdentidade` the Regra::Valor rules are skipped,
// which is enough to look for a cancelled coupon's invoice; if none is found, Gera_NF_Cupom checks
// the same row again with every rule.
std::optional<Recusa> LeituraDaVenda::confereCabecalho(db::Query &vendas, bool soIdentidade)
{
    for (const RegraColuna &regra : RegrasVenda()) {
        if (soIdentidade && regra.regra == Regra::Valor) {
            continue;
        }
        if (const auto recusa = ConfereValor(regra, vendas.field(QLatin1String(regra.coluna)).value())) {
            return recusaDeValor(cabecalho(vendas), *recusa, QString());
        }
    }
    return std::nullopt;
}

// Read when a sale of the batch first needs them and kept for its other sales (a batch is
// complete before its queue row exists).
const LeituraDaVenda::DoLote &LeituraDaVenda::doLote(const QString &id)
{
    // One batch is kept at a time, so the returned reference holds only until a call with another
    // ID or iniciaCiclo.
    if (m_doLote && m_doLote->id == id) {
        return *m_doLote;
    }
    // Filled aside and moved into m_doLote at the end: an exception during the reads cannot leave
    // a half-read batch to be taken as complete.
    auto lote = std::make_unique<DoLote>();
    lote->id = id;
    db::Query &cartoes = Cartoes_Pel_Query;
    cartoes.close();
    m_lotes.abre(LotesPdv::Cartoes, cartoes, id);
    for (cartoes.first(); !cartoes.eof(); cartoes.next()) {
        lote->cartoes.append({guidDe(cartoes), GetFieldInt(cartoes.field(QStringLiteral("QTD_PARC")))});
        lote->cartoesRecusados.push_back(confere(cartoes, RegrasCartao()));
    }
    cartoes.close();
    db::Query &cheques = Cheques_Pel_Query;
    cheques.close();
    m_lotes.abre(LotesPdv::Cheques, cheques, id);
    const auto c = [&cheques](const char *coluna) { return cheques.field(QLatin1String(coluna)).asString(); };
    for (cheques.first(); !cheques.eof(); cheques.next()) {
        lote->cheques.append({guidDe(cheques), c("NUMERO"), c("COMPENSA"), c("BANCO"), c("AGENCIA"), c("CONTA"), c("DATA_VENC")});
        lote->chequesRecusados.push_back(confere(cheques, RegrasCheque()));
    }
    cheques.close();
    m_doLote = std::move(lote);
    return *m_doLote;
}

std::optional<Recusa> LeituraDaVenda::leLinhas(EntradaDaVenda &entrada)
{
    const VendaPdv &venda = entrada.venda;
    db::Query &linhas = Itens_Vendas_Pel_Query;
    // A refusal below returns with its query still open, so each query is closed before it is
    // opened for the next sale.
    linhas.close();
    m_lotes.abre(LotesPdv::Itens, linhas, venda.ID, venda.NUMCUPOM.valor);
    db::Query &pagamentos = Pagamentos_Pel_Query;
    pagamentos.close();
    m_lotes.abre(LotesPdv::Pagamentos, pagamentos, venda.ID, venda.NUMCUPOM.valor);

    entrada.itens.clear();
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        if (const auto r = confere(linhas, RegrasItem())) {
            return recusaDeValor(venda, *r, QStringLiteral(" (linha %1 do cupom)").arg(linhas.recNo() + 1));
        }
        const auto f = [&linhas](const char *coluna) { return linhas.field(QLatin1String(coluna)); };
        ItemVendaPdv l;
        l.PRODUTO = numero(f("PRODUTO"));
        l.UNIDMEDI = f("UNIDMEDI").asString();
        l.ALIQUOTA = GetFieldFloat(f("ALIQUOTA"));
        l.TIPOALIQ = f("TIPOALIQ").asString();
        l.QTDVENDA = GetFieldFloat(f("QTDVENDA"));
        l.QTDEMBAL = GetFieldFloat(f("QTDEMBAL"));
        l.PCOVENDA = GetFieldFloat(f("PCOVENDA"));
        l.DESCITEM = GetFieldFloat(f("DESCITEM"));
        l.ACREITEM = GetFieldFloat(f("ACREITEM"));
        entrada.itens.append(l);
    }
    linhas.close();

    entrada.pagamentos.clear();
    QList<QString> guids;
    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        if (const auto r = confere(pagamentos, RegrasPagamento())) {
            return recusaDeValor(venda, *r, QStringLiteral(" (pagamento %1 do cupom)").arg(pagamentos.recNo() + 1));
        }
        PagamentoPdv p;
        p.CODESPEC = pagamentos.field(QStringLiteral("CODESPEC")).asString();
        p.VALRECEB = GetFieldFloat(pagamentos.field(QStringLiteral("VALRECEB")));
        p.VALTROCO = GetFieldFloat(pagamentos.field(QStringLiteral("VALTROCO")));
        p.GUID = guidDe(pagamentos);
        if (p.GUID) {
            guids.append(*p.GUID);
        }
        entrada.pagamentos.append(p);
    }
    pagamentos.close();

    // The cards and cheques of the sale's payments, by their GUID.
    entrada.cartoesDoLote.clear();
    entrada.chequesDoLote.clear();
    // Without a GUID no card or cheque can belong to this sale, so the batch is not read and both
    // lists stay empty.
    if (guids.isEmpty()) {
        return std::nullopt;
    }
    // If the batch holds cards A (failed) and B, a sale paid with B goes through and a sale paid
    // with A is refused.
    const DoLote &lote = doLote(venda.ID);
    for (qsizetype i = 0; i < lote.cartoes.size(); ++i) {
        const auto &r = lote.cartoesRecusados[static_cast<size_t>(i)];
        if (r && lote.cartoes[i].GUID && guids.contains(*lote.cartoes[i].GUID)) {
            return recusaDeValor(venda, *r, QString());
        }
    }
    for (qsizetype i = 0; i < lote.cheques.size(); ++i) {
        const auto &r = lote.chequesRecusados[static_cast<size_t>(i)];
        if (r && lote.cheques[i].GUID && guids.contains(*lote.cheques[i].GUID)) {
            return recusaDeValor(venda, *r, QString());
        }
    }
    // These are the whole batch's rows, including other sales' and failed ones, so whoever uses
    // them must match by GUID.
    entrada.cartoesDoLote = lote.cartoes;
    entrada.chequesDoLote = lote.cheques;
    return std::nullopt;
}

// The IDs are taken as they stand, since the item rules run only in leLinhas. A product missing
// from this list still gets its balance when its sale is imported, through
// SaldosProdutos::completa.
QList<qint64> LeituraDaVenda::produtosDaFila()
{
    QList<qint64> produtos;
    db::Query &q = Produtos_Fila_Pel_Query;
    q.close();
    q.open();
    produtos.reserve(q.recordCount());
    for (q.first(); !q.eof(); q.next()) {
        produtos.append(GetFieldInt64(q.field(0)));
    }
    q.close();
    return produtos;
}

} // namespace qp::import
