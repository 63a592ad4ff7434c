// The invoice items of a coupon: one per sale line, with the sale's discount and
// surcharge spread over them, held as pending rows until the header exists.
#include "import/CupomImport.h"

#include "db/Databases.h"
#include "db/DateHelpers.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/SqlHelpers.h"
#include "db/TextHelpers.h"
#include "import/CamposCupom.h"
#include "import/VendaRecusada.h"
#include "log/ActivityLog.h"

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt64;
using db::SetFieldBool;

// Builds the item rows of the current sale in a fixed order: reset, read the tax data, append and
// post one row per sale line, hand out the rounding remainders, then sum the totals. The queries
// for the sale, its lines, its customer and its order must already stand on this sale.
void CupomImport::Grava_Itens()
{
    // These sums live in members that outlast the call, so without the reset the previous coupon's
    // shares and totals would run into this one.
    m_ctx.Total_Desconto_Rateado = 0;
    m_ctx.Maior_Desconto_Rateado = 0;
    m_ctx.Produto_Maior_Desconto = 0;
    m_ctx.Total_Acrescimo_Rateado = 0;
    m_ctx.Maior_Acrescimo_Rateado = 0;
    m_ctx.Produto_Maior_Acrescimo = 0;
    m_ctx.Qtde_Itens = 0;
    m_ctx.totais = TotaisNota{};
    m_dadosItens.clear();
    qint32 sequencia = 1;

    // Without an order this query stays closed, and Acumula_Totais_Nota then counts the sold
    // quantity as the ordered one.
    Itens_Pedido_Quor_Query.close();
    if (!Pedido_Quor_Query.isEmpty()) {
        Itens_Pedido_Quor_Query.setParam(QStringLiteral("Id_Nota"), GetFieldInt64(Pedido_Quor_Query.field(QStringLiteral("Id_Nota"))));
        Itens_Pedido_Quor_Query.open();
    }

    db::Query &item = Itens_Notas_Quor_Query;
    // Limit 0 asks for the columns without any rows, so the set holds just the rows appended below
    // and their positions match the entries of m_dadosItens.
    item.setMacro(QStringLiteral("Limite"), QStringLiteral("Limit 0"));
    AbreVazia(item);

    const qint64 idTipoInscricao = GetFieldInt64(Cliente_Query.field(QStringLiteral("Id_Tipo_Inscricao")));
    const auto i = [&item](const char *column) { return item.field(QLatin1String(column)); };
    const auto t = [this](const char *column) { return m_tributacoes->field(QLatin1String(column)); };
    const bool cancelado = m_ctx.Tipo_Geracao == QLatin1String("SP");

    db::Query &linhas = Itens_Vendas_Pel_Query;
    // Every product of the sale with its tax data in one read, and the balances of those
    // the cycle has not read yet in one more.
    QList<qint64> produtos;
    // Lists each product once, in order of first appearance: lines for products 7, 9 and 7 give 7
    // and 9.
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        const qint64 produto = GetFieldInt64(linhas.field(QStringLiteral("PRODUTO")));
        if (!produtos.contains(produto)) {
            produtos.append(produto);
        }
    }
    Tributacoes_Query.close();
    // m_tributacoes points to whichever query holds the tax data for this sale. Em_Promocao and
    // Busca_Vendedor read through it too, so it has to be set, and moved to the line's product,
    // before they are called.
    m_tributacoes = &Tributacoes_Query;
    ProdutosDoCiclo *doCiclo = nullptr;
    if (!produtos.isEmpty()) {
        m_saldos.completa(produtos);
        // A null result means the cycle has no shared set to offer, and the sale then reads its
        // own products through Tributacoes_Query.
        doCiclo = produtosDoCiclo(idTipoInscricao, produtos);
        if (doCiclo) {
            m_tributacoes = doCiclo->query.get();
        } else {
            BindProdutos(Tributacoes_Query, produtos);
            Tributacoes_Query.setParam(QStringLiteral("Id_Tipo_Inscricao"), idTipoInscricao);
            Tributacoes_Query.open();
        }
    }

    // Each pass first moves the tax query to the line's product, by stored row number in the
    // cycle's set or by search in the sale's own query. A product absent from the cycle's map gets
    // row -1.
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        const auto l = [&linhas](const char *column) { return linhas.field(QLatin1String(column)); };
        // No event loop here: the sale's ERP transaction is open.
        const bool achado = doCiclo ? doCiclo->query->moveTo(doCiclo->linhas.value(GetFieldInt64(l("PRODUTO")), -1))
                                    : Tributacoes_Query.locate(QStringLiteral("Id_Produto"), GetFieldInt64(l("PRODUTO")));
        // The tax row feeds most of the fields below, so a product without one ends the whole sale
        // here instead of leaving its line out.
        if (!achado) {
            throw VendaRecusada(QStringLiteral("produto"), QStringLiteral("Erro Gerando NF do cupom: ") + numCupom() +
                                                               QStringLiteral(" - Produto: ") + l("PRODUTO").asString() +
                                                               QStringLiteral(" não encontrado no Quorvane."));
        }

        // The first digit of the product's ICMS code picks the CFOP: "60" gives 6 and so 5.405,
        // "00" gives 0 and so 5.102. The letter in TIPOALIQ plays no part in it.
        const qint32 digito = db::DigitsToInt(t("CST_ICMS_Saida").asString().left(1));
        m_ctx.CFOP = (digito == 3 || digito == 6 || digito == 7) ? QStringLiteral("5.405") : QStringLiteral("5.102");

        const QString tipoAliq = l("TIPOALIQ").asString();
        const bool substituicao = tipoAliq == QLatin1String("F");
        const double aliquota = GetFieldFloat(l("ALIQUOTA"));
        const double pcoVenda = GetFieldFloat(l("PCOVENDA"));
        const double qtdVenda = GetFieldFloat(l("QTDVENDA"));

        item.append();
        i("Id_Item").setNull();
        // The invoice header does not exist yet, so -1 holds the place of its number.
        SetId(i("Id_Nota"), -1);
        SetId(i("Id_Vendedor"), Busca_Vendedor());
        SetId(i("Id_Produto"), GetFieldInt64(l("PRODUTO")));
        SetTexto(i("Descricao"), t("Descricao_Produto").asString());
        i("Id_Texto_ICMS").setNull();
        i("Id_Texto_IPI").setNull();
        SetTexto(i("Id_Unidade"), l("UNIDMEDI").asString());
        SetId(i("Id_Local_Estoque"), 1);
        SetTexto(i("CFOP"), m_ctx.CFOP);
        SetTexto(i("NCM"), t("NCM").asString());
        SetId(i("Id_Tributacao"), GetFieldInt64(t("Id_Tributacao")));
        SetId(i("Sequencia_Item"), sequencia);
        // The ICMS rate comes from the sale line, while the IPI, PIS and COFINS rates come from
        // the product's tax data.
        SetValor(i("Aliquota_ICMS"), aliquota);
        SetValor(i("Aliquota_IPI"), GetFieldFloat(t("Aliquota_IPI_Saida")));
        SetValor(i("Aliquota_ISS"), 0);
        SetValor(i("Aliquota_PIS"), GetFieldFloat(t("Aliquota_PIS")));
        SetValor(i("Aliquota_COFINS"), GetFieldFloat(t("Aliquota_COFINS")));
        SetTexto(i("Origem_CST_ICMS"), t("Origem_CST_ICMS").asString());
        // Only a starting value: Calcula_Impostos_Item replaces it when TIPOALIQ is T, I, N or F.
        SetTexto(i("CST_ICMS"), t("CST_ICMS_Saida").asString());
        SetTexto(i("CST_IPI"), t("CST_IPI_Saida").asString());
        SetTexto(i("CST_PIS"), t("CST_PIS_Saida").asString());
        SetTexto(i("CST_COFINS"), t("CST_COFINS_Saida").asString());
        i("Id_Ajuste_Apuracao").setNull();
        SetValor(i("Perc_Reducao_Base_ICMS"), 0);
        SetValor(i("Perc_Reducao_Base_IPI"), 0);
        SetFieldBool(i("Substituicao_Tributaria"), substituicao);
        // For a line of type F with a rate of 18, the 18 is kept here, because the tax calculation
        // sets the code to 60 and Aliquota_ICMS to 0.
        SetValor(i("Perc_Substituicao_Tributaria"), substituicao ? aliquota : 0);
        SetFieldBool(i("Estornado"), false);
        SetFieldBool(i("Promocao"), Em_Promocao());
        SetFieldBool(i("Atacado"), GetFieldBool(t("Atacado")));
        SetId(i("Prazo_Entrega"), 0);
        // The balance before this sale: the sale's own exits are written after its items.
        SetValor(i("Saldo"), m_saldos.saldo(GetFieldInt64(l("PRODUTO"))).value_or(0));
        SetFieldBool(i("Estoque_R"), true);
        SetFieldBool(i("Estoque_F"), true);
        i("Tipo_Contemplado").setNull();
        i("Id_Item_Contemplado").setNull();
        SetValor(i("Quantidade_Atendida"), 0);
        SetValor(i("Quantidade_Volumes_Atendida"), 0);
        SetFieldBool(i("Aguardando_Liberacao_Saldo"), false);
        SetFieldBool(i("Aguardando_Liberacao_Desconto"), false);
        SetId(i("Situacao"), cancelado ? 1 : 0);
        SetValor(i("Valor_Custo_Compra_Venda"), GetFieldFloat(t("Preco_Medio_Compra")));
        SetValor(i("Valor_Custo_Reposicao"), GetFieldFloat(t("Preco_Unitario_Reposicao")));
        SetValor(i("Valor_Custo_Medio"), GetFieldFloat(t("Custo_Medio")));
        SetValor(i("Quantidade"), qtdVenda);
        SetValor(i("Quantidade_Volumes"), GetFieldFloat(l("QTDEMBAL")));
        // Reads back the Promocao flag stored above, so that assignment must come first. The table
        // price is also the base of the percentages in rateiaDescontoAcrescimo.
        SetValor(i("Valor_Tabela"), GetFieldFloat(GetFieldBool(i("Promocao")) ? t("Preco_Promocao") : t("Preco_Loja")));
        SetValor(i("Valor_Unitario"), pcoVenda);
        // A price of 9.99 times 1.235 is 12.33765, which becomes 12.33 or 12.34 depending on the
        // mode in Truncar_Arredondar.
        SetValor(i("Valor_Mercadoria"), db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, pcoVenda * qtdVenda));
        SetValor(i("Perc_Acrescimo_Item"), 0);
        SetValor(i("Valor_Acrescimo_Item"), GetFieldFloat(l("ACREITEM")));
        SetValor(i("Perc_Acrescimo_Nota"), 0);
        SetValor(i("Valor_Acrescimo_Nota"), 0);
        SetValor(i("Perc_Desconto_Item"), 0);
        SetValor(i("Valor_Desconto_Item"), GetFieldFloat(l("DESCITEM")));
        SetValor(i("Perc_Desconto_Nota"), 0);
        // The shares start at 0 because rateiaDescontoAcrescimo writes them only when the sale has
        // a discount or surcharge.
        SetValor(i("Valor_Desconto_Nota"), 0);

        // Must run after the prices and before the taxes, since the net value that the taxes use
        // includes these shares.
        rateiaDescontoAcrescimo();

        const DadosItem dados{tipoAliq, GetFieldBool(t("Pedir_Aliquota_PIS")), GetFieldBool(t("Pedir_Aliquota_COFINS"))};
        Calcula_Impostos_Item(dados);
        ++m_ctx.Qtde_Itens;
        ++sequencia;
        GravaOuRecusa(item, QStringLiteral("item"),
                      QStringLiteral("Grava_Itens(): Erro inserindo item do cupom: ") + numCupom() + QStringLiteral(" - "));
        // Keeps the tax inputs that the item row does not hold, one entry per posted row in the
        // same order. aplicaResto needs them later, when m_tributacoes no longer stands on that
        // product.
        m_dadosItens.push_back(dados);
    }

    // The remainder is known only once every line has its share. Discount and surcharge are
    // settled separately and may land on different items.
    aplicaResto(true);
    aplicaResto(false);

    // The totals are summed in a second pass so that they include the corrected rows.
    for (item.first(); !item.eof(); item.next()) {
        Acumula_Totais_Nota();
    }
    item.first();
}

