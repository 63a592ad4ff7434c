#pragma once

#include <QString>
#include <QtGlobal>

// Numeric helpers of the data work: rounding and the four-decimal fixed-point form in which
// every money, quantity and rate value is written.
namespace qp::db {

// x rounded to n decimals, a half going to the even neighbour (x * 10^n in extended precision).
double RoundDecimals(int n, double x);

// The value times 10 000, rounded to the nearest integer, ties to even.
qint64 ToFixed4(double x);
// The fixed-point value as decimal text with four decimals, e.g. "-12.3450".
QString FormatFixed4(double x);

} // namespace qp::db
