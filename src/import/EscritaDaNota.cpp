/*
 * Writes planned invoices to the ERP: header, items, stock exits, instalments, payments, cheques
 * and title. Small functions turn each planned record into columns and values, insere sends them
 * table by table, and escreve carries the keys one table returns into the rows of the next. grava
 * either writes an invoice at once or keeps it in m_adiadas, from which gravaAdiadas writes the
 * whole group together. Nothing here commits or rolls back: that is left to the caller, who can
 * hand unused keys back with devolveChaves after a rollback.
 */
#include "import/EscritaDaNota.h"

#include "base/Errors.h"
#include "db/BatchInsert.h"
#include "db/Databases.h"
#include "db/DbError.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace qp::import {

using namespace venda;

namespace {

// The quantities served on an item of the pre-sale order, by its key.
const char *const kItens_Pedido_Quor_Update = R"SQL(Update
   `est_Itens_Saidas`
Set
   `Quantidade_Volumes_Atendida` = :Quantidade_Volumes_Atendida,
   `Quantidade_Atendida` = :Quantidade_Atendida
Where
   `Id_Item` = :Id_Item)SQL";

// The pre-sale order attended by the invoice, by its key.
const char *const kPedido_Quor_Update = R"SQL(Update
   `est_Saidas`
Set
   `Atendida` = :Atendida,
   `Id_Nota_Destino` = :Id_Nota_Destino,
   `Tipo_Nota_Destino` = :Tipo_Nota_Destino,
   `Observacoes` = :Observacoes
Where
   `Id_Nota` = :Id_Nota)SQL";

} // namespace

// One row to insert: the columns the plan sets (the program's literals), in order, with
// their values.
struct LinhaAInserir {
    // Pointers to names that must outlive the row, as string literals do. insere compares the
    // pointers, not the text, to find rows of the same shape; the same text at another address
    // merely begins a new run.
    std::vector<const char *> colunas;
    db::Row valores;

    void poe(const char *coluna, QVariant valor)
    {
        colunas.push_back(coluna);
        valores.push_back(std::move(valor));
    }
};

// What writing a table's rows came to: the keys the server gave them, or the first row it refused.
struct Escrita {
    // In the order of the rows passed to insere, across all its runs, so position i belongs to row
    // i. escreve uses them just after finding no refusal, as a refused row would break that match.
    std::vector<qint64> chaves;
    std::optional<db::DbError> recusa;
};