// The line's shares of the sale's discount and surcharge, in proportion to its value.
// A sale total of 0 gives no proportion: the shares stay 0, and so do the percentages of
// an item whose table price is 0.
void CupomImport::rateiaDescontoAcrescimo()
{
    db::Query &item = Itens_Notas_Quor_Query;
    const auto i = [&item](const char *column) { return item.field(QLatin1String(column)); };
    const double totvenda = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("TOTVENDA")));
    const double valdesc = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("VALDESC")));
    const double valacres = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("VALACRES")));
    const double valorTabela = GetFieldFloat(i("Valor_Tabela"));
    const double valorMercadoria = GetFieldFloat(i("Valor_Mercadoria"));
    // Share as a percentage of the table price: 5 on a price of 50 gives 100 * (1 - 45 / 50),
    // which is 10.
    const auto desconto = [valorTabela](double valor) {
        return valorTabela != 0 ? 100 * (1 - (valorTabela - valor) / valorTabela) : 0.0;
    };
    const auto acrescimo = [valorTabela](double valor) {
        return valorTabela != 0 ? 100 * ((valorTabela + valor) / valorTabela - 1) : 0.0;
    };

    if (valdesc > 0) {
        const double ratio = totvenda != 0 ? valdesc / totvenda : 0;
        // With a sale total of 100 and a discount of 10, goods of 33.33, 33.33 and 33.34 each get
        // 3.33. That makes 9.99 and leaves 0.01 for aplicaResto.
        SetValor(i("Valor_Desconto_Nota"), db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, valorMercadoria * ratio));
        const double parte = GetFieldFloat(i("Valor_Desconto_Nota"));
        m_ctx.Total_Desconto_Rateado += parte;
        // The strict comparison keeps the earlier product when two shares are equal.
        if (parte > m_ctx.Maior_Desconto_Rateado) {
            m_ctx.Maior_Desconto_Rateado = parte;
            m_ctx.Produto_Maior_Desconto = GetFieldInt64(i("Id_Produto"));
        }
        SetValor(i("Perc_Desconto_Nota"), desconto(parte));
        SetValor(i("Perc_Desconto_Item"), desconto(GetFieldFloat(i("Valor_Desconto_Item"))));
    }
    // Same steps as for the discount, with a running sum and largest share of its own.
    if (valacres > 0) {
        const double ratio = totvenda != 0 ? valacres / totvenda : 0;
        SetValor(i("Valor_Acrescimo_Nota"), db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, valorMercadoria * ratio));
        const double parte = GetFieldFloat(i("Valor_Acrescimo_Nota"));
        m_ctx.Total_Acrescimo_Rateado += parte;
        if (parte > m_ctx.Maior_Acrescimo_Rateado) {
            m_ctx.Maior_Acrescimo_Rateado = parte;
            m_ctx.Produto_Maior_Acrescimo = GetFieldInt64(i("Id_Produto"));
        }
        SetValor(i("Perc_Acrescimo_Nota"), acrescimo(parte));
        SetValor(i("Perc_Acrescimo_Item"), acrescimo(GetFieldFloat(i("Valor_Acrescimo_Item"))));
    }
}

