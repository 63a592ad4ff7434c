/*
 * Checks point-of-sale values against per-column rules and reads them as numbers. ConfereLinha
 * walks a rule list and hands each value to ConfereValor, which tests text itself and sends
 * numbers through leInteiro or leNumero. Those two answer with a Leitura instead of a bare
 * failure, so the refusal can say whether the value was missing, no number, fractional or out of
 * range. InteiroPdv and NumeroPdv reuse the same readers, so a value is read for use just as it
 * was read for the check. The rule lists at the end are built on first call and then shared.
 */
#include "import/ValoresPdv.h"

#include "db/Numbers.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <limits>

namespace qp::import {

namespace {

// DECIMAL(15,4): eleven digits before the point.
constexpr double kValorMax = 99999999999.9999;

// Only null, invalid or blank values count as missing: "   " does, while a numeric 0 or the text
// "0" is a present value and satisfies a required column.
bool ausente(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        return true;
    }
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        return v.toString().trimmed().isEmpty();
    }
    return false;
}

// A number written as the point of sale's text columns may hold it: digits with an
// optional sign, point and exponent, nothing around them ("1,50", " 12", "NaN" are not).
const QRegularExpression &numeroEscrito()
{
    // Accepts "12.", ".5" and "1e3" besides plain digits; a lone "." or an exponent without digits
    // fails. Kept static so the pattern is built once, not per value.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re;
}

// Sets no limit on the number of digits: a text too long for 64 bits still matches here and is
// caught by the conversion that follows, which reports it as out of range rather than as no
// number.
const QRegularExpression &inteiroEscrito()
{
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    return re;
}

// The outcome of reading a value; the output argument means something only with Ok. Ausente is not
// a refusal in itself: the column's Exige decides that.
enum class Leitura { Ok, Ausente, NaoNumero, Fracao, Fora };

// Reads by the variant's stored type, without QVariant's own conversion to integer, which would
// round 1.5 instead of reporting it. The range here is 64 bits; the narrower limits belong to
// ConfereValor.
Leitura leInteiro(const QVariant &v, qint64 &out)
{
    if (ausente(v)) {
        return Leitura::Ausente;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return Leitura::Ok;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out = v.toLongLong();
        return Leitura::Ok;
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Tested before the cast, since a value above 9223372036854775807 would come out negative.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return Leitura::Fora;
        }
        out = static_cast<qint64>(u);
        return Leitura::Ok;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Comes before the fraction test because NaN differs from its own truncation and would be
        // reported as a fraction.
        if (!std::isfinite(d)) {
            return Leitura::NaoNumero;
        }
        if (d != std::trunc(d)) {
            return Leitura::Fracao;
        }
        // The bound sits a little below 2^63 (about 9.223e18), as casting a double beyond the
        // 64-bit range is undefined behaviour.
        if (std::abs(d) >= 9.2e18) {
            return Leitura::Fora;
        }
        out = static_cast<qint64>(d);
        return Leitura::Ok;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString();
        if (!inteiroEscrito().match(s).hasMatch()) {
            // Text is judged by its spelling: "12.0" and "1e3" are numbers but not whole ones
            // here, although a double 12.0 passes above. "1,50" matches neither pattern.
            return numeroEscrito().match(s).hasMatch() ? Leitura::Fracao : Leitura::NaoNumero;
        }
        bool ok = false;
        out = s.toLongLong(&ok);
        return ok ? Leitura::Ok : Leitura::Fora;
    }
    default:
        return Leitura::NaoNumero;
    }
}

// Unlike leInteiro it never answers Fracao. A stored infinity or NaN is no number, while a
// well-written text too large for a double, such as "1e999", is out of range.
Leitura leNumero(const QVariant &v, double &out)
{
    if (ausente(v)) {
        return Leitura::Ausente;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return Leitura::Ok;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        out = v.toDouble();
        return std::isfinite(out) ? Leitura::Ok : Leitura::NaoNumero;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString();
        if (!numeroEscrito().match(s).hasMatch()) {
            return Leitura::NaoNumero;
        }
        bool ok = false;
        out = s.toDouble(&ok);
        return ok && std::isfinite(out) ? Leitura::Ok : Leitura::Fora;
    }
    default:
        return Leitura::NaoNumero;
    }
}

// How the value is quoted in a report: as the point of sale wrote it, shortened.
QString citado(const QVariant &v)
{
    QString s;
    if (v.typeId() == QMetaType::Double) {
        // Seventeen significant digits identify a double exactly, so the report shows the value
        // held, not a rounded neighbour.
        s = QString::number(v.toDouble(), 'g', 17);
    } else if (v.typeId() == QMetaType::QByteArray) {
        s = QString::fromUtf8(v.toByteArray());
    } else {
        s = v.toString();
    }
    constexpr qsizetype kCitadoMax = 40;
    return s.size() > kCitadoMax ? s.left(kCitadoMax) + QStringLiteral("...") : s;
}

