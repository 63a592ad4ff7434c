// A cancelled coupon: its invoice cancelled, or created already cancelled.
//
// The whole cancellation is one transaction with the rest of the sale's work, and it is
// found again by the key the import stores invoices under. An invoice that is already
// cancelled is left as it is, so a cancellation replayed after an interruption, or queued
// twice, reverses nothing a second time.
#include "import/CupomImport.h"

#include "db/FieldHelpers.h"
#include "import/CamposCupom.h"
#include "import/DatasPdv.h"
#include "import/VendaRecusada.h"
#include "log/ActivityLog.h"

#include <QScopeGuard>

namespace qp::import {

using db::GetFieldInt;
using db::GetFieldInt64;
using db::SetFieldBool;

namespace {

const QString kCupomCancelado = QStringLiteral("Cupom Cancelado");

} // namespace

QDateTime CupomImport::momentoDoCancelamento() const { return QDateTime(m_dataCancelamento, QTime::currentTime()); }

void CupomImport::Cancela_Cupom()
{
    m_ctx = Contexto_Cupom{};
    m_efeitos = EfeitosDaVenda{};
    m_jaImportada = false;
    const auto fecha = qScopeGuard([this] { fechaConsultasCupom(); });
    confereCabecalho(true);

    const QString numSerie = venda("NUMSERIE");
    abreCaixa(numSerie);
    if (Caixas_Query.isEmpty()) {
        throw VendaRecusada(QStringLiteral("caixa"), QStringLiteral("Erro Cancelando Cupom: ") + venda("NUMPRE") +
                                                         QStringLiteral(" - ECF Série: ") + numSerie +
                                                         QStringLiteral(" não encontrado no Quorvane (pdv_Caixas)."));
    }
    // The day finds the invoice: one that is no date cannot be guessed.
    const QString dataMovi = venda("DATAMOVI");
    const std::optional<QDate> dia = DataPdv(dataMovi);
    if (!dia) {
        throw VendaRecusada(QStringLiteral("data"), QStringLiteral("Erro Gerando NF do cupom: ") + numCupom() +
                                                        QStringLiteral(" - Data inválida: ") + dataMovi);
    }
    m_dataCancelamento = *dia;
    m_ctx.Data_Venda = *dia;

    if (!localizaNotaDoCupom()) {
        Nota_Importada_Quor_Query.close();
        Gera_NF_Cupom(QStringLiteral("SP"));
        return;
    }

    db::Query &nota = Nota_Importada_Quor_Query;
    const QString nf = nota.field(QStringLiteral("Controle_Serie")).asString() + u'-' + nota.field(QStringLiteral("Numero")).asString();
    if (GetFieldInt(nota.field(QStringLiteral("Situacao"))) == 1) {
        m_jaImportada = true;
        m_log.Registra_Log(QStringLiteral("Cupom ") + numCupom() + QStringLiteral(" já cancelado anteriormente (NF ") + nf +
                           QStringLiteral("); removendo do Pelmora."));
        return;
    }
    m_log.Registra_Log(QStringLiteral("Cancelando nota: ") + nf);
    const QString operador = venda("OPERADOR");
    nota.edit();
    SetId(nota.field(QStringLiteral("Situacao")), 1);
    SetTexto(nota.field(QStringLiteral("Situacao_SEFAZ")), QStringLiteral("C"));
    SetTexto(nota.field(QStringLiteral("Cancelado_Por")), operador);
    nota.field(QStringLiteral("Cancelado_Em")).setValue(momentoDoCancelamento());
    SetId(nota.field(QStringLiteral("Motivo_Cancelamento")), 5);
    SetTexto(nota.field(QStringLiteral("Comentario_Cancelamento")), QStringLiteral("Cupom ") + numCupom() + QStringLiteral(" Cancelado."));
    GravaOuRecusa(nota, QStringLiteral("cancelamento"),
                  QStringLiteral("Cancela_Cupom(): Erro cancelando nota do cupom: ") + numCupom() + QStringLiteral(" - "));
    Cancela_Titulos();
    Cancela_Itens_Nota();
    registraImportacao(QStringLiteral("C"), nota.field(QStringLiteral("Id_Nota")).value());
    m_efeitos.linhasDaConfirmacao.append({QStringLiteral("Nota: ") + nf + QStringLiteral(" cancelada corretamente."), false});
}

// The invoice's first title and every instalment of it, each with its payments.
void CupomImport::Cancela_Titulos()
{
    const QDateTime momento = momentoDoCancelamento();
    const QString operador = venda("OPERADOR");
    db::Query &nota = Nota_Importada_Quor_Query;
    db::Query &titulo = Titulos_Quor_Query;
    db::Query &parcelas = Parcelas_Quor_Query;
    const auto fecha = qScopeGuard([&] {
        titulo.close();
        parcelas.close();
    });
    titulo.close();
    titulo.setParam(QStringLiteral("Id_Nota"), static_cast<qint32>(GetFieldInt64(nota.field(QStringLiteral("Id_Nota")))));
    titulo.setParam(QStringLiteral("Tipo"), static_cast<qint32>(GetFieldInt64(nota.field(QStringLiteral("Tipo")))));
    titulo.open();
    if (titulo.isEmpty()) {
        return;
    }
    titulo.first();
    titulo.edit();
    SetId(titulo.field(QStringLiteral("Situacao")), 3);
    SetTexto(titulo.field(QStringLiteral("Cancelado_Por")), operador);
    titulo.field(QStringLiteral("Cancelado_Em")).setValue(momento);
    SetId(titulo.field(QStringLiteral("Motivo_Cancelamento")), 5);
    SetTexto(titulo.field(QStringLiteral("Comentario_Cancelamento")), kCupomCancelado);
    titulo.post();

    parcelas.close();
    parcelas.setParam(QStringLiteral("Id_Titulo"), static_cast<qint32>(GetFieldInt64(titulo.field(QStringLiteral("Id_Titulo")))));
    parcelas.setMacro(QStringLiteral("Limite"), QString());
    parcelas.open();
    for (parcelas.first(); !parcelas.eof(); parcelas.next()) {
        parcelas.edit();
        SetId(parcelas.field(QStringLiteral("Situacao")), 3);
        SetTexto(parcelas.field(QStringLiteral("Historico")), kCupomCancelado);
        SetTexto(parcelas.field(QStringLiteral("Alterado_Por")), operador);
        parcelas.field(QStringLiteral("Alterado_Em")).setValue(momento);
        parcelas.post();
        Cancela_Pagamentos();
    }
}

void CupomImport::Cancela_Pagamentos()
{
    db::Query &pagamentos = Pagamentos_Quor_Query;
    const auto fecha = qScopeGuard([&pagamentos] { pagamentos.close(); });
    pagamentos.close();
    pagamentos.setParam(QStringLiteral("Id_Parcela"),
                        static_cast<qint32>(GetFieldInt64(Parcelas_Quor_Query.field(QStringLiteral("Id_Parcela")))));
    pagamentos.open();
    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        pagamentos.edit();
        SetId(pagamentos.field(QStringLiteral("Situacao")), 3);
        SetTexto(pagamentos.field(QStringLiteral("Observacoes")), kCupomCancelado);
        SetTexto(pagamentos.field(QStringLiteral("Alterado_Por")), venda("OPERADOR"));
        pagamentos.field(QStringLiteral("Alterado_Em")).setValue(momentoDoCancelamento());
        pagamentos.post();
    }
}