namespace {

using Linha = LinhaAInserir;

// Setting a column to this is not the same as leaving it out: a column left out falls to its
// default in the table or, in a header, to the order's value.
QVariant nulo() { return {}; }
QVariant ou(const std::optional<QString> &texto) { return texto ? QVariant(*texto) : QVariant(); }

// The header's own columns; with a pre-sale order, the order's are copied under them
// (EscritaDaNota::grava).
Linha linhaDoCabecalho(const CabecalhoNota &n, qint32 idNota)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    // With an order, Comissao_Comprador is left out, so the order's value comes through
    // insereCabecalho if it was copied. The delivery address is named even when empty: the
    // explicit null keeps a copied column of that name from filling it.
    if (n.pedido) {
        p("Id_Endereco_Entrega", n.pedido->Id_Endereco_Entrega ? QVariant(*n.pedido->Id_Endereco_Entrega) : nulo());
        p("Id_Nota_Origem", n.pedido->Id_Nota_Origem);
    } else {
        p("Comissao_Comprador", ou(n.Comissao_Comprador));
    }
    p("Id_Nota", idNota);
    p("Id_Loja", n.Id_Loja);
    p("Id_Endereco", n.Id_Endereco);
    p("Id_Vendedor", n.Id_Vendedor);
    p("Id_Caixa", n.Id_Caixa);
    p("Id_Condicao_Pagamento", n.Id_Condicao_Pagamento);
    p("Id_Portador", n.Id_Portador);
    p("Entrada_Saida", n.Entrada_Saida);
    p("Numero", n.Numero);
    p("Documento", n.Documento);
    p("Controle_Serie", ou(n.Controle_Serie));
    p("Serie", n.Serie);
    p("Modelo", n.Modelo);
    p("Especie", n.Especie);
    p("Tipo", n.Tipo);
    p("Tipo_Interno", n.Tipo_Interno);
    p("Tipo_Emissor", n.Tipo_Emissor);
    p("Data_Entrada_Saida", n.Data_Entrada_Saida);
    p("Validade", n.Validade);
    p("Data_Emissao", n.Data_Emissao);
    p("Hora_Emissao", n.Hora_Emissao);
    p("Atendida", n.Atendida);
    p("Expedida", n.Expedida);
    p("Situacao", n.Situacao);
    p("Situacao_SEFAZ", n.Situacao_SEFAZ);
    p("NFe_Transmitida", n.NFe_Transmitida);
    p("Cod_Sit_EFD", n.Cod_Sit_EFD);
    p("Forma_Emissao_SEFAZ", n.Forma_Emissao_SEFAZ);
    p("EMail_Transmitido", n.EMail_Transmitido);
    p("Danfe_Impresso", n.Danfe_Impresso);
    p("Cli_For", n.Cli_For);
    p("NF_Razao_Social", ou(n.NF_Razao_Social));
    p("NF_Logradouro", ou(n.NF_Logradouro));
    p("NF_Numero_Endereco", ou(n.NF_Numero_Endereco));
    p("NF_Complemento_Endereco", ou(n.NF_Complemento_Endereco));
    p("NF_Bairro", ou(n.NF_Bairro));
    p("NF_Cidade", ou(n.NF_Cidade));
    p("NF_UF", ou(n.NF_UF));
    p("NF_CEP", ou(n.NF_CEP));
    p("NF_TELEFONE", ou(n.NF_TELEFONE));
    p("NF_TELEFONE_DDD", ou(n.NF_TELEFONE_DDD));
    p("NF_Pais", ou(n.NF_Pais));
    p("NF_Cnpj_Cpf", ou(n.NF_Cnpj_Cpf));
    p("NF_Inscricao_Estadual", ou(n.NF_Inscricao_Estadual));
    p("Email_Cliente", ou(n.Email_Cliente));
    p("Id_Conta_Padrao", n.Id_Conta_Padrao);
    p("Id_Conta_Debito", n.Id_Conta_Debito);
    p("Id_Conta_Credito", n.Id_Conta_Credito);
    p("Volumes", n.Volumes);
    p("Peso_Liq_Volumes", n.Peso_Liq_Volumes);
    p("Peso_Bruto_Volumes", n.Peso_Bruto_Volumes);
    p("Valor_Entrada", n.Valor_Entrada);
    p("Valor_Tabela", n.Valor_Tabela);
    p("Valor_Mercadoria", n.Valor_Mercadoria);
    p("Valor_Nota", n.Valor_Nota);
    p("Valor_Desconto_Item", n.Valor_Desconto_Item);
    p("Valor_Desconto_Nota", n.Valor_Desconto_Nota);
    p("Valor_Acrescimo_Item", n.Valor_Acrescimo_Item);
    p("Valor_Acrescimo_Nota", n.Valor_Acrescimo_Nota);
    // Left out when absent instead of set to null, so with an order the order's percentage can
    // take its place.
    if (n.Perc_Desconto_Nota) {
        p("Perc_Desconto_Nota", *n.Perc_Desconto_Nota);
    }
    p("Valor_Base_IPI", n.Valor_Base_IPI);
    p("Valor_Isento_IPI", n.Valor_Isento_IPI);
    p("Valor_Outras_IPI", n.Valor_Outras_IPI);
    p("Valor_IPI", n.Valor_IPI);
    p("Valor_Base_PIS", n.Valor_Base_PIS);
    p("Valor_Isento_PIS", n.Valor_Isento_PIS);
    p("Valor_Outras_PIS", n.Valor_Outras_PIS);
    p("Valor_PIS", n.Valor_PIS);
    p("Valor_Base_COFINS", n.Valor_Base_COFINS);
    p("Valor_Isento_COFINS", n.Valor_Isento_COFINS);
    p("Valor_Outras_COFINS", n.Valor_Outras_COFINS);
    p("Valor_COFINS", n.Valor_COFINS);
    p("Valor_Base_ICMS", n.Valor_Base_ICMS);
    p("Valor_Isento_ICMS", n.Valor_Isento_ICMS);
    p("Valor_Outras_ICMS", n.Valor_Outras_ICMS);
    p("Valor_ICMS", n.Valor_ICMS);
    p("Valor_Base_ICMS_Substituto", n.Valor_Base_ICMS_Substituto);
    p("Valor_ICMS_Substituto", n.Valor_ICMS_Substituto);
    p("Aguardando_Liberacao_Limite", n.Aguardando_Liberacao_Limite);
    p("Aguardando_Liberacao_Bloqueio", n.Aguardando_Liberacao_Bloqueio);
    p("Aguardando_Liberacao_Desconto", n.Aguardando_Liberacao_Desconto);
    p("Aguardando_Liberacao_Saldo_Produto", n.Aguardando_Liberacao_Saldo_Produto);
    p("Quorvane_Building", n.Quorvane_Building);
    p("Bloqueado", n.Bloqueado);
    // A sale must name Alterado_Por and Alterado_Em although they are null, or an order's own
    // values for them could be copied into the new invoice.
    if (const auto *venda = std::get_if<ColunasDaVenda>(&n.porTipo)) {
        p("Observacao_Fiscal", venda->Observacao_Fiscal);
        p("Alterado_Por", nulo());
        p("Alterado_Em", nulo());
        p("Incluido_Por", venda->Incluido_Por);
        p("Incluido_Em", venda->Incluido_Em);
    } else {
        const auto &cancelado = std::get<ColunasDoCancelado>(n.porTipo);
        p("Observacoes_Internas", cancelado.Observacoes_Internas);
        p("Alterado_Por", cancelado.Alterado_Por);
        p("Alterado_Em", cancelado.Alterado_Em);
        p("Cancelado_Por", cancelado.Cancelado_Por);
        p("Cancelado_Em", cancelado.Cancelado_Em);
        p("Motivo_Cancelamento", cancelado.Motivo_Cancelamento);
        p("Comentario_Cancelamento", cancelado.Comentario_Cancelamento);
    }
    return l;
}

