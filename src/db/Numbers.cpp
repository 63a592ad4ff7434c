#include "db/Numbers.h"

#include "base/Errors.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>

namespace qp::db {

namespace {

// The value's 15-significant-digit decimal text in positional notation: "2.675",
// "1e-05" as "0.00001", "1.23456789012346e+20" as "123456789012346000000".
QString fifteenDigitText(double x)
{
    const QString general = QString::number(x, 'g', 15);
    if (!general.contains(QLatin1Char('e')))
        return general;

    // Scientific form: rewrite the mantissa's digits around the decimal point.
    const QString scientific = QString::number(x, 'e', 14);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString mantissa = scientific.left(e);
    const bool negative = mantissa.startsWith(QLatin1Char('-'));
    if (negative)
        mantissa.remove(0, 1);
    QString digits = mantissa.remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text;
    const int pointAt = exponent + 1; // digits before the decimal point
    if (pointAt <= 0)
        text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
    else if (pointAt >= digits.size())
        text = digits + QString(pointAt - digits.size(), QLatin1Char('0'));
    else
        text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
    return negative ? QLatin1Char('-') + text : text;
}

long double powerOfTen(int n)
{
    // Exact in long double; the money paths ask for these on every value.
    static constexpr long double kPowers[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L, 1e10L};
    if (n >= 0 && n < static_cast<int>(std::size(kPowers)))
        return kPowers[n];
    return std::pow(10.0L, static_cast<long double>(n));
}

} // namespace

QString &LastHelperError()
{
    thread_local QString message;
    return message;
}

double RoundDecimals(int n, double x)
{
    const long double p = powerOfTen(n);
    // The current rounding mode is to nearest, ties to even.
    const long double scaled = std::nearbyint(static_cast<long double>(x) * p);
    return static_cast<double>(scaled) / static_cast<double>(p);
}

double TruncDecimals(int n, double x)
{
    if (x == 0)
        return 0;
    // Cutting the decimal text, not the binary value: 2.675 is 2.67499999... in binary
    // but the register's rule cuts what the operator sees.
    const QString text = fifteenDigitText(x);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString cut = point < 0 ? text : text.left(std::max<qsizetype>(0, point + 1 + n));
    bool ok = false;
    const double value = cut.toDouble(&ok);
    if (!ok) {
        LastHelperError() = QStringLiteral("'%1' não é um valor numérico válido").arg(cut);
        return 0;
    }
    return value == 0 ? 0.0 : value; // no negative zero
}

double Arredonda_Valor(const QString &truncarArredondar, int n, double x)
{
    return truncarArredondar == QLatin1String("T") ? TruncDecimals(n, x) : RoundDecimals(n, x);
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

QString FormatDecimal2(double x)
{
    const qint64 v = ToFixed4(x);
    quint64 magnitude = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
    // The format pattern rounds the four-decimal value's digits half away from zero.
    magnitude = (magnitude + 50) / 100;
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 && magnitude != 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace qp::db