// What rounding left of the sale's discount (or surcharge) goes to the first item of the
// product that received the largest share; its taxes follow the corrected value.
void CupomImport::aplicaResto(bool desconto)
{
    const double rateado = desconto ? m_ctx.Total_Desconto_Rateado : m_ctx.Total_Acrescimo_Rateado;
    if (rateado <= 0) {
        return;
    }
    const double total = GetFieldFloat(Vendas_Pel_Query.field(desconto ? QStringLiteral("VALDESC") : QStringLiteral("VALACRES")));
    // Negative when the rounded shares add up to more than the sale's amount; adding it below then
    // lowers the share.
    const double diff = db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, total - rateado);
    db::Query &item = Itens_Notas_Quor_Query;
    const qint64 produto = desconto ? m_ctx.Produto_Maior_Desconto : m_ctx.Produto_Maior_Acrescimo;
    if (diff == 0 || !item.locate(QStringLiteral("Id_Produto"), produto)) {
        return;
    }
    // The row position doubles as the index into m_dadosItens, which holds because both were
    // filled once per line and the rows are not reordered.
    const size_t linha = static_cast<size_t>(item.recNo());
    const QString coluna = desconto ? QStringLiteral("Valor_Desconto_Nota") : QStringLiteral("Valor_Acrescimo_Nota");
    item.edit();
    SetValor(item.field(coluna), GetFieldFloat(item.field(coluna)) + diff);
    // The changed share alters the net value, and with it the tax bases and taxes, so they are
    // recalculated before the row is posted.
    Calcula_Impostos_Item(m_dadosItens.at(linha));
    item.post();
}