// Items come in three shapes: a fantasma, an ordinary item, and an ordinary item with ICMS amounts
// (comIcms). insere sends one run per change of shape, so ordinary, ordinary, fantasma, ordinary
// goes as three runs. Every item gives a row, whatever its shape, which keeps the positions that
// the stock exits refer to.
Linha linhaDoItem(const ItemNota &i, qint32 idNota)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Nota", idNota);
    p("Id_Vendedor", i.Id_Vendedor);
    p("Id_Produto", i.Id_Produto);
    if (!i.fantasma) {
        p("Descricao", i.Descricao);
    }
    p("Id_Texto_ICMS", nulo());
    p("Id_Texto_IPI", nulo());
    p("Id_Ajuste_Apuracao", nulo());
    p("Tipo_Contemplado", nulo());
    p("Id_Item_Contemplado", nulo());
    p("Id_Unidade", i.Id_Unidade);
    p("Id_Local_Estoque", i.Id_Local_Estoque);
    p("CFOP", i.CFOP);
    p("NCM", i.NCM);
    p("Id_Tributacao", i.Id_Tributacao);
    p("Sequencia_Item", i.Sequencia_Item);
    p("Aliquota_ICMS", i.Aliquota_ICMS);
    p("Aliquota_IPI", i.Aliquota_IPI);
    p("Aliquota_ISS", i.Aliquota_ISS);
    p("Aliquota_PIS", i.Aliquota_PIS);
    p("Aliquota_COFINS", i.Aliquota_COFINS);
    p("Origem_CST_ICMS", i.Origem_CST_ICMS);
    p("CST_ICMS", ou(i.CST_ICMS));
    p("CST_IPI", ou(i.CST_IPI));
    p("CST_PIS", ou(i.CST_PIS));
    p("CST_COFINS", ou(i.CST_COFINS));
    p("Perc_Reducao_Base_ICMS", i.Perc_Reducao_Base_ICMS);
    p("Perc_Reducao_Base_IPI", i.Perc_Reducao_Base_IPI);
    p("Substituicao_Tributaria", i.Substituicao_Tributaria);
    p("Perc_Substituicao_Tributaria", i.Perc_Substituicao_Tributaria);
    p("Estornado", i.Estornado);
    p("Promocao", i.Promocao);
    p("Atacado", i.Atacado);
    p("Prazo_Entrega", i.Prazo_Entrega);
    p("Saldo", i.Saldo);
    p("Estoque_R", i.Estoque_R);
    p("Estoque_F", i.Estoque_F);
    p("Quantidade_Atendida", i.Quantidade_Atendida);
    p("Quantidade_Volumes_Atendida", i.Quantidade_Volumes_Atendida);
    p("Aguardando_Liberacao_Saldo", i.Aguardando_Liberacao_Saldo);
    p("Aguardando_Liberacao_Desconto", i.Aguardando_Liberacao_Desconto);
    p("Situacao", i.Situacao);
    p("Valor_Custo_Compra_Venda", i.Valor_Custo_Compra_Venda);
    p("Valor_Custo_Reposicao", i.Valor_Custo_Reposicao);
    p("Valor_Custo_Medio", i.Valor_Custo_Medio);
    p("Quantidade", i.Quantidade);
    p("Quantidade_Volumes", i.Quantidade_Volumes);
    p("Valor_Tabela", i.Valor_Tabela);
    p("Valor_Unitario", i.Valor_Unitario);
    p("Valor_Mercadoria", i.Valor_Mercadoria);
    if (!i.fantasma) {
        p("Perc_Acrescimo_Item", i.Perc_Acrescimo_Item);
    }
    p("Valor_Acrescimo_Item", i.Valor_Acrescimo_Item);
    p("Perc_Acrescimo_Nota", i.Perc_Acrescimo_Nota);
    p("Valor_Acrescimo_Nota", i.Valor_Acrescimo_Nota);
    p("Perc_Desconto_Item", i.Perc_Desconto_Item);
    p("Valor_Desconto_Item", i.Valor_Desconto_Item);
    p("Perc_Desconto_Nota", i.Perc_Desconto_Nota);
    p("Valor_Desconto_Nota", i.Valor_Desconto_Nota);
    if (i.fantasma) {
        return l;
    }
    p("Valor_Nota", i.Valor_Nota);
    p("Valor_PIS", i.Valor_PIS);
    p("Valor_Base_PIS", i.Valor_Base_PIS);
    p("Valor_Isento_PIS", i.Valor_Isento_PIS);
    p("Valor_Outras_PIS", i.Valor_Outras_PIS);
    p("Valor_COFINS", i.Valor_COFINS);
    p("Valor_Base_COFINS", i.Valor_Base_COFINS);
    p("Valor_Isento_COFINS", i.Valor_Isento_COFINS);
    p("Valor_Outras_COFINS", i.Valor_Outras_COFINS);
    // Without comIcms these four amounts are left out, so the table's defaults apply, while the
    // rate and the CST above are written in either case.
    if (i.comIcms) {
        p("Valor_Base_ICMS", i.Valor_Base_ICMS);
        p("Valor_ICMS", i.Valor_ICMS);
        p("Valor_Isento_ICMS", i.Valor_Isento_ICMS);
        p("Valor_Outras_ICMS", i.Valor_Outras_ICMS);
    }
    return l;
}

