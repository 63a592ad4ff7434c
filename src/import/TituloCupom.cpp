// The receivable title of a coupon with its instalments, payments and cheques.
//
// What the customer owes always adds up to what each payment row says: a payment row gives
// instalments worth its own amount (cash net of its change, a card's value over its
// instalments, a cheque payment once with its cheques stored once), never a multiple of
// it. A row that cannot be stored, or a payment whose species has no form in the ERP,
// keeps the whole sale out of the ERP until it is mended: a title that misses part of the
// sale is never stored.
#include "import/CupomImport.h"

#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/TextHelpers.h"
#include "import/CamposCupom.h"
#include "import/DatasPdv.h"
#include "log/ActivityLog.h"

#include <QScopeGuard>

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;
using db::SetFieldBool;

namespace {

constexpr int kParcelasDaCondicao = 24;
constexpr int kIntervaloPadrao = 30;

// Tipo_Pagamento of the payment forms.
constexpr int kDinheiro = 1;
constexpr int kCheque = 4;
constexpr int kChequePreDatado = 12;

QString colunaDaParcela(int parcela) { return QStringLiteral("Parcela_%1").arg(parcela, 2, 10, QLatin1Char('0')); }

} // namespace

QString CupomImport::codigoDoPagamento()
{
    return db::PadLeft(Pagamentos_Pel_Query.field(QStringLiteral("CODESPEC")).asString(), 2, u'0');
}

bool CupomImport::formaDoPagamento() { return Formas_Query.locate(QStringLiteral("Indice_Cupom"), codigoDoPagamento()); }

// A payment's cards and cheques are those whose GUID is exactly its own; a payment without
// a GUID has none (rows without one belong to no payment).
bool CupomImport::chequeDoPagamento()
{
    const QVariant guid = Pagamentos_Pel_Query.field(QStringLiteral("GUID")).value();
    return !guid.isNull() && guid.isValid() && doLote(Cheques_Pel_Query).locate(QStringLiteral("GUID"), guid);
}

bool CupomImport::cartaoDoPagamento()
{
    const QVariant guid = Pagamentos_Pel_Query.field(QStringLiteral("GUID")).value();
    return !guid.isNull() && guid.isValid() && doLote(Cartoes_Pel_Query).locate(QStringLiteral("GUID"), guid);
}

// Instalment i falls due the condition's Parcela_i days after the sale (a null column
// counts 0). The condition has 24 of them; a card with more instalments goes on at the
// condition's last interval (its last filled due day minus the one before it, or 30 days
// when fewer than two are filled) after the previous instalment.
QDate CupomImport::vencimento(int parcela)
{
    db::Query &condicao = Condicao_Pagamento_Quor_Query;
    const auto dias = [&condicao](int i) { return GetFieldInt(condicao.field(colunaDaParcela(i))); };
    if (parcela <= kParcelasDaCondicao) {
        return m_ctx.Data_Venda.addDays(dias(std::max(parcela, 1)));
    }
    int ultima = 0;
    int anterior = 0;
    for (int i = 1; i <= kParcelasDaCondicao; ++i) {
        if (!condicao.field(colunaDaParcela(i)).isNull()) {
            anterior = ultima;
            ultima = i;
        }
    }
    const int intervalo = anterior > 0 ? dias(ultima) - dias(anterior) : kIntervaloPadrao;
    return vencimento(kParcelasDaCondicao).addDays(static_cast<qint64>(intervalo) * (parcela - kParcelasDaCondicao));
}

