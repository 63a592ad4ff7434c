#pragma once

#include "import/venda/Recusa.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QtGlobal>

// How the rules hold values as the ERP's columns will: rounded as the import rounds a value
// it sets into a column, so that a rule reading a value back gets what the stored column
// would give.
namespace qp::import::venda {

struct FormaPagamento;

// x cut after n decimals, on its 15-significant-digit decimal text (what the operator sees:
// 2.675 is cut to 2.67); 0 when nothing of it is left to read back.
double TruncDecimals(int n, double x);
// The register's rounding of the sale's two-decimal shares: TruncDecimals when its mode is
// exactly "T", rounding half to even otherwise.
double Arredonda_Valor(const QString &truncarArredondar, int n, double x);

// A money, quantity or rate value as its column holds it: four decimals, ties to even.
double valor4(double x);

// An identifier as written: its low 32 bits.
constexpr qint32 id32(qint64 id) { return static_cast<qint32>(id); }

// A text column read as a 32-bit integer, by the field readers' rule: its digits, or a
// number rounded half to even, and 0 for anything else ("", "  ", "X", overflow).
qint32 inteiroDoTexto(const QString &texto);

// A point-of-sale ddmmyyyy text as a date; an invalid one is logged ("Data da Pré-Venda
// Inválida: " + text) and gives `hoje`.
QDate Converte_Data_Pre_Venda(const QString &texto, const QDate &hoje, QList<LinhaDoLog> &linhas);

// The payment form whose coupon index is the species code padded with "0" to two
// characters (cut to its first two when longer); -1 when there is none.
qsizetype formaDoCodigo(const QList<FormaPagamento> &formas, const QString &CODESPEC);
QString codigoDaEspecie(const QString &CODESPEC);

} // namespace qp::import::venda