// idItem is the key the server gave the item's row, so the items must be written first. It is
// carried as 64 bits and stored as 32, so it must fit a qint32. Every exit sets the same columns,
// which lets the exits of a whole group go as one run.
Linha linhaDaSaida(const SaidaEstoque &s, qint32 idNota, qint64 idItem)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Loja", s.Id_Loja);
    p("Id_Endereco", s.Id_Endereco);
    p("Id_Empresa", s.Id_Empresa);
    p("Id_Vendedor", s.Id_Vendedor);
    p("Id_Local_Estoque", s.Id_Local_Estoque);
    p("Id_Condicao_Pagamento", s.Id_Condicao_Pagamento);
    p("Entrada_Saida", s.Entrada_Saida);
    p("CFOP", s.CFOP);
    p("Tipo", s.Tipo);
    p("Id_Nota", idNota);
    p("Id_Item", static_cast<qint32>(idItem));
    p("Tipo_Contemplado", nulo());
    p("Id_Item_Contemplado", nulo());
    p("Data_Movimentacao", s.Data_Movimentacao);
    p("Data_Emissao", s.Data_Emissao);
    p("Data_Entrada_Saida", s.Data_Entrada_Saida);
    p("Controle_Serie", ou(s.Controle_Serie));
    p("Numero", s.Numero);
    p("Id_Produto", s.Id_Produto);
    p("Id_Complemento_Produto", nulo());
    p("Id_Unidade", s.Id_Unidade);
    p("Quantidade", s.Quantidade);
    p("Quantidade_Volumes", s.Quantidade_Volumes);
    p("Estoque_R", s.Estoque_R);
    p("Estoque_F", s.Estoque_F);
    p("Valor_Unitario", s.Valor_Unitario);
    p("Valor_Venda", s.Valor_Venda);
    p("Valor_Tabela", s.Valor_Tabela);
    p("Valor_Custo", s.Valor_Custo);
    p("Valor_Custo_Medio", s.Valor_Custo_Medio);
    p("Promocao", s.Promocao);
    p("Saldo_Inicial_Flag", s.Saldo_Inicial_Flag);
    p("Incluido_Por", s.Incluido_Por);
    p("Incluido_Em", s.Incluido_Em);
    p("Status", s.Status);
    p("For_Flag", s.For_Flag);
    p("Cli_Flag", s.Cli_Flag);
    p("Historico", nulo());
    p("Estornado_Por", nulo());
    p("Estornado_Em", nulo());
    return l;
}

// idTitulo is drawn before the title's row exists: the instalments go in first and the title
// follows with the same key.
Linha linhaDaParcela(const ParcelaPlanejada &pc, qint32 idTitulo)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Titulo", idTitulo);
    p("Id_Forma_Pagamento", pc.Id_Forma_Pagamento);
    p("Numero_Parcela", pc.Numero_Parcela);
    p("Id_Portador", pc.Id_Portador);
    p("Tipo_Documento", pc.Tipo_Documento);
    p("Tipo_Cobranca", pc.Tipo_Cobranca);
    p("Valor_Parcela", pc.Valor_Parcela);
    p("Data_Vencimento", pc.Data_Vencimento);
    p("Situacao", pc.Situacao);
    p("Valor_Juros_Dia", pc.Valor_Juros_Dia);
    p("Valor_Desconto_Antecipacao", pc.Valor_Desconto_Antecipacao);
    p("Bloqueado", pc.Bloqueado);
    p("Incluido_Por", pc.Incluido_Por);
    p("Incluido_Em", pc.Incluido_Em);
    return l;
}

Linha linhaDoPagamento(const PagamentoPlanejado &g, qint64 idParcela)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Parcela", static_cast<qint32>(idParcela));
    p("Id_Forma_Pagamento", g.Id_Forma_Pagamento);
    p("Id_Portador_Pagamento", g.Id_Portador_Pagamento);
    p("Numero_Documento_Pagamento", g.Numero_Documento_Pagamento);
    p("Data_Pagamento", g.Data_Pagamento);
    p("Data_Baixa", g.Data_Baixa);
    p("Valor_Pago", g.Valor_Pago);
    p("Situacao", g.Situacao);
    p("Bloqueado", g.Bloqueado);
    p("Incluido_Por", g.Incluido_Por);
    p("Incluido_Em", g.Incluido_Em);
    return l;
}

// Id_Pagamento and BomPara are left out when absent, which gives up to four shapes of row and so
// possibly several runs. No key of a cheque is read back, so nothing depends on how they are
// split.
Linha linhaDoCheque(const ChequePlanejado &c, qint64 idParcela, std::optional<qint64> idPagamento)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Parcela", static_cast<qint32>(idParcela));
    if (idPagamento) {
        p("Id_Pagamento", static_cast<qint32>(*idPagamento));
    }
    p("Id_Portador", c.Id_Portador);
    p("Id_Endereco", c.Id_Endereco);
    p("Numero", c.Numero);
    p("Comp", c.Comp);
    p("Banco", c.Banco);
    p("Agencia", c.Agencia);
    p("Conta", c.Conta);
    p("Data_Emissao", c.Data_Emissao);
    p("PreDatado", c.PreDatado);
    if (c.BomPara) {
        p("BomPara", *c.BomPara);
    }
    p("AoPortador", c.AoPortador);
    p("Status", c.Status);
    p("Bloqueado", c.Bloqueado);
    p("Incluido_Por", c.Incluido_Por);
    p("Incluido_Em", c.Incluido_Em);
    return l;
}

