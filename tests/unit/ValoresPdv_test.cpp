// A point-of-sale value against what the ERP can store of it: missing, not a number, a
// fraction, beyond 32 bits or DECIMAL(15,4), a card's instalments beyond the bound, bytes
// that are no text. What passes is read back unchanged.
#include "import/ValoresPdv.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qp::import;

namespace {

// One row of the table: a rule, the value read under it, and the exact text expected when it is
// refused.
struct Caso {
    RegraColuna regra;
    QVariant valor;
    const char *recusa; // nullptr: passes
};

TEST(ValoresPdv, EachKindOfBadValueIsRefusedWithItsColumnAndValue)
{
    // A null variant, a null string and blanks alone all count as missing, which Obrigatorio
    // refuses. CONT_Z below leaves that argument out, so its missing value passes.
    const RegraColuna cupom{"NUMCUPOM", Regra::Inteiro32, Exige::Obrigatorio};
    const RegraColuna contador{"CONT_Z", Regra::Inteiro32};
    // DECIMAL(15,4) leaves 11 digits before the point: 99999999999.9999 still passes with either
    // sign, while 100000000000 has 12 and is refused.
    const RegraColuna preco{"PCOVENDA", Regra::Valor, Exige::Obrigatorio};
    const RegraColuna desconto{"VALDESC", Regra::Valor};
    // Only the upper side is bounded here: 99 and -5 pass, 100 does not.
    const RegraColuna parcelas{"QTD_PARC", Regra::Parcelas};
    const RegraColuna texto{"OPERADOR", Regra::Texto};
    // Several integers are picked because cutting them to 32 bits would give a believable number:
    // 4294967297 would become 1, 4294967306 would become 10, and 4294967298 would become 2, well
    // under the 99 instalments. The range must therefore be tested on the full value, before any
    // narrowing. "1e999" is too big for a double yet must be reported as out of range, whereas the
    // word "inf" is not a number at all. In "a\xC3\x28z" the lead byte C3 lacks its continuation
    // byte, so it alone turns into U+FFFD and the "(" (28) stays.
    const Caso casos[] = {
        {cupom, QVariant(), "NUMCUPOM ausente"},
        {cupom, QString(), "NUMCUPOM ausente"},
        {cupom, QStringLiteral("   "), "NUMCUPOM ausente"},
        {cupom, QVariant(7003LL), nullptr},
        {cupom, QStringLiteral("7003"), nullptr},
        {cupom, QVariant(-2147483648LL), nullptr},
        {cupom, QVariant(2147483647LL), nullptr},
        {cupom, QVariant(2147483648LL), "NUMCUPOM fora do intervalo aceito: 2147483648"},
        {cupom, QVariant(4294967297LL), "NUMCUPOM fora do intervalo aceito: 4294967297"},
        {cupom, QStringLiteral("4294967297"), "NUMCUPOM fora do intervalo aceito: 4294967297"},
        {cupom, QStringLiteral("18446744073709551615"), "NUMCUPOM fora do intervalo aceito: 18446744073709551615"},
        {cupom, QVariant(12.0), nullptr},
        {cupom, QVariant(12.5), "NUMCUPOM não é um número inteiro: '12.5'"},
        {cupom, QStringLiteral("12.5"), "NUMCUPOM não é um número inteiro: '12.5'"},
        {cupom, QStringLiteral("abc"), "NUMCUPOM não é um número: 'abc'"},
        {cupom, QStringLiteral(" 12"), "NUMCUPOM não é um número: ' 12'"},
        {contador, QVariant(), nullptr},
        {contador, QVariant(4294967306LL), "CONT_Z fora do intervalo aceito: 4294967306"},
        {preco, QVariant(), "PCOVENDA ausente"},
        {preco, QVariant(10.5), nullptr},
        {preco, QStringLiteral("1.50"), nullptr},
        {preco, QStringLiteral("1,50"), "PCOVENDA não é um número: '1,50'"},
        {preco, QStringLiteral("NaN"), "PCOVENDA não é um número: 'NaN'"},
        {preco, QStringLiteral("inf"), "PCOVENDA não é um número: 'inf'"},
        {preco, QVariant(std::numeric_limits<double>::quiet_NaN()), "PCOVENDA não é um número: 'nan'"},
        {preco, QVariant(99999999999.9999), nullptr},
        {preco, QVariant(-99999999999.9999), nullptr},
        {preco, QVariant(100000000000.0), "PCOVENDA fora do intervalo aceito: 100000000000"},
        {preco, QStringLiteral("1e300"), "PCOVENDA fora do intervalo aceito: 1e300"},
        {preco, QStringLiteral("1e999"), "PCOVENDA fora do intervalo aceito: 1e999"},
        {preco, QVariant(1e-300), nullptr},
        {desconto, QVariant(), nullptr},
        {desconto, QStringLiteral(""), nullptr},
        {desconto, QStringLiteral("abc"), "VALDESC não é um número: 'abc'"},
        {parcelas, QVariant(), nullptr},
        {parcelas, QVariant(99LL), nullptr},
        {parcelas, QVariant(-5LL), nullptr},
        {parcelas, QVariant(100LL), "QTD_PARC acima do limite de 99 parcelas: 100"},
        {parcelas, QVariant(2147483647LL), "QTD_PARC acima do limite de 99 parcelas: 2147483647"},
        {parcelas, QVariant(4294967298LL), "QTD_PARC acima do limite de 99 parcelas: 4294967298"},
        {parcelas, QStringLiteral("dois"), "QTD_PARC não é um número: 'dois'"},
        {texto, QStringLiteral("caixa \u00e7\u00e3o \U0001F600\n"), nullptr},
        {texto, QVariant(QByteArray("a\xC3\xA7\xC3\xA3o")), nullptr},
        {texto, QVariant(QByteArray("a\xC3\x28z")), "OPERADOR não é um texto válido (UTF-8): a\uFFFD(z"},
        {texto, QVariant(QByteArray("\xFF\xFE")), "OPERADOR não é um texto válido (UTF-8): \uFFFD\uFFFD"},
    };
    for (const Caso &c : casos) {
        // All rows share the same assertions, so the trace is what tells which column and value
        // failed.
        SCOPED_TRACE(std::string(c.regra.coluna) + " = " + c.valor.toString().toStdString());
        const auto recusa = ConfereValor(c.regra, c.valor);
        if (!c.recusa) {
            // The streamed text is evaluated only when the expectation fails, that is, when recusa
            // holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(recusa.has_value()) << recusa->texto.toStdString();
            continue;
        }
        // ASSERT leaves the test at once, which keeps the two dereferences below from running on
        // an empty optional; the remaining rows are then not run.
        ASSERT_TRUE(recusa.has_value());
        EXPECT_EQ(recusa->coluna.toStdString(), c.regra.coluna);
        EXPECT_EQ(recusa->texto.toStdString(), c.recusa);
    }
}

// A row is refused for the first column that breaks its rule; a column the point of sale's
// table does not have reads as missing.
TEST(ValoresPdv, ARowIsRefusedForItsFirstBadColumn)
{
    QHash<QString, QVariant> linha{
        {"PRODUTO", 104LL}, {"QTDVENDA", 1.0}, {"PCOVENDA", QStringLiteral("abc")}, {"DESCITEM", QStringLiteral("x")}};
    // Captures the row by reference, so each later edit of linha is seen by the next ConfereLinha.
    // A key that was removed yields an invalid QVariant, which the rules read as missing.
    const auto valor = [&linha](const char *coluna) { return linha.value(QLatin1String(coluna)); };
    auto recusa = ConfereLinha(RegrasItem(), valor);
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto.toStdString(), "PCOVENDA não é um número: 'abc'");
    // With the price mended, the missing quantity becomes the column that is reported.
    linha["PCOVENDA"] = 10.0;
    linha.remove("QTDVENDA");
    recusa = ConfereLinha(RegrasItem(), valor);
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->texto.toStdString(), "QTDVENDA ausente");
    linha["QTDVENDA"] = 2.0;
    // The description is optional, so the row passes without it.
    linha.remove("DESCITEM");
    EXPECT_FALSE(ConfereLinha(RegrasItem(), valor).has_value());

    // The readers give nullopt for text that is no number and for a null value, so neither can be
    // confused with a real 0.
    EXPECT_EQ(InteiroPdv(QStringLiteral("7003")), 7003);
    EXPECT_EQ(InteiroPdv(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(NumeroPdv(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(NumeroPdv(QVariant()), std::nullopt);
}

} // namespace
