#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// A register's day checked against its Z-reduction: what the fiscal printer totalled, what
// the ERP holds of the import's invoices, and what is known to be outside the ERP (sales
// waiting in the point of sale, sales put aside by the operator). Pure rules: no database,
// no log.
namespace qp::import {

// Money as the ERP stores it: the value times 10 000.
using Valor4 = qint64;

// What the register's Z-reduction of the day says (pdv_ReducoesZ).
struct ReducaoDoDia {
    Valor4 vendaBruta = 0;    // Totalizador_Venda_Bruta: cancellations and discounts included
    Valor4 cancelamentos = 0; // Totalizador_Cancelamentos_ICMS
    Valor4 descontos = 0;     // Totalizador_Descontos_ICMS
    qint64 ordemOperacao = 0; // Contador_Ordem_Operacao: the day's last operation
    qint64 cuponsFiscais = 0; // Contador_Cupons_Fiscais: operations of the day
};

// One of the import's invoices of the register's day, as the ERP holds it now.
struct NotaDoDia {
    qint64 numero = 0;
    Valor4 valor = 0; // Valor_Nota
    bool cancelada = false;
};

// A coupon of the day that the ERP does not hold: waiting in the point of sale, or put aside.
struct VendaForaDoErp {
    QString lote;
    qint64 numero = 0;
    Valor4 valor = 0; // TOTVENDA + VALACRES - VALDESC
    bool cancelada = false;
};

struct DiaDoCaixa {
    QString caixa; // the printer's serial number (Numero_Serie_Impressora)
    qint64 idCaixa = 0;
    QDate dia;
    std::optional<ReducaoDoDia> reducao;
    std::vector<NotaDoDia> notas;
    std::vector<VendaForaDoErp> aguardando;
    std::vector<VendaForaDoErp> deLado;
};

// The coupon numbers of a range listed at most; the rest are counted.
constexpr int kAConferirMax = 1000;
// A range longer than this is no day of a register (counters mistyped or restarted): its
// numbers are not walked.
constexpr qint64 kFaixaMax = 100000;

struct ConciliacaoDoDia {
    QString caixa;
    qint64 idCaixa = 0;
    QDate dia;
    bool semReducao = false;
    Valor4 liquidoZ = 0; // gross - cancellations - discounts
    Valor4 totalErp = 0; // the invoices not cancelled
    int notas = 0;
    int canceladas = 0;
    Valor4 totalAguardando = 0;
    int aguardando = 0;
    Valor4 totalDeLado = 0;
    int deLado = 0;
    Valor4 diferenca = 0;                           // Z net - ERP - waiting - put aside
    std::optional<std::pair<qint64, qint64>> faixa; // the Z's coupon range, both ends included
    QList<qint64> aConferir;                        // numbers of the range nothing explains
    int aConferirTotal = 0;

    // The day balances: a Z-reduction, and no difference to the cent.
    bool confere() const;
};

// Rounded to the cent, a half going to the even cent.
qint64 Centavos(Valor4 valor);

// The check of one register's day. A coupon that is both waiting and put aside (a move
// interrupted half way) counts once, as waiting; one that the ERP already holds (its rows
// not yet removed from the point of sale) counts as the ERP's. A cancellation still
// waiting takes its sale out of the ERP's side (or of the waiting ones); the coupon range
// runs from Contador_Ordem_Operacao - Contador_Cupons_Fiscais to Contador_Ordem_Operacao.
ConciliacaoDoDia Concilia(const DiaDoCaixa &dia);

// Money as the ERP shows it: "1.234,56", "-0,10".
QString DinheiroErp(Valor4 valor);

// The check as a person reads it: one row per register and day, then the coupons to
// check and a closing line.
QString TabelaDaConciliacao(const QList<ConciliacaoDoDia> &dias, const QDate &de, const QDate &ate);
// The check for scripts: an array of one object per register and day.
QByteArray JsonDaConciliacao(const QList<ConciliacaoDoDia> &dias);
// The service's one line of a day's check, with its figures.
QString LinhaDaConciliacao(const ConciliacaoDoDia &c);

} // namespace qp::import