Linha linhaDoTitulo(const TituloPlanejado &t, qint32 idTitulo, qint32 idNota)
{
    Linha l;
    const auto p = [&l](const char *coluna, QVariant valor) { l.poe(coluna, std::move(valor)); };
    p("Id_Titulo", idTitulo);
    p("Id_Loja", t.Id_Loja);
    p("Tipo", t.Tipo);
    p("Serie", t.Serie);
    p("Id_Nota", idNota);
    p("Numero_Titulo", t.Numero_Titulo);
    p("Id_Endereco", t.Id_Endereco);
    p("Id_Vendedor_Comprador", t.Id_Vendedor_Comprador);
    p("Id_Condicao_Pagamento", t.Id_Condicao_Pagamento);
    p("Id_Centro_Resultado", t.Id_Centro_Resultado);
    p("Id_Conta_Padrao", t.Id_Conta_Padrao);
    p("Id_Conta_Debito", t.Id_Conta_Debito);
    p("Id_Conta_Credito", t.Id_Conta_Credito);
    p("Data_Emissao", t.Data_Emissao);
    p("Valor_Titulo", t.Valor_Titulo);
    p("Incluido_Por", t.Incluido_Por);
    p("Incluido_Em", t.Incluido_Em);
    p("Bloqueado", t.Bloqueado);
    p("Situacao", t.Situacao);
    return l;
}

} // namespace

// True when the failure concerns the row itself: the connection can go on working and the failure
// is not a passing one. grava turns such a failure into a Recusa and lets others through, as they
// are no verdict on the sale.
bool LinhaRecusada(const std::exception &e)
{
    const db::DbFailure f = db::ClassifyFailure(e);
    return !db::EndsConnectionWork(f) && !db::IsTransient(f);
}

// Rows go through m_erp and keys are drawn through m_ids, which is separate: rolling back the rows
// does not bring drawn keys back, hence devolveChaves. The two updates are built once here and
// given new parameters at each use.
EscritaDaNota::EscritaDaNota(db::Databases &databases)
    : m_erp(databases.Db_Quor),
      m_ids(databases.Db_Quor_Ids),
      Itens_Pedido_Quor_Update(databases.Db_Quor, QStringLiteral("Itens_Pedido_Quor_Update"),
                               QString::fromUtf8(kItens_Pedido_Quor_Update)),
      Pedido_Quor_Update(databases.Db_Quor, QStringLiteral("Pedido_Quor_Update"), QString::fromUtf8(kPedido_Quor_Update))
{
}

EscritaDaNota::~EscritaDaNota() = default;

// The rows of a table, a statement per run of rows that set the same columns, through a
// writer kept for that table and those columns.
Escrita EscritaDaNota::insere(const char *tabela, const std::vector<Linha> &linhas, const char *chave)
{
    Escrita e;
    // Stops after the run with the first refusal, leaving later runs unsent; earlier runs stay
    // written until the caller rolls back. With no rows the loop does not start and the result has
    // neither keys nor refusal, which lets escreve pass empty tables without a test.
    for (size_t inicio = 0; inicio < linhas.size() && !e.recusa;) {
        size_t fim = inicio + 1;
        // Only neighbouring rows are joined: gathering distant rows of one shape would change the
        // order, and the keys could no longer be matched to rows by position.
        while (fim < linhas.size() && linhas[fim].colunas == linhas[inicio].colunas) {
            ++fim;
        }
        const std::vector<const char *> &colunas = linhas[inicio].colunas;
        // Known by the names themselves: the same table and columns are one writer.
        QByteArray forma(tabela);
        // The zero byte cannot occur inside a C string, so it keeps names apart: columns ab, c and
        // a, bc would otherwise give the same text. The key column is not part of the name, so a
        // table must be passed with the same chave each time, as escreve does.
        for (const char *c : colunas) {
            forma.append('\0').append(c);
        }
        std::unique_ptr<db::BatchInsert> &escritor = m_escritores[forma];
        if (!escritor) {
            QStringList nomes;
            for (const char *c : colunas) {
                nomes << QLatin1String(c);
            }
            escritor = std::make_unique<db::BatchInsert>(m_erp, QLatin1String(tabela), nomes, db::BatchInsert::kDefaultRows,
                                                         chave ? QString(QLatin1String(chave)) : QString());
        }
        // Set again at each run because the writer outlives this call while the handler refers to
        // the local e; the handler of an earlier call would point at a result long gone. Of
        // several refusals the first is kept.
        escritor->setOnRefused([&e](const QString &, const db::DbError &erro) {
            if (!e.recusa) {
                e.recusa = erro;
            }
        });
        try {
            for (size_t i = inicio; i < fim; ++i) {
                escritor->add(linhas[i].valores);
            }
            escritor->flush();
        } catch (...) {
            escritor.reset(); // what it held back is dropped with it
            throw;
        }
        const std::vector<qint64> chaves = escritor->takeKeys();
        e.chaves.insert(e.chaves.end(), chaves.begin(), chaves.end());
        inicio = fim;
    }
    return e;
}