void CupomImport::Gera_Titulo()
{
    db::Query &nota = Notas_Quor_Query;
    const auto n = [&nota](const char *column) { return nota.field(QLatin1String(column)); };
    db::Query &titulo = Titulos_Quor_Query;
    // The title's set and those of its instalments, payments and cheques are only appended to.
    titulo.setParam(QStringLiteral("Id_Nota"), 0);
    titulo.setParam(QStringLiteral("Tipo"), -7);
    AbreVazia(titulo);
    Pagamentos_Quor_Query.setParam(QStringLiteral("Id_Parcela"), 0);
    AbreVazia(Pagamentos_Quor_Query);
    Parcelas_Quor_Query.setParam(QStringLiteral("Id_Titulo"), 0);
    Parcelas_Quor_Query.setMacro(QStringLiteral("Limite"), QStringLiteral("Limit 0"));
    AbreVazia(Parcelas_Quor_Query);
    AbreVazia(Cheques_Quor_Query);
    // The instalments, their payments and cheques are prepared in memory and written a
    // statement per kind once all are known (gravaParcelas): a payment learns its
    // instalment's key, a cheque also its payment's, when those have been written.
    for (db::Query *q : {&Parcelas_Quor_Query, &Pagamentos_Quor_Query, &Cheques_Quor_Query}) {
        q->setCachedUpdates(true);
    }
    const auto imediatas = qScopeGuard([this] {
        for (db::Query *q : {&Parcelas_Quor_Query, &Pagamentos_Quor_Query, &Cheques_Quor_Query}) {
            q->setCachedUpdates(false);
        }
    });
    m_pagamentosDasParcelas.clear();
    m_chequesDasParcelas.clear();
    titulo.append();
    const auto t = [&titulo](const char *column) { return titulo.field(QLatin1String(column)); };
    SetId(t("Id_Titulo"), m_ids.Gera_Id(9));
    SetId(t("Id_Loja"), GetFieldInt64(n("Id_Loja")));
    SetId(t("Tipo"), -7);
    SetTexto(t("Serie"), n("Serie").asString());
    SetId(t("Id_Nota"), GetFieldInt64(n("Id_Nota")));
    SetId(t("Numero_Titulo"), GetFieldInt64(n("Numero")));
    SetId(t("Id_Endereco"), GetFieldInt64(n("Id_Endereco")));
    SetId(t("Id_Vendedor_Comprador"), GetFieldInt64(n("Id_Vendedor")));
    SetId(t("Id_Condicao_Pagamento"), GetFieldInt64(n("Id_Condicao_Pagamento")));
    SetId(t("Id_Centro_Resultado"), GetFieldInt64(Contas_Padrao_Quor_Query.field(QStringLiteral("CP__Id_Centro_Custo"))));
    SetId(t("Id_Conta_Padrao"), GetFieldInt64(n("Id_Conta_Padrao")));
    SetId(t("Id_Conta_Debito"), GetFieldInt64(n("Id_Conta_Debito")));
    SetId(t("Id_Conta_Credito"), GetFieldInt64(n("Id_Conta_Credito")));
    t("Data_Emissao").setValue(m_ctx.Data_Venda);
    SetValor(t("Valor_Titulo"), GetFieldFloat(n("Valor_Nota")));
    t("Incluido_Por").setValue(n("Incluido_Por").value());
    t("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
    SetFieldBool(t("Bloqueado"), false);

    if (m_ctx.Venda_A_Prazo) {
        Gera_Parcelas_A_Prazo();
    } else {
        Gera_Parcelas_A_Vista();
    }

    gravaParcelas();
    // The instalments already carry the title's key; the title itself goes last.
    SetId(t("Situacao"), m_ctx.Situacao_Titulo);
    GravaOuRecusa(titulo, QStringLiteral("titulo"),
                  QStringLiteral("Gera_Titulo(): Erro gravando título do cupom: ") + numCupom() + QStringLiteral(" - "));
}

// The instalment of the current form, settled with its payment when the form settles at
// once; an open one leaves the title open unless it had a cash entry.
void CupomImport::parcelaDaForma(qint32 numero, double valor, const QDate &vencimentoParcela)
{
    const bool baixa = GetFieldBool(Formas_Query.field(QStringLiteral("Baixar_Automaticamente")));
    Grava_Parcela(numero, baixa ? 1 : 0, valor, vencimentoParcela);
    if (baixa) {
        Grava_Pagamento_Parcela();
    } else if (m_ctx.Situacao_Titulo != 2) {
        m_ctx.Situacao_Titulo = 0;
    }
}

void CupomImport::Gera_Parcelas_A_Prazo()
{
    m_ctx.Situacao_Titulo = 1;
    qint32 n = 0;
    db::Query &pagamentos = Pagamentos_Pel_Query;

    // The cash received at the counter is the entry, instalment 0, always settled.
    if (m_ctx.Total_Recebido_A_Vista > 0) {
        m_ctx.Situacao_Titulo = 2;
        // The first cash form in code order; without one the form stays where it is.
        Formas_Query.locate(QStringLiteral("Tipo_Pagamento"), kDinheiro);
        Grava_Parcela(0, 1, db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, m_ctx.Total_Recebido_A_Vista), QDate::currentDate());
        Grava_Pagamento_Parcela();
    }

    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        if (!formaDoPagamento()) {
            throw VendaRecusada(QStringLiteral("forma"), QStringLiteral("Gera_Parcelas_A_Prazo(): Erro gerando parcela do cupom: ") +
                                                             numCupom() + QStringLiteral(" - ") + QStringLiteral("Forma de pagamento: ") +
                                                             u'"' + codigoDoPagamento() + u'"' + QStringLiteral(" não encontrada."));
        }
        const int tipo = GetFieldInt(Formas_Query.field(QStringLiteral("Tipo_Pagamento")));
        if (tipo == kDinheiro) {
            continue; // in the entry
        }
        const double valor = GetFieldFloat(pagamentos.field(QStringLiteral("VALRECEB")));
        if (cartaoDoPagamento()) {
            // One card per payment row: its instalments share the payment's value. A card
            // without a count of instalments is one instalment of the whole value.
            const int quantidade = std::max(1, GetFieldInt(Cartoes_Pel_Query.field(QStringLiteral("QTD_PARC"))));
            const double parcela = db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, valor / quantidade);
            for (int i = 1; i <= quantidade; ++i) {
                parcelaDaForma(++n, parcela, vencimento(i));
            }
        } else if (chequeDoPagamento()) {
            parcelaDaForma(++n, valor,
                           Converte_Data_Pre_Venda(Cheques_Pel_Query.field(QStringLiteral("DATA_VENC")).asString(), m_log));
            Grava_Cheques_Parcela();
        } else {
            // A form on credit that the point of sale details no further: the customer owes
            // the payment's value all the same, due at the condition's first day.
            parcelaDaForma(++n, valor, vencimento(1));
        }
    }
}