// Tests the promotion period against the date of the sale, not today's. Both ends count: a period
// from day 10 to day 12 includes a sale on day 12.
bool CupomImport::Em_Promocao()
{
    const double dia = db::DateTimeToDayCount(QDateTime(m_ctx.Data_Venda, QTime(0, 0)));
    return GetFieldBool(m_tributacoes->field(QStringLiteral("Promocao"))) &&
           GetFieldFloat(m_tributacoes->field(QStringLiteral("Data_Prom_Inicio"))) <= dia &&
           GetFieldFloat(m_tributacoes->field(QStringLiteral("Data_Prom_Fim"))) >= dia;
}

// Type T takes the salesperson named on the sale; any other type takes the one of the product's
// group, from the tax row that m_tributacoes currently stands on.
qint64 CupomImport::Busca_Vendedor()
{
    if (m_tributacoes->field(QStringLiteral("Tipo_Incidencia_Comissao")).asString() == QLatin1String("T")) {
        return vendedorDaVenda();
    }
    return GetFieldInt64(m_tributacoes->field(QStringLiteral("Id_Vendedor_Grupo")));
}

// The address of the sale's salesperson code: one lookup per code and cycle serves the
// headers and items of every sale that names it.
qint64 CupomImport::vendedorDaVenda()
{
    const QString codigo = venda("VENDEDOR");
    auto it = m_vendedores.constFind(codigo);
    // Only a code not seen before costs a database read. What the lookup returned is kept whatever
    // it is, so a repeated code gets the same answer.
    if (it == m_vendedores.cend()) {
        it = m_vendedores.insert(codigo, db::Busca_Campo(m_databases.Db_Quor, codigo, QStringLiteral("Ven_Codigo"),
                                                         QStringLiteral("Id_Endereco"), QStringLiteral("emp_Enderecos")));
    }
    return *it;
}

// Handles a failed write of the item rows. An error that LinhaRecusada does not recognise as a
// refused row stays an ordinary failure of the update.
db::Query::UpdateAction CupomImport::Itens_Notas_Quor_QueryUpdateError(const db::DbError &e)
{
    // An invoice without one of its sale's items is not the sale: the whole sale waits.
    if (!LinhaRecusada(e)) {
        return db::Query::UpdateAction::Fail;
    }
    // Throws instead of returning an action, so the refusal reaches the caller with the coupon
    // number and the database's own message.
    throw VendaRecusada(QStringLiteral("item"),
                        QStringLiteral("Erro gravando ítem do cupom: ") + numCupom() + QStringLiteral(" - ") + e.message());
}

} // namespace qp::import