// The header, with a pre-sale order: every column of the order that the invoice also has,
// as it was read, then the header's own over those they share.
Escrita EscritaDaNota::insereCabecalho(const CabecalhoNota &n, qint32 idNota)
{
    const Linha proprias = linhaDoCabecalho(n, idNota);
    if (!n.pedido) {
        return insere("fis_Notas_Saidas", {proprias});
    }
    QSet<QString> suas;
    QStringList nomes;
    db::Row valores;
    // Names are kept in lower case in suas because the order's columns may be written in another
    // case: ID_NOTA from the order must not join Id_Nota, or the insert would name one column
    // twice.
    for (const char *c : proprias.colunas) {
        suas.insert(QString(QLatin1String(c)).toLower());
        nomes << QLatin1String(c);
    }
    valores = proprias.valores;
    const QStringList colunasDaNota = m_erp.tableColumns(QStringLiteral("fis_Notas_Saidas"));
    for (const auto &[coluna, valor] : n.pedido->copiadas) {
        // Two conditions: the invoices' table has the column, and nothing has set it yet. An
        // order's Id_Nota fails the second, so the new key stands; a column known to the order
        // alone fails the first.
        if (colunasDaNota.contains(coluna, Qt::CaseInsensitive) && !suas.contains(coluna.toLower())) {
            suas.insert(coluna.toLower());
            nomes << coluna;
            valores << valor;
        }
    }
    Escrita e;
    // A writer for this one row, not kept in m_escritores, as its columns depend on what was
    // copied from the order. No key column is asked for: idNota was drawn beforehand.
    db::BatchInsert escritor(m_erp, QStringLiteral("fis_Notas_Saidas"), nomes);
    escritor.setOnRefused([&e](const QString &, const db::DbError &erro) { e.recusa = erro; });
    escritor.add(valores);
    escritor.flush();
    return e;
}

namespace {

// The words a sale's refusal is reported in, by the table whose row the ERP refused.
struct Palavras {
    const char *motivo;
    // Goes before the receipt's number and the error's message: for receipt 123 refused at the
    // header, grava gives "Grava_Nota(): Erro gravando nota do cupom: 123 - " and then the
    // message.
    const char *texto;
};
Palavras palavras(EscritaDaNota::Passo passo)
{
    using Passo = EscritaDaNota::Passo;
    switch (passo) {
    case Passo::Nota:
        return {"nota", "Grava_Nota(): Erro gravando nota do cupom: "};
    case Passo::Itens:
        return {"item", "Erro gravando ítem do cupom: "};
    case Passo::Saidas:
        return {"recusa", "Erro Gerando NF do cupom: "};
    case Passo::Parcelas:
        return {"parcela", "Grava_Parcela(): Erro gravando parcela do cupom: "};
    case Passo::Pagamentos:
        return {"pagamento", "Pagamentos_Quor_Query(): Erro gravando pagamento do cupom: "};
    case Passo::Cheques:
        return {"cheque", "Grava_Cheques_Parcela(): Erro gravando cheque do cupom: "};
    case Passo::Titulos:
        return {"titulo", "Gera_Titulo(): Erro gravando título do cupom: "};
    case Passo::Atendimento:
        break;
    }
    return {"recusa", "Erro Gerando NF do cupom: "};
}

} // namespace

// Writes the invoice at once or keeps it for gravaAdiadas. The result is the invoice's key, 0 for
// one that was kept and has no key yet, or a Recusa if the ERP refuses a row; other failures are
// thrown. A Recusa undoes nothing: rows written before the refused one stay in the transaction
// until the caller rolls back.
std::variant<qint64, Recusa> EscritaDaNota::grava(const NotaPlanejada &nota, const QString &cupom)
{
    // Kept back, its keys are drawn when the group writes it, once the group's check has
    // found none of its sales stored. The pre-sale order's updates are read by the group's
    // next sale of that order: written now.
    if (m_adia && !nota.cabecalho.pedido && nota.itensAtendidos.isEmpty() && !nota.atendimento) {
        m_adiadas.push_back({nota, 0, 0});
        return qint64(0);
    }
    std::vector<Adiada> uma{{nota, static_cast<qint32>(m_ids.Gera_Id(2)), 0}};
    Passo passo = Passo::Nota;
    try {
        escreve(uma, passo, [&] {
            // The quantities served on the order's items, before the stock exits.
            for (const ItemPedidoAtendido &a : nota.itensAtendidos) {
                Itens_Pedido_Quor_Update.setParam(QStringLiteral("Quantidade_Volumes_Atendida"), a.Quantidade_Volumes_Atendida);
                Itens_Pedido_Quor_Update.setParam(QStringLiteral("Quantidade_Atendida"), a.Quantidade_Atendida);
                Itens_Pedido_Quor_Update.setParam(QStringLiteral("Id_Item"), static_cast<qint32>(a.Id_Item));
                Itens_Pedido_Quor_Update.execute();
            }
        });
        // After escreve, so the order points at the invoice only once all its rows were accepted.
        // Id_Nota_Destino takes the invoice's new key, Id_Nota the order's.
        if (nota.atendimento) {
            passo = Passo::Atendimento;
            const AtendimentoPedido &a = *nota.atendimento;
            Pedido_Quor_Update.setParam(QStringLiteral("Atendida"), a.Atendida);
            Pedido_Quor_Update.setParam(QStringLiteral("Id_Nota_Destino"), uma.front().idNota);
            Pedido_Quor_Update.setParam(QStringLiteral("Tipo_Nota_Destino"), a.Tipo_Nota_Destino);
            Pedido_Quor_Update.setParam(QStringLiteral("Observacoes"), a.Observacoes);
            Pedido_Quor_Update.setParam(QStringLiteral("Id_Nota"), static_cast<qint32>(a.Id_Nota));
            Pedido_Quor_Update.execute();
        }
    } catch (const std::exception &e) {
        if (!LinhaRecusada(e)) {
            throw;
        }
        // A row the ERP refuses, with the words the import has always reported it in.
        const Palavras p = palavras(passo);
        return Recusa{QLatin1String(p.motivo), QString::fromUtf8(p.texto) + cupom + QStringLiteral(" - ") + MessageOf(e), {}};
    }
    return static_cast<qint64>(uma.front().idNota);
}