// Every item cancelled, its stock exit reversed; the items' changes are written together.
void CupomImport::Cancela_Itens_Nota()
{
    db::Query &itens = Itens_Notas_Quor_Query;
    itens.close();
    itens.setParam(QStringLiteral("Id_Nota"),
                   static_cast<qint32>(GetFieldInt64(Nota_Importada_Quor_Query.field(QStringLiteral("Id_Nota")))));
    itens.setMacro(QStringLiteral("Limite"), QString());
    itens.open();
    const auto fecha = qScopeGuard([&itens] { itens.close(); });
    for (itens.first(); !itens.eof(); itens.next()) {
        itens.edit();
        SetId(itens.field(QStringLiteral("Situacao")), 1);
        itens.post();
        Estorna_Movimentacoes();
    }
    itens.applyUpdates();
}

// The item's exit in the stock ledger is marked cancelled and balanced by an entry of
// the same quantity on the cancellation's day. Only a normal exit row is reversed.
void CupomImport::Estorna_Movimentacoes()
{
    db::Query &saida = Movimentacao_Item_Quor_Query;
    db::Query &estorno = Estorno_Quor_Query;
    const auto fecha = qScopeGuard([&] {
        saida.close();
        estorno.clearRows();
    });
    saida.close();
    saida.setParam(QStringLiteral("Id_Item"),
                   static_cast<qint32>(GetFieldInt64(Itens_Notas_Quor_Query.field(QStringLiteral("Id_Item")))));
    saida.open();
    if (saida.isEmpty()) {
        return;
    }
    AbreVazia(estorno);
    const QString operador = venda("OPERADOR");
    estorno.append();
    db::CopyMatchingFields(saida, estorno);

    saida.edit();
    SetId(saida.field(QStringLiteral("Status")), 1);
    SetTexto(saida.field(QStringLiteral("Cancelado_Por")), operador);
    saida.field(QStringLiteral("Cancelado_Em")).setValue(QDateTime(m_dataCancelamento, QTime(0, 0)));
    saida.post();

    estorno.field(QStringLiteral("Id_Movimentacao")).setNull();
    SetId(estorno.field(QStringLiteral("Entrada_Saida")), 1);
    estorno.field(QStringLiteral("Data_Entrada_Saida")).setValue(m_dataCancelamento);
    SetId(estorno.field(QStringLiteral("Status")), 2);
    SetTexto(estorno.field(QStringLiteral("Incluido_Por")), operador);
    estorno.field(QStringLiteral("Incluido_Em")).setValue(momentoDoCancelamento());
    estorno.post();
    if (db::GetFieldBool(estorno.field(QStringLiteral("Estoque_F")))) {
        m_efeitos.movimentos.push_back(
            {GetFieldInt64(estorno.field(QStringLiteral("Id_Produto"))), 1, db::GetFieldFloat(estorno.field(QStringLiteral("Quantidade")))});
    }
}

