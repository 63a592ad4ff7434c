#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// How a product's ERP data becomes what the point of sale needs to sell it.
namespace qp::exp {

// TIPOALIQ from the ICMS situation code: "T" taxed, "F" tax substitution, "I" exempt,
// "N" not taxed; the same letters come back on the sale lines.
QString TipoAliquota(int situacao);
// Situations 20 and 70 carry a reduced base: the coupon rate is also the reduced rate.
bool TemAliquotaReduzida(int situacao);
// Warranty in whole months: 30 days and more give their quotient by 30, less gives 1.
int PrazoGarantiaMeses(int dias);
// Whether the promotion price holds on `hoje`: promotion on, and `hoje` between the date
// parts of start and end, both days included. A missing date counts as a day long past.
bool EmPromocao(bool promocao, const QVariant &inicio, const QVariant &fim, const QDate &hoje);

} // namespace qp::exp