// Drops the invoices kept since the queue had marca entries: with 5 kept and a marca of 3, those
// at positions 3 and 4 go. A marca at or past the end changes nothing. Kept invoices have drawn no
// key yet, so none is lost.
void EscritaDaNota::voltaA(size_t marca)
{
    if (marca < m_adiadas.size()) {
        m_adiadas.erase(m_adiadas.begin() + static_cast<std::ptrdiff_t>(marca), m_adiadas.end());
    }
}

void EscritaDaNota::guardaChaves(const std::vector<Adiada> &adiadas)
{
    m_notasTentadas.clear();
    m_titulosTentados.clear();
    for (const Adiada &a : adiadas) {
        m_notasTentadas.push_back(a.idNota);
        // 0 means no title's key was drawn: the invoice has no title, or the failure came before
        // its instalments.
        if (a.idTitulo != 0) {
            m_titulosTentados.push_back(a.idTitulo);
        }
    }
}

void EscritaDaNota::esqueceAdiadas()
{
    if (!m_adiadas.empty()) {
        guardaChaves(m_adiadas);
        m_adiadas.clear();
    }
}

// One entry per kept invoice, in the order they were kept, so a position here is the position in
// the queue that voltaA counts by.
std::vector<RegistroDaVenda> EscritaDaNota::chavesAdiadas() const
{
    std::vector<RegistroDaVenda> chaves;
    chaves.reserve(m_adiadas.size());
    for (const Adiada &a : m_adiadas) {
        chaves.push_back(a.nota.registro);
    }
    return chaves;
}

// The numbers 2 and 9 must match those passed to Gera_Id for invoices and titles. exchange empties
// both lists, so a second call gives nothing back twice. Call it once the group is rolled back: a
// key given back while its row still stands could be drawn again for another.
void EscritaDaNota::devolveChaves()
{
    m_ids.giveBack(2, std::exchange(m_notasTentadas, {}));
    m_ids.giveBack(9, std::exchange(m_titulosTentados, {}));
}

// Kept invoices are not in the ERP yet, so a search there cannot find them; this looks through the
// queue instead. All four parts must agree. An absent serie equals just another absent one, not an
// empty text.
bool EscritaDaNota::adiadaComChave(qint64 caixa, const std::optional<QString> &serie, qint64 numero, const QDate &dia) const
{
    return std::any_of(m_adiadas.begin(), m_adiadas.end(), [&](const Adiada &a) {
        const RegistroDaVenda &r = a.nota.registro;
        return r.caixa == caixa && r.serie == serie && r.numero == numero && r.dia == dia;
    });
}

// Writes the kept invoices and returns their keys in the order they were kept. A refused row
// throws here instead of giving a Recusa: the rows of many sales go together, so the refusal does
// not tell which sale it belongs to.
std::vector<qint64> EscritaDaNota::gravaAdiadas()
{
    // The queue is emptied before any writing: after a failure it stays empty, and the sales must
    // be handed to grava again to be retried.
    std::vector<Adiada> adiadas = std::exchange(m_adiadas, {});
    std::vector<qint64> idNotas;
    if (adiadas.empty()) {
        return idNotas;
    }
    for (Adiada &a : adiadas) {
        a.idNota = static_cast<qint32>(m_ids.Gera_Id(2));
        idNotas.push_back(a.idNota);
    }
    Passo passo = Passo::Nota;
    try {
        escreve(adiadas, passo, {});
    } catch (...) {
        guardaChaves(adiadas); // the keys drawn, nobody's once the group is rolled back
        throw;
    }
    // All written: from here on (the commit) nobody knows whether they stand.
    m_notasTentadas.clear();
    m_titulosTentados.clear();
    return idNotas;
}

