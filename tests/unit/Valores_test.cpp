// The register's rounding of a sale's two-decimal shares: truncation of the text the
// operator sees, or rounding half to even.
#include "import/venda/Valores.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qp::import::venda;

namespace {

struct DecimalsCase {
    int n;
    double x;
    double expected;
};

TEST(Valores, TruncDecimalsCutsTheFifteenDigitText)
{
    const DecimalsCase cases[] = {
        {2, 10.999, 10.99},
        {2, 10.0, 10.0}, // no decimal separator in the text
        {2, 0.0, 0.0},
        {2, 2.675, 2.67},             // binary 2.67499..., text "2.675"
        {2, 1.9999999999999998, 2.0}, // text "2"
        {2, 0.1 + 0.2, 0.3},          // text "0.3"
        {2, -2.3456, -2.34},          // toward zero
        {0, 7.9, 7.0},
        {2, 123456.789, 123456.78},
        {4, 0.000123456, 0.0001},
        // Values whose general text is scientific are cut on their positional digits,
        // not on the mantissa ("5.55E-17" must not become 5.55).
        {2, 5.551115123125783e-17, 0.0},
        {2, -1.234e-5, 0.0},
        {6, 1.2345678e-5, 0.000012},
        {2, 1.5e20, 1.5e20},
    };
    for (const auto &c : cases) {
        const double got = TruncDecimals(c.n, c.x);
        EXPECT_EQ(got, c.expected) << "n=" << c.n << " x=" << c.x;
        EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero for x=" << c.x;
    }

    EXPECT_EQ(TruncDecimals(-5, 12.5), 0.0); // nothing left of the text to read back
}

TEST(Valores, ArredondaValorTruncatesOnlyForExactlyT)
{
    const struct {
        const char *mode;
        double expected;
    } cases[] = {{"T", 0.37}, {"", 0.38}, {"t", 0.38}, {"A", 0.38}, {"T ", 0.38}};
    for (const auto &c : cases)
        EXPECT_EQ(Arredonda_Valor(QString::fromLatin1(c.mode), 2, 0.375), c.expected) << "mode '" << c.mode << "'";
}

} // namespace