ValorRecusado recusado(const char *coluna, const QString &problema)
{
    const QString nome = QLatin1String(coluna);
    return {nome, nome + u' ' + problema};
}

} // namespace

// An empty result means the value passed, which includes a missing value in an optional column.
std::optional<ValorRecusado> ConfereValor(const RegraColuna &regra, const QVariant &valor)
{
    if (regra.regra == Regra::Texto) {
        if (valor.typeId() == QMetaType::QByteArray) {
            // Stateless makes a multi-byte character cut off at the end count as an error instead
            // of being held for a next call. The decoding runs on conversion to QString, so
            // hasError must be asked after it.
            auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString texto = decoder.decode(valor.toByteArray());
            if (decoder.hasError()) {
                return recusado(regra.coluna, QStringLiteral("não é um texto válido (UTF-8): ") + texto.left(40));
            }
        }
        if (regra.exige == Exige::Obrigatorio && ausente(valor)) {
            return recusado(regra.coluna, QStringLiteral("ausente"));
        }
        return std::nullopt;
    }

    // Turns a reading into the refusal's wording; Fora leaves the switch for the final return.
    const auto problema = [&](Leitura l) -> std::optional<ValorRecusado> {
        switch (l) {
        case Leitura::Ok:
            return std::nullopt;
        case Leitura::Ausente:
            if (regra.exige == Exige::Obrigatorio) {
                return recusado(regra.coluna, QStringLiteral("ausente"));
            }
            return std::nullopt;
        case Leitura::NaoNumero:
            return recusado(regra.coluna, QStringLiteral("não é um número: '") + citado(valor) + u'\'');
        case Leitura::Fracao:
            return recusado(regra.coluna, QStringLiteral("não é um número inteiro: '") + citado(valor) + u'\'');
        case Leitura::Fora:
            break;
        }
        return recusado(regra.coluna, QStringLiteral("fora do intervalo aceito: ") + citado(valor));
    };

    if (regra.regra == Regra::Valor) {
        double d = 0;
        Leitura l = leNumero(valor, d);
        // Rounded to the column's four decimals first, so that digits it cannot keep don't decide
        // the comparison; 100000000000 is refused.
        if (l == Leitura::Ok && std::abs(db::RoundDecimals(4, d)) > kValorMax) {
            l = Leitura::Fora;
        }
        return problema(l);
    }
    qint64 n = 0;
    Leitura l = leInteiro(valor, n);
    // Read at 64 bits and then compared: 4294967297 is seen as too large, where a 32-bit read
    // could wrap it to 1. An instalment count of 120 is refused with its own message, naming the
    // limit of 99.
    if (l == Leitura::Ok) {
        if (regra.regra == Regra::Parcelas) {
            if (n > kParcelasMax) {
                return recusado(regra.coluna,
                                QStringLiteral("acima do limite de %1 parcelas: ").arg(kParcelasMax) + citado(valor));
            }
        } else if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min()) {
            l = Leitura::Fora;
        }
    }
    return problema(l);
}

// Stops at the first refusal, so the order of the rules decides which column is reported when
// several are wrong.
std::optional<ValorRecusado> ConfereLinha(const std::vector<RegraColuna> &regras,
                                          const std::function<QVariant(const char *coluna)> &valor)
{
    for (const RegraColuna &r : regras) {
        if (auto recusa = ConfereValor(r, valor(r.coluna))) {
            return recusa;
        }
    }
    return std::nullopt;
}