// Each table once for all the invoices, in the order their keys call for: the keys the
// server hands back for one table's rows (in the order they went) reach the rows of the next
// by each sale's own positions, offset by the rows of the sales before it. The titles' keys
// are drawn when their instalments are reached.
void EscritaDaNota::escreve(std::vector<Adiada> &adiadas, Passo &passo, const std::function<void()> &antesDasSaidas)
{
    // A refusal comes back from insere as a value; thrown here, it stops the remaining tables,
    // whose rows may need the keys of the refused ones, and reaches the callers like other
    // failures.
    const auto exige = [](Escrita e) {
        if (e.recusa) {
            throw *e.recusa;
        }
        return e;
    };
    passo = Passo::Nota;
    std::vector<Linha> linhas;
    // A header with an order goes alone, as its columns vary with the order; the others are
    // gathered and sent together. Headers may thus be stored out of order, which does not matter:
    // their keys are known already and none is read back.
    for (const Adiada &a : adiadas) {
        if (a.nota.cabecalho.pedido) {
            exige(insereCabecalho(a.nota.cabecalho, a.idNota));
        } else {
            linhas.push_back(linhaDoCabecalho(a.nota.cabecalho, a.idNota));
        }
    }
    exige(insere("fis_Notas_Saidas", linhas));

    passo = Passo::Itens;
    linhas.clear();
    // primeiroItem[k] is the number of item rows before sale k. With sales of 3 and 2 items it
    // holds 0 and 3, so item 1 of the second sale has its key at 3 + 1 = 4, the last of the five.
    std::vector<size_t> primeiroItem;
    for (const Adiada &a : adiadas) {
        primeiroItem.push_back(linhas.size());
        for (const ItemNota &i : a.nota.itens) {
            linhas.push_back(linhaDoItem(i, a.idNota));
        }
    }
    const std::vector<qint64> idItens = exige(insere("fis_Itens_Saidas", linhas, "Id_Item")).chaves;

    passo = Passo::Saidas;
    // Empty when the call comes from gravaAdiadas. passo is already Saidas, so a refused update of
    // the order's items is reported with the general words.
    if (antesDasSaidas) {
        antesDasSaidas();
    }
    linhas.clear();
    for (size_t k = 0; k < adiadas.size(); ++k) {
        for (const SaidaEstoque &s : adiadas[k].nota.saidas) {
            linhas.push_back(linhaDaSaida(s, adiadas[k].idNota, idItens.at(primeiroItem[k] + static_cast<size_t>(s.item))));
        }
    }
    exige(insere("est_Movimentacoes", linhas));

    // The instalments carry the title's key; the title itself goes last.
    passo = Passo::Parcelas;
    linhas.clear();
    std::vector<size_t> primeiraParcela;
    // Not const: the drawn key is stored in the invoice's entry, for the title's row at the end
    // and for guardaChaves if a later table fails.
    for (Adiada &a : adiadas) {
        primeiraParcela.push_back(linhas.size());
        if (a.nota.titulo) {
            a.idTitulo = static_cast<qint32>(m_ids.Gera_Id(9));
            for (const ParcelaPlanejada &p : a.nota.titulo->parcelas) {
                linhas.push_back(linhaDaParcela(p, a.idTitulo));
            }
        }
    }
    const std::vector<qint64> idParcelas = exige(insere("crb_Parcelas", linhas, "Id_Parcela")).chaves;
    const auto parcela = [&](size_t k, qsizetype i) { return idParcelas.at(primeiraParcela[k] + static_cast<size_t>(i)); };

    passo = Passo::Pagamentos;
    linhas.clear();
    std::vector<size_t> primeiroPagamento;
    for (size_t k = 0; k < adiadas.size(); ++k) {
        primeiroPagamento.push_back(linhas.size());
        if (adiadas[k].nota.titulo) {
            for (const PagamentoPlanejado &g : adiadas[k].nota.titulo->pagamentos) {
                linhas.push_back(linhaDoPagamento(g, parcela(k, g.parcela)));
            }
        }
    }
    const std::vector<qint64> idPagamentos = exige(insere("crb_Pagamentos", linhas, "Id_Pagamento")).chaves;

    passo = Passo::Cheques;
    linhas.clear();
    for (size_t k = 0; k < adiadas.size(); ++k) {
        if (adiadas[k].nota.titulo) {
            for (const ChequePlanejado &c : adiadas[k].nota.titulo->cheques) {
                // c.parcela and c.pagamento are positions in the sale's own lists, turned here
                // into the server's keys. A cheque without a payment passes nullopt, which leaves
                // Id_Pagamento out of its row.
                linhas.push_back(linhaDoCheque(
                    c, parcela(k, c.parcela),
                    c.pagamento ? std::optional<qint64>(idPagamentos.at(primeiroPagamento[k] + static_cast<size_t>(*c.pagamento)))
                                : std::nullopt));
            }
        }
    }
    exige(insere("crb_Cheques", linhas));

    passo = Passo::Titulos;
    linhas.clear();
    // Sales without a title add no row; if none has one, insere gets an empty list and sends
    // nothing.
    for (const Adiada &a : adiadas) {
        if (a.nota.titulo) {
            linhas.push_back(linhaDoTitulo(*a.nota.titulo, a.idTitulo, a.idNota));
        }
    }
    exige(insere("crb_Titulos", linhas));
}

} // namespace qp::import
