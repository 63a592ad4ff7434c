#include "db/Numbers.h"

#include "base/Errors.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace qp::db {

namespace {

long double powerOfTen(int n)
{
    // Exact in long double; the money paths ask for these on every value.
    static constexpr long double kPowers[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L, 1e10L};
    if (n >= 0 && n < static_cast<int>(std::size(kPowers)))
        return kPowers[n];
    return std::pow(10.0L, static_cast<long double>(n));
}

} // namespace

double RoundDecimals(int n, double x)
{
    const long double p = powerOfTen(n);
    // The current rounding mode is to nearest, ties to even; rint rounds in it without
    // saving and restoring the floating-point environment as nearbyint does at every value.
    const long double scaled = std::rint(static_cast<long double>(x) * p);
    return static_cast<double>(scaled) / static_cast<double>(p);
}

qint64 ToFixed4(double x)
{
    // rint rounds as nearbyint does (to nearest, ties to even, the mode never changes here)
    // without saving and restoring the floating-point environment: every bound value pays it.
    const long double scaled = std::rint(static_cast<long double>(x) * 10000.0L);
    // 2^63 and above has no qint64; NaN fails both comparisons.
    constexpr long double kLimit = 9223372036854775808.0L;
    if (!(scaled > -kLimit && scaled < kLimit))
        throw Error(QStringLiteral("Valor fora da faixa numérica: %1").arg(x));
    return static_cast<qint64>(scaled);
}

QString FormatFixed4(double x)
{
    // Every value bound to a statement passes here: digits written from the right.
    const qint64 v = ToFixed4(x);
    quint64 magnitude = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
    char text[32];
    char *const end = text + sizeof(text);
    char *p = end;
    for (int k = 0; k < 4; ++k) {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace qp::db