// Applies the reading alone, not the column's limits: 4294967297 comes back as it is. Run
// ConfereValor first where the 32-bit or instalment limit matters.
std::optional<qint64> InteiroPdv(const QVariant &valor)
{
    qint64 n = 0;
    return leInteiro(valor, n) == Leitura::Ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> NumeroPdv(const QVariant &valor)
{
    double d = 0;
    return leNumero(valor, d) == Leitura::Ok ? std::optional<double>(d) : std::nullopt;
}

// The columns and what the ERP does with them: the coupon number becomes the invoice's
// Numero (INT), the sale's total, each line's price and quantity and each payment's value
// are the invoice's and the title's amounts (the fallbacks for the optional ones read 0);
// identifiers and counters go to INT columns; texts must be texts.
const std::vector<RegraColuna> &RegrasVenda()
{
    // An entry without a third value is Opcional. RegraColuna keeps only the name's pointer, so
    // names must outlive the list, as literals do.
    static const std::vector<RegraColuna> r{
        {"NUMCUPOM", Regra::Inteiro32, Exige::Obrigatorio},
        {"TOTVENDA", Regra::Valor, Exige::Obrigatorio},
        {"VALACRES", Regra::Valor},
        {"VALDESC", Regra::Valor},
        {"NUMSERIE", Regra::Texto},
        {"DATAMOVI", Regra::Texto},
        {"VENDEDOR", Regra::Texto},
        {"OPERADOR", Regra::Texto},
        {"CANCELADA", Regra::Texto},
    };
    return r;
}

// A line without PRODUTO passes, but one without quantity or price is refused.
const std::vector<RegraColuna> &RegrasItem()
{
    static const std::vector<RegraColuna> r{
        {"PRODUTO", Regra::Inteiro32},
        {"QTDVENDA", Regra::Valor, Exige::Obrigatorio},
        {"PCOVENDA", Regra::Valor, Exige::Obrigatorio},
        {"QTDEMBAL", Regra::Valor},
        {"ALIQUOTA", Regra::Valor},
        {"DESCITEM", Regra::Valor},
        {"ACREITEM", Regra::Valor},
        {"UNIDMEDI", Regra::Texto},
        {"TIPOALIQ", Regra::Texto},
    };
    return r;
}

const std::vector<RegraColuna> &RegrasPagamento()
{
    static const std::vector<RegraColuna> r{
        {"VALRECEB", Regra::Valor, Exige::Obrigatorio},
        {"VALTROCO", Regra::Valor},
        {"CODESPEC", Regra::Texto},
        {"GUID", Regra::Texto},
    };
    return r;
}

const std::vector<RegraColuna> &RegrasCartao()
{
    static const std::vector<RegraColuna> r{
        {"QTD_PARC", Regra::Parcelas},
    };
    return r;
}

// With every column an optional text, only bytes that are not UTF-8 can refuse a cheque; DATA_VENC
// is not checked to be a date.
const std::vector<RegraColuna> &RegrasCheque()
{
    static const std::vector<RegraColuna> r{
        {"NUMERO", Regra::Texto},  {"COMPENSA", Regra::Texto}, {"BANCO", Regra::Texto},
        {"AGENCIA", Regra::Texto}, {"CONTA", Regra::Texto},    {"DATA_VENC", Regra::Texto},
    };
    return r;
}

const std::vector<RegraColuna> &RegrasReducao()
{
    // Filled by a lambda run once: 13 columns written out, then 19 totals and 16 rates, 48 in all.
    // None is required, so an absent column passes.
    static const std::vector<RegraColuna> r = [] {
        std::vector<RegraColuna> v{
            {"NUMSERIE", Regra::Texto},   {"DATAMOVI", Regra::Texto},     {"CONT_REI", Regra::Inteiro32},
            {"CONT_Z", Regra::Inteiro32}, {"CONT_INI", Regra::Inteiro32}, {"CONT_FIM", Regra::Inteiro32},
            {"GTOT_FIM", Regra::Valor},   {"TOT_SUBS", Regra::Valor},     {"TOT_ISEN", Regra::Valor},
            {"TOT_INCI", Regra::Valor},   {"TOT_CANC", Regra::Valor},     {"TOT_DESC", Regra::Valor},
            {"TOT_ACRE", Regra::Valor},
        };
        static const char *const totais[] = {"TOT_TR01", "TOT_TR02", "TOT_TR03", "TOT_TR04", "TOT_TR05", "TOT_TR06", "TOT_TR07",
                                             "TOT_TR08", "TOT_TR09", "TOT_TR10", "TOT_TR11", "TOT_TR12", "TOT_TR13", "TOT_TR14",
                                             "TOT_TR15", "TOT_TR16", "TOT_TR17", "TOT_TR18", "TOT_TR19"};
        static const char *const aliquotas[] = {"ALQ_TR01", "ALQ_TR02", "ALQ_TR03", "ALQ_TR04", "ALQ_TR05", "ALQ_TR06",
                                                "ALQ_TR07", "ALQ_TR08", "ALQ_TR09", "ALQ_TR10", "ALQ_TR11", "ALQ_TR12",
                                                "ALQ_TR13", "ALQ_TR14", "ALQ_TR15", "ALQ_TR16"};
        for (const char *c : totais) {
            v.push_back({c, Regra::Valor});
        }
        for (const char *c : aliquotas) {
            v.push_back({c, Regra::Valor});
        }
        return v;
    }();
    return r;
}

} // namespace qp::import
