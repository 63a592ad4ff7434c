/*
 * Converts the values the sale's rules work with: cuts or rounds numbers to n decimals, reads
 * identifiers and dates from text, and finds a payment form by its species code. Cutting goes
 * through a decimal text that one helper builds and TruncDecimals shortens and parses back. The
 * functions share no state, and input that can't be read or matched gives a fallback (0, the
 * caller's day or -1) instead of an error.
 */
#include "import/venda/Valores.h"

#include "db/Numbers.h"
#include "db/TextHelpers.h"
#include "import/DatasPdv.h"
#include "import/venda/CadastroDoCiclo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qp::import::venda {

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
    // For 1e-05 the exponent is -5, so pointAt is -4 and four zeros go between "0." and the digit
    // 1. With exponent 20 and 15 digits pointAt is 21, so six zeros follow them.
    const int pointAt = exponent + 1; // digits before the decimal point
    if (pointAt <= 0)
        text = QStringLiteral("0.") + QString(-pointAt, QLatin1Char('0')) + digits;
    else if (pointAt >= digits.size())
        text = digits + QString(pointAt - digits.size(), QLatin1Char('0'));
    else
        text = digits.left(pointAt) + QLatin1Char('.') + digits.mid(pointAt);
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace

double TruncDecimals(int n, double x)
{
    if (x == 0)
        return 0;
    // Cutting the decimal text, not the binary value: 2.675 is 2.67499999... in binary
    // but the register's rule cuts what the operator sees.
    const QString text = fifteenDigitText(x);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // For n = 2 and "2.675" the point is at 1, so 4 characters stay: "2.67". Negative values are
    // cut toward zero as well.
    const QString cut = point < 0 ? text : text.left(std::max<qsizetype>(0, point + 1 + n));
    bool ok = false;
    const double value = cut.toDouble(&ok);
    if (!ok) {
        return 0;
    }
    return value == 0 ? 0.0 : value; // no negative zero
}

double Arredonda_Valor(const QString &truncarArredondar, int n, double x)
{
    return truncarArredondar == QLatin1String("T") ? TruncDecimals(n, x) : db::RoundDecimals(n, x);
}

double valor4(double x) { return db::RoundDecimals(4, x); }

qint32 inteiroDoTexto(const QString &texto)
{
    bool ok = false;
    qint64 n = texto.toLongLong(&ok);
    if (!ok) {
        const double d = texto.toDouble(&ok);
        // The bounds keep the cast below inside qint64, since casting a larger double is
        // undefined. "2.5" becomes 2, "3.5" becomes 4.
        if (!ok || !std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return 0;
        }
        n = static_cast<qint64>(std::rint(d));
    }
    // "3000000000" gives 0 rather than wrapping to a negative number.
    if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min()) {
        return 0;
    }
    return static_cast<qint32>(n);
}

QDate Converte_Data_Pre_Venda(const QString &texto, const QDate &hoje, QList<LinhaDoLog> &linhas)
{
    if (const auto data = DataPdv(texto)) {
        return *data;
    }
    linhas.append({QStringLiteral("Data da Pré-Venda Inválida: ") + texto, false});
    return hoje;
}

QString codigoDaEspecie(const QString &CODESPEC) { return db::PadLeft(CODESPEC, 2, u'0'); }

qsizetype formaDoCodigo(const QList<FormaPagamento> &formas, const QString &CODESPEC)
{
    const QString codigo = codigoDaEspecie(CODESPEC);
    // The first form in list order wins when two share an index.
    for (qsizetype i = 0; i < formas.size(); ++i) {
        if (formas[i].Indice_Cupom == codigo) {
            return i;
        }
    }
    return -1;
}

} // namespace qp::import::venda