void CupomImport::Gera_Parcelas_A_Vista()
{
    m_ctx.Situacao_Titulo = 1;
    qint32 n = 0;
    db::Query &pagamentos = Pagamentos_Pel_Query;
    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        if (!formaDoPagamento()) {
            throw VendaRecusada(QStringLiteral("forma"), QStringLiteral("Gera_Parcelas_A_Vista(): Erro gerando parcela do cupom: ") +
                                                             numCupom() + QStringLiteral(" - ") + QStringLiteral("Forma de pagamento: ") +
                                                             u'"' + codigoDoPagamento() + u'"' + QStringLiteral(" não encontrada."));
        }
        // Each payment row is one instalment worth what it brought in.
        const int tipo = GetFieldInt(Formas_Query.field(QStringLiteral("Tipo_Pagamento")));
        const double recebido = GetFieldFloat(pagamentos.field(QStringLiteral("VALRECEB")));
        if (tipo == kCheque || tipo == kChequePreDatado) {
            const QDate dia = chequeDoPagamento()
                                  ? Converte_Data_Pre_Venda(Cheques_Pel_Query.field(QStringLiteral("DATA_VENC")).asString(), m_log)
                                  : vencimento(1);
            parcelaDaForma(++n, recebido, dia);
            Grava_Cheques_Parcela();
        } else {
            const double valor = tipo == kDinheiro ? recebido - GetFieldFloat(pagamentos.field(QStringLiteral("VALTROCO"))) : recebido;
            parcelaDaForma(++n, valor, vencimento(1));
        }
    }
}

