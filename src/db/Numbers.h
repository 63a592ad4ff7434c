#pragma once

#include <QString>
#include <QtGlobal>

// Numeric helpers of the data work: rounding, truncation and the four-decimal
// fixed-point form in which every money, quantity and rate value is written.
namespace qp::db {

// Message of the last failure caught inside TruncDecimals or CopyMatchingFields.
QString &LastHelperError();

// x rounded to n decimals, a half going to the even neighbour (x * 10^n in extended precision).
double RoundDecimals(int n, double x);
// x cut after n decimals, on its 15-significant-digit decimal text; 0 on failure.
double TruncDecimals(int n, double x);
// TruncDecimals when the register's rounding mode is exactly "T", RoundDecimals otherwise.
double Arredonda_Valor(const QString &truncarArredondar, int n, double x);

// The value times 10 000, rounded to the nearest integer, ties to even.
qint64 ToFixed4(double x);
// The fixed-point value as decimal text with four decimals, e.g. "-12.3450".
QString FormatFixed4(double x);
// "#####0.00" through the four-decimal fixed point, decimal point ".".
QString FormatDecimal2(double x);

} // namespace qp::db
