// The invoice items stored, one stock exit per item, the products' last sale date and the
// quantities served on the pre-sale order's items.
#include "import/CupomImport.h"

#include "db/FieldHelpers.h"
#include "import/CamposCupom.h"

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt64;
using db::SetFieldBool;

void CupomImport::Atualiza_Estoque_Produtos()
{
    // Emptied for every sale so that the appended rows do not pile up in memory.
    AbreVazia(Movimentacoes_Quor_Query);

    db::Query &item = Itens_Notas_Quor_Query;
    const qint64 idNota = GetFieldInt64(Notas_Quor_Query.field(QStringLiteral("Id_Nota")));
    for (item.first(); !item.eof(); item.next()) {
        item.edit();
        SetId(item.field(QStringLiteral("Id_Nota")), idNota);
        item.post();
    }
    item.applyUpdates();

    if (m_ctx.Tipo_Geracao != QLatin1String("CP")) {
        return;
    }
    // One statement for the products of all the items stored (a refused row has no key),
    // with the values bound.
    QList<qint64> produtos;
    for (item.first(); !item.eof(); item.next()) {
        const qint64 produto = GetFieldInt64(item.field(QStringLiteral("Id_Produto")));
        if (!item.field(QStringLiteral("Id_Item")).isNull() && !produtos.contains(produto)) {
            produtos.append(produto);
        }
    }
    // Written by the sale's group, with its other sales' or at once.
    if (!produtos.isEmpty()) {
        m_efeitos.produtosVendidos = produtos;
        m_efeitos.dataDaSaida = Notas_Quor_Query.field(QStringLiteral("Data_Entrada_Saida")).value().toDate();
    }

    const bool temPedido = !Itens_Pedido_Quor_Query.isEmpty();
    for (item.first(); !item.eof(); item.next()) {
        // A row the server refused has no key: no ledger row and no quantity served for it.
        if (item.field(QStringLiteral("Id_Item")).isNull()) {
            continue;
        }
        Grava_Movimentacao();
        if (temPedido &&
            Itens_Pedido_Quor_Query.locate(QStringLiteral("Id_Produto"), GetFieldInt64(item.field(QStringLiteral("Id_Produto"))))) {
            Itens_Pedido_Quor_Query.edit();
            SetValor(Itens_Pedido_Quor_Query.field(QStringLiteral("Quantidade_Volumes_Atendida")),
                     GetFieldFloat(item.field(QStringLiteral("Quantidade_Volumes"))));
            SetValor(Itens_Pedido_Quor_Query.field(QStringLiteral("Quantidade_Atendida")),
                     GetFieldFloat(item.field(QStringLiteral("Quantidade"))));
            Itens_Pedido_Quor_Query.post();
        }
    }
    // The stock exits of all items in one statement; a refused one fails the sale.
    Movimentacoes_Quor_Query.applyUpdates();
}

void CupomImport::Grava_Movimentacao()
{
    db::Query &mv = Movimentacoes_Quor_Query;
    const auto m = [&mv](const char *column) { return mv.field(QLatin1String(column)); };
    const auto nota = [this](const char *column) { return Notas_Quor_Query.field(QLatin1String(column)); };
    const auto item = [this](const char *column) { return Itens_Notas_Quor_Query.field(QLatin1String(column)); };

    mv.append();
    SetId(m("Id_Loja"), 1);
    SetId(m("Id_Endereco"), GetFieldInt64(nota("Id_Endereco")));
    SetId(m("Id_Empresa"), GetFieldInt64(Cliente_Query.field(QStringLiteral("Id_Empresa"))));
    SetId(m("Id_Vendedor"), GetFieldInt64(nota("Id_Vendedor")));
    SetId(m("Id_Local_Estoque"), 1);
    SetId(m("Id_Condicao_Pagamento"), GetFieldInt64(nota("Id_Condicao_Pagamento")));
    SetId(m("Entrada_Saida"), -1);
    m("CFOP").setValue(item("CFOP").value());
    SetId(m("Tipo"), GetFieldInt64(nota("Tipo")));
    SetId(m("Id_Nota"), GetFieldInt64(nota("Id_Nota")));
    SetId(m("Id_Item"), GetFieldInt64(item("Id_Item")));
    m("Tipo_Contemplado").setValue(item("Tipo_Contemplado").value());
    m("Id_Item_Contemplado").setValue(item("Id_Item_Contemplado").value());
    m("Data_Movimentacao").setValue(m_ctx.Data_Venda);
    m("Data_Emissao").setValue(nota("Data_Emissao").value());
    m("Data_Entrada_Saida").setValue(nota("Data_Entrada_Saida").value());
    m("Controle_Serie").setValue(nota("Controle_Serie").value());
    SetId(m("Numero"), GetFieldInt64(nota("Numero")));
    SetId(m("Id_Produto"), GetFieldInt64(item("Id_Produto")));
    m("Id_Complemento_Produto").setValue(item("Id_Complemento_Produto").value());
    m("Id_Unidade").setValue(item("Id_Unidade").value());
    SetValor(m("Quantidade"), GetFieldFloat(item("Quantidade")));
    SetValor(m("Quantidade_Volumes"), GetFieldFloat(item("Quantidade_Volumes")));
    SetFieldBool(m("Estoque_R"), true);
    SetFieldBool(m("Estoque_F"), true);
    SetValor(m("Valor_Unitario"), GetFieldFloat(item("Valor_Unitario")));
    SetValor(m("Valor_Venda"), GetFieldFloat(item("Valor_Mercadoria")));
    SetValor(m("Valor_Tabela"), GetFieldFloat(item("Valor_Tabela")));
    SetValor(m("Valor_Custo"), GetFieldFloat(item("Valor_Custo_Compra_Venda")));
    SetValor(m("Valor_Custo_Medio"), GetFieldFloat(item("Valor_Custo_Medio")));
    SetFieldBool(m("Promocao"), GetFieldBool(item("Promocao")));
    SetFieldBool(m("Saldo_Inicial_Flag"), false);
    m("Incluido_Por").setValue(nota("Incluido_Por").value());
    m("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
    SetId(m("Status"), 0);
    SetFieldBool(m("For_Flag"), false);
    SetFieldBool(m("Cli_Flag"), true);
    m("Historico").setNull();
    m("Estornado_Por").setNull();
    m("Estornado_Em").setNull();
    mv.post();
    m_efeitos.movimentos.push_back({GetFieldInt64(m("Id_Produto")), -1, GetFieldFloat(m("Quantidade"))});
}

} // namespace qp::import