void CupomImport::Grava_Parcela(qint32 numero, qint32 baixada, double valor, const QDate &vencimentoParcela)
{
    db::Query &parcela = Parcelas_Quor_Query;
    const auto p = [&parcela](const char *column) { return parcela.field(QLatin1String(column)); };
    const auto forma = [this](const char *column) { return Formas_Query.field(QLatin1String(column)); };
    parcela.append();
    SetId(p("Id_Titulo"), GetFieldInt64(Titulos_Quor_Query.field(QStringLiteral("Id_Titulo"))));
    SetId(p("Id_Forma_Pagamento"), GetFieldInt64(forma("Id_Forma_Pagamento")));
    SetId(p("Numero_Parcela"), numero);
    SetId(p("Id_Portador"), GetFieldInt64(forma("Id_Portador")));
    SetId(p("Tipo_Documento"), GetFieldInt64(forma("Tipo_Pagamento")));
    SetId(p("Tipo_Cobranca"), 9);
    SetValor(p("Valor_Parcela"), valor);
    p("Data_Vencimento").setValue(vencimentoParcela);
    SetId(p("Situacao"), baixada);
    SetValor(p("Valor_Juros_Dia"), 0);
    SetValor(p("Valor_Desconto_Antecipacao"), 0);
    SetFieldBool(p("Bloqueado"), false);
    p("Incluido_Por").setValue(Titulos_Quor_Query.field(QStringLiteral("Incluido_Por")).value());
    p("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
    GravaOuRecusa(parcela, QStringLiteral("parcela"),
                  QStringLiteral("Grava_Parcela(): Erro gravando parcela do cupom: ") + numCupom() + QStringLiteral(" - "));
}

void CupomImport::Grava_Pagamento_Parcela()
{
    db::Query &pagamento = Pagamentos_Quor_Query;
    const auto pg = [&pagamento](const char *column) { return pagamento.field(QLatin1String(column)); };
    const auto parcela = [this](const char *column) { return Parcelas_Quor_Query.field(QLatin1String(column)); };
    pagamento.append();
    // The instalment's key is set once the instalments are written.
    SetId(pg("Id_Parcela"), 0);
    SetId(pg("Id_Forma_Pagamento"), GetFieldInt64(parcela("Id_Forma_Pagamento")));
    SetId(pg("Id_Portador_Pagamento"), GetFieldInt64(parcela("Id_Portador")));
    SetId(pg("Numero_Documento_Pagamento"), GetFieldInt64(Notas_Quor_Query.field(QStringLiteral("Numero"))));
    pg("Data_Pagamento").setValue(QDateTime(m_ctx.Data_Venda, QTime(0, 0)));
    pg("Data_Baixa").setValue(QDateTime(m_ctx.Data_Venda, QTime(0, 0)));
    SetValor(pg("Valor_Pago"), GetFieldFloat(parcela("Valor_Parcela")));
    SetId(pg("Situacao"), 1);
    SetFieldBool(pg("Bloqueado"), false);
    pg("Incluido_Por").setValue(Titulos_Quor_Query.field(QStringLiteral("Incluido_Por")).value());
    pg("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
    GravaOuRecusa(pagamento, QStringLiteral("pagamento"),
                  QStringLiteral("Pagamentos_Quor_Query(): Erro gravando pagamento do cupom: ") + numCupom() + QStringLiteral(" - "));
    m_pagamentosDasParcelas.push_back({pagamento.recNo(), Parcelas_Quor_Query.recNo()});
}

// Every cheque of the current payment, against the instalment just stored.
void CupomImport::Grava_Cheques_Parcela()
{
    if (!formaDoPagamento() || !chequeDoPagamento()) {
        return;
    }
    const bool baixa = GetFieldBool(Formas_Query.field(QStringLiteral("Baixar_Automaticamente")));
    const bool preDatado = GetFieldInt(Formas_Query.field(QStringLiteral("Tipo_Pagamento"))) == kChequePreDatado;
    const QVariant guid = Pagamentos_Pel_Query.field(QStringLiteral("GUID")).value();
    db::Query &cheques = Cheques_Pel_Query;
    db::Query &cheque = Cheques_Quor_Query;
    const auto c = [&cheque](const char *column) { return cheque.field(QLatin1String(column)); };
    const auto pdv = [&cheques](const char *column) { return cheques.field(QLatin1String(column)); };
    // From the payment's first cheque on, every one with its GUID: the point of sale's sort
    // may put a look-alike GUID's cheques among them.
    for (; !cheques.eof(); cheques.next()) {
        if (pdv("GUID").value() != guid) {
            continue;
        }
        cheque.append();
        // The keys of its instalment (and payment) are set once those are written.
        SetId(c("Id_Parcela"), 0);
        if (baixa) {
            SetId(c("Id_Pagamento"), 0);
        }
        SetId(c("Id_Portador"), GetFieldInt64(Parcelas_Quor_Query.field(QStringLiteral("Id_Portador"))));
        SetId(c("Id_Endereco"), GetFieldInt64(Notas_Quor_Query.field(QStringLiteral("Id_Endereco"))));
        SetTexto(c("Numero"), pdv("NUMERO").asString());
        SetTexto(c("Comp"), pdv("COMPENSA").asString());
        SetTexto(c("Banco"), pdv("BANCO").asString());
        SetTexto(c("Agencia"), pdv("AGENCIA").asString());
        SetTexto(c("Conta"), pdv("CONTA").asString());
        c("Data_Emissao").setValue(m_ctx.Data_Venda);
        SetFieldBool(c("PreDatado"), preDatado);
        if (preDatado) {
            c("BomPara").setValue(Converte_Data_Pre_Venda(pdv("DATA_VENC").asString(), m_log));
        }
        SetFieldBool(c("AoPortador"), false);
        SetTexto(c("Status"), QStringLiteral("RC"));
        SetFieldBool(c("Bloqueado"), false);
        c("Incluido_Por").setValue(Titulos_Quor_Query.field(QStringLiteral("Incluido_Por")).value());
        c("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
        GravaOuRecusa(cheque, QStringLiteral("cheque"),
                      QStringLiteral("Grava_Cheques_Parcela(): Erro gravando cheque do cupom: ") + numCupom() + QStringLiteral(" - "));
        m_chequesDasParcelas.push_back({cheque.recNo(), Parcelas_Quor_Query.recNo(), baixa ? Pagamentos_Quor_Query.recNo() : -1});
    }
}

namespace {

qint64 ChaveNaLinha(db::Query &q, int linha, const QString &coluna)
{
    q.moveTo(linha);
    return GetFieldInt64(q.field(coluna));
}

} // namespace

// The title's instalments in one statement, then their payments and then the cheques, each
// with the keys of the rows it belongs to. A refused row fails the sale as it would have
// when stored on its own.
void CupomImport::gravaParcelas()
{
    db::Query &parcelas = Parcelas_Quor_Query;
    db::Query &pagamentos = Pagamentos_Quor_Query;
    db::Query &cheques = Cheques_Quor_Query;
    const auto recusa = [this](const QString &motivo, const QString &texto) {
        return [this, motivo, texto](db::Query &, const db::DbError &e, db::Query::UpdateKind) {
            if (!LinhaRecusada(e)) {
                return db::Query::UpdateAction::Fail;
            }
            throw VendaRecusada(motivo, texto + numCupom() + QStringLiteral(" - ") + e.message());
        };
    };
    parcelas.setOnUpdateError(recusa(QStringLiteral("parcela"), QStringLiteral("Grava_Parcela(): Erro gravando parcela do cupom: ")));
    pagamentos.setOnUpdateError(
        recusa(QStringLiteral("pagamento"), QStringLiteral("Pagamentos_Quor_Query(): Erro gravando pagamento do cupom: ")));
    cheques.setOnUpdateError(
        recusa(QStringLiteral("cheque"), QStringLiteral("Grava_Cheques_Parcela(): Erro gravando cheque do cupom: ")));
    const auto semTratamento = qScopeGuard([&] {
        for (db::Query *q : {&parcelas, &pagamentos, &cheques}) {
            q->setOnUpdateError({});
        }
    });
    const QString idParcela = QStringLiteral("Id_Parcela");
    parcelas.applyUpdates();
    for (const auto &[pagamento, parcela] : m_pagamentosDasParcelas) {
        const qint64 chave = ChaveNaLinha(parcelas, parcela, idParcela);
        pagamentos.moveTo(pagamento);
        pagamentos.edit();
        SetId(pagamentos.field(idParcela), chave);
        pagamentos.post();
    }
    pagamentos.applyUpdates();
    for (const Cheque &c : m_chequesDasParcelas) {
        const qint64 chaveParcela = ChaveNaLinha(parcelas, c.parcela, idParcela);
        const qint64 chavePagamento = c.pagamento >= 0 ? ChaveNaLinha(pagamentos, c.pagamento, QStringLiteral("Id_Pagamento")) : 0;
        cheques.moveTo(c.cheque);
        cheques.edit();
        SetId(cheques.field(idParcela), chaveParcela);
        if (c.pagamento >= 0) {
            SetId(cheques.field(QStringLiteral("Id_Pagamento")), chavePagamento);
        }
        cheques.post();
    }
    cheques.applyUpdates();
}

} // namespace qp::import
