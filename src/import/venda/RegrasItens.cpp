// The invoice items of a coupon: one per sale line, with the sale's discount and
// surcharge spread over them.
#include "import/venda/RegrasItens.h"

#include "db/DateHelpers.h"
#include "db/Numbers.h"
#include "db/TextHelpers.h"
#include "import/venda/RegrasImpostos.h"
#include "import/venda/Valores.h"

#include <vector>

namespace qp::import::venda {

namespace {

// The allocation of one sale amount (discount or surcharge) over the items.
struct Rateio {
    double total = 0;
    double maior = 0;
    qint64 produto = 0; // of the item with the largest share; the earlier one on a tie
};

// The line's share of the sale amount, in proportion to its value, and its percentages
// against the unit table price. A sale total of 0 gives no proportion: the share stays 0,
// and so do the percentages of an item whose table price is 0.
void rateia(ItemNota &item, double valorDaVenda, double totvenda, const QString &modo, bool desconto, Rateio &r)
{
    const double valorTabela = item.Valor_Tabela;
    const auto percentual = [valorTabela, desconto](double valor) {
        if (valorTabela == 0) {
            return 0.0;
        }
        return desconto ? 100 * (1 - (valorTabela - valor) / valorTabela) : 100 * ((valorTabela + valor) / valorTabela - 1);
    };
    const double ratio = totvenda != 0 ? valorDaVenda / totvenda : 0;
    const double parte = valor4(Arredonda_Valor(modo, 2, item.Valor_Mercadoria * ratio));
    r.total += parte;
    if (parte > r.maior) {
        r.maior = parte;
        r.produto = item.Id_Produto;
    }
    if (desconto) {
        item.Valor_Desconto_Nota = parte;
        item.Perc_Desconto_Nota = valor4(percentual(parte));
        item.Perc_Desconto_Item = valor4(percentual(item.Valor_Desconto_Item));
    } else {
        item.Valor_Acrescimo_Nota = parte;
        item.Perc_Acrescimo_Nota = valor4(percentual(parte));
        item.Perc_Acrescimo_Item = valor4(percentual(item.Valor_Acrescimo_Item));
    }
}

// What rounding left of the sale amount goes to the first item of the product that received
// the largest share (not necessarily the item that received it, when the product repeats);
// its taxes follow the corrected value, its percentages keep the share before it.
void aplicaResto(QList<ItemNota> &itens, const std::vector<DadosDoItem> &dados, double valorDaVenda, const Rateio &r,
                 const QString &modo, bool desconto)
{
    if (r.total <= 0) {
        return;
    }
    const double diff = Arredonda_Valor(modo, 2, valorDaVenda - r.total);
    if (diff == 0) {
        return;
    }
    for (qsizetype i = 0; i < itens.size(); ++i) {
        ItemNota &item = itens[i];
        if (item.Id_Produto != r.produto) {
            continue;
        }
        double &parte = desconto ? item.Valor_Desconto_Nota : item.Valor_Acrescimo_Nota;
        parte = valor4(parte + diff);
        Calcula_Impostos_Item(item, dados[static_cast<size_t>(i)]);
        return;
    }
}

} // namespace

QString cfopDoProduto(const ProdutoTributado &produto)
{
    const qint32 digito = db::DigitsToInt(produto.CST_ICMS_Saida.left(1));
    return (digito == 3 || digito == 6 || digito == 7) ? QStringLiteral("5.405") : QStringLiteral("5.102");
}

bool Em_Promocao(const ProdutoTributado &produto, const QDate &Data_Venda)
{
    // Dates compare as day counts; a missing one reads as 0.
    const auto dias = [](const std::optional<QDateTime> &d) { return d ? db::DateTimeToDayCount(*d) : 0.0; };
    const double dia = db::DateTimeToDayCount(QDateTime(Data_Venda, QTime(0, 0)));
    return produto.Promocao && dias(produto.Data_Prom_Inicio) <= dia && dias(produto.Data_Prom_Fim) >= dia;
}

qint64 vendedorDaVenda(const VendaPdv &venda, const CadastroDoCiclo &cadastro)
{
    if (venda.VENDEDOR.isEmpty()) {
        return -1;
    }
    return cadastro.vendedores.value(venda.VENDEDOR, -1);
}

qint64 Busca_Vendedor(const ProdutoTributado &produto, const VendaPdv &venda, const CadastroDoCiclo &cadastro)
{
    if (produto.Tipo_Incidencia_Comissao == QLatin1String("T")) {
        return vendedorDaVenda(venda, cadastro);
    }
    return produto.Id_Vendedor_Grupo;
}

std::variant<ItensDaVenda, Recusa> Grava_Itens(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro,
                                               const Cliente &cliente, const QString &modo, const QDate &Data_Venda)
{
    const VendaPdv &venda = entrada.venda;
    const bool cancelado = entrada.Tipo_Geracao == QLatin1String("SP");
    ItensDaVenda r;
    std::vector<DadosDoItem> dados;
    Rateio desconto;
    Rateio acrescimo;
    qint32 sequencia = 1;

    for (const ItemVendaPdv &l : entrada.itens) {
        const auto achado = cadastro.produtos.find({cliente.Id_Tipo_Inscricao, l.PRODUTO.valor});
        if (achado == cadastro.produtos.end()) {
            return Recusa{QStringLiteral("produto"),
                          QStringLiteral("Erro Gerando NF do cupom: ") + venda.NUMCUPOM.texto + QStringLiteral(" - Produto: ") +
                              l.PRODUTO.texto + QStringLiteral(" não encontrado no Quorvane."),
                          {}};
        }
        const ProdutoTributado &t = achado->second;
        r.CFOP = cfopDoProduto(t);
        const bool substituicao = l.TIPOALIQ == QLatin1String("F");

        ItemNota i;
        i.Id_Vendedor = id32(Busca_Vendedor(t, venda, cadastro));
        i.Id_Produto = id32(l.PRODUTO.valor);
        i.Descricao = t.Descricao_Produto;
        i.Id_Unidade = l.UNIDMEDI;
        i.CFOP = r.CFOP;
        i.NCM = t.NCM;
        i.Id_Tributacao = id32(t.Id_Tributacao);
        i.Sequencia_Item = sequencia;
        i.Aliquota_ICMS = valor4(l.ALIQUOTA);
        i.Aliquota_IPI = valor4(t.Aliquota_IPI_Saida);
        i.Aliquota_PIS = valor4(t.Aliquota_PIS);
        i.Aliquota_COFINS = valor4(t.Aliquota_COFINS);
        i.Origem_CST_ICMS = t.Origem_CST_ICMS;
        i.CST_ICMS = t.CST_ICMS_Saida;
        i.CST_IPI = t.CST_IPI_Saida;
        i.CST_PIS = t.CST_PIS_Saida;
        i.CST_COFINS = t.CST_COFINS_Saida;
        i.Substituicao_Tributaria = substituicao;
        i.Perc_Substituicao_Tributaria = substituicao ? valor4(l.ALIQUOTA) : 0;
        i.Promocao = Em_Promocao(t, Data_Venda);
        i.Atacado = t.Atacado;
        // The balance before this sale: the sale's own exits are written after its items.
        i.Saldo = valor4(entrada.saldos.value(l.PRODUTO.valor, 0));
        i.Situacao = cancelado ? 1 : 0;
        i.Valor_Custo_Compra_Venda = valor4(t.Preco_Medio_Compra);
        i.Valor_Custo_Reposicao = valor4(t.Preco_Unitario_Reposicao);
        i.Valor_Custo_Medio = valor4(t.Custo_Medio);
        i.Quantidade = valor4(l.QTDVENDA);
        i.Quantidade_Volumes = valor4(l.QTDEMBAL);
        i.Valor_Tabela = valor4(i.Promocao ? t.Preco_Promocao : t.Preco_Loja);
        i.Valor_Unitario = valor4(l.PCOVENDA);
        i.Valor_Mercadoria = valor4(Arredonda_Valor(modo, 2, l.PCOVENDA * l.QTDVENDA));
        i.Valor_Acrescimo_Item = valor4(l.ACREITEM);
        i.Valor_Desconto_Item = valor4(l.DESCITEM);

        // The item percentages exist only beside a sale-level amount.
        if (venda.VALDESC > 0) {
            rateia(i, venda.VALDESC, venda.TOTVENDA, modo, true, desconto);
        }
        if (venda.VALACRES > 0) {
            rateia(i, venda.VALACRES, venda.TOTVENDA, modo, false, acrescimo);
        }

        const DadosDoItem d{l.TIPOALIQ, t.Pedir_Aliquota_PIS, t.Pedir_Aliquota_COFINS};
        Calcula_Impostos_Item(i, d);
        ++sequencia;
        r.itens.append(i);
        dados.push_back(d);
    }

    aplicaResto(r.itens, dados, venda.VALDESC, desconto, modo, true);
    aplicaResto(r.itens, dados, venda.VALACRES, acrescimo, modo, false);

    const QList<ItemPedido> itensPedido = entrada.pedido ? entrada.pedido->itens : QList<ItemPedido>();
    for (const ItemNota &i : r.itens) {
        Acumula_Totais_Nota(r.totais, i, itensPedido, modo);
    }
    return r;
}

ItensDaVenda Insere_Item_Fantasma()
{
    ItensDaVenda r;
    r.CFOP = QStringLiteral("5.102");
    ItemNota i;
    i.fantasma = true;
    i.Id_Vendedor = -1;
    i.Id_Produto = -1;
    i.Id_Tributacao = -1;
    i.Id_Unidade = QStringLiteral("PC");
    i.CFOP = r.CFOP;
    i.Sequencia_Item = 1;
    i.Origem_CST_ICMS = QStringLiteral("0");
    i.Estoque_R = false;
    i.Estoque_F = false;
    i.Situacao = 1;
    r.itens.append(i);
    return r;
}

} // namespace qp::import::venda