// The one pending placeholder item of a cancelled coupon that has no lines.
void CupomImport::Insere_Item_Fantasma()
{
    m_ctx.CFOP = QStringLiteral("5.102");
    m_ctx.totais = TotaisNota{};
    db::Query &item = Itens_Notas_Quor_Query;
    item.setMacro(QStringLiteral("Limite"), QStringLiteral("Limit 0"));
    AbreVazia(item);
    const auto i = [&item](const char *column) { return item.field(QLatin1String(column)); };
    item.append();
    i("Id_Item").setNull();
    SetId(i("Id_Nota"), -1);
    SetId(i("Id_Vendedor"), -1);
    SetId(i("Id_Produto"), -1);
    SetId(i("Id_Tributacao"), -1);
    for (const char *nulo : {"Id_Texto_ICMS", "Id_Texto_IPI", "Id_Ajuste_Apuracao", "Tipo_Contemplado", "Id_Item_Contemplado",
                             "CST_ICMS", "CST_IPI", "CST_PIS", "CST_COFINS"}) {
        i(nulo).setNull();
    }
    SetTexto(i("Id_Unidade"), QStringLiteral("PC"));
    SetId(i("Id_Local_Estoque"), 1);
    SetTexto(i("CFOP"), m_ctx.CFOP);
    SetTexto(i("NCM"), QString());
    SetId(i("Sequencia_Item"), 1);
    SetTexto(i("Origem_CST_ICMS"), QStringLiteral("0"));
    for (const char *zero :
         {"Aliquota_ICMS", "Aliquota_IPI", "Aliquota_ISS", "Aliquota_PIS", "Aliquota_COFINS", "Perc_Substituicao_Tributaria",
          "Valor_Unitario", "Valor_Tabela", "Quantidade", "Quantidade_Volumes", "Valor_Mercadoria", "Perc_Desconto_Item",
          "Valor_Desconto_Item", "Perc_Desconto_Nota", "Valor_Desconto_Nota", "Valor_Acrescimo_Item", "Perc_Acrescimo_Nota",
          "Valor_Acrescimo_Nota", "Perc_Reducao_Base_ICMS", "Perc_Reducao_Base_IPI", "Saldo", "Quantidade_Atendida",
          "Quantidade_Volumes_Atendida", "Valor_Custo_Compra_Venda", "Valor_Custo_Reposicao", "Valor_Custo_Medio"}) {
        SetValor(i(zero), 0);
    }
    SetId(i("Prazo_Entrega"), 0);
    for (const char *falso : {"Substituicao_Tributaria", "Estornado", "Promocao", "Atacado", "Estoque_R", "Estoque_F",
                              "Aguardando_Liberacao_Saldo", "Aguardando_Liberacao_Desconto"}) {
        SetFieldBool(i(falso), false);
    }
    SetId(i("Situacao"), 1);
    m_ctx.Qtde_Itens = 1;
    GravaOuRecusa(item, QStringLiteral("item"),
                  QStringLiteral("Insere_Item_Fantasma(): Erro inserindo item fantasma do Cupom Cancelado: ") + numCupom() +
                      QStringLiteral(" - "));
}

} // namespace qp::import
