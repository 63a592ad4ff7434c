/*
 * Plain rules that turn a product's ERP values into the point of sale's, each worked out from its
 * arguments alone.
 */
#include "export/RegrasProduto.h"

#include <QDateTime>

namespace qp::exp {

QString TipoAliquota(int situacao)
{
    switch (situacao) {
    case 0:
    case 20:
        return QStringLiteral("T");
    case 10:
    case 30:
    case 60:
    case 70:
        return QStringLiteral("F");
    case 41:
    case 50:
    case 51:
    case 90:
        return QStringLiteral("N");
    default: // 40 and anything unknown
        return QStringLiteral("I");
    }
}

bool TemAliquotaReduzida(int situacao) { return situacao == 20 || situacao == 70; }

// Whole-number division drops the rest: 59 days give 1 month, 60 give 2, and zero or negative days
// give 1.
int PrazoGarantiaMeses(int dias) { return dias >= 30 ? dias / 30 : 1; }

namespace {

// The day-count origin, the date a missing date stands for.
const QDate kDiaZero(1899, 12, 30);

QDate diaDe(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        return kDiaZero;
    }
    const QDate dia = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
    return dia.isValid() ? dia : kDiaZero;
}

} // namespace

bool EmPromocao(bool promocao, const QVariant &inicio, const QVariant &fim, const QDate &hoje)
{
    // Without an end date the promotion is over, since its end falls on 30/12/1899; without a
    // start date it has long begun.
    return promocao && diaDe(inicio) <= hoje && hoje <= diaDe(fim);
}

} // namespace qp::exp
