#include "base/Errors.h"
#include "db/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qp::db;

namespace {

struct DecimalsCase {
    int n;
    double x;
    double expected;
};

} // namespace

TEST(Numbers, RoundDecimalsGoesHalfToEven)
{
    const DecimalsCase cases[] = {
        {2, 0.125, 0.12},      // an exact half: to the even neighbour
        {2, 0.375, 0.38},
        {2, -0.125, -0.12},
        {2, 0.135, 0.14},      // the double lies just above the half
        {2, 1.005, 1.0},       // ... and this one just below it
        {0, 2.5, 2.0},
        {0, 3.5, 4.0},
        {0, -2.5, -2.0},
        {4, 1.23456789, 1.2346},
        {2, 10.0, 10.0},
        {2, 0.0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundDecimals(c.n, c.x), c.expected) << "n=" << c.n << " x=" << c.x;
}

TEST(Numbers, TruncDecimalsCutsTheFifteenDigitText)
{
    const DecimalsCase cases[] = {
        {2, 10.999, 10.99},
        {2, 10.0, 10.0},                // no decimal separator in the text
        {2, 0.0, 0.0},
        {2, 2.675, 2.67},               // binary 2.67499..., text "2.675"
        {2, 1.9999999999999998, 2.0},   // text "2"
        {2, 0.1 + 0.2, 0.3},            // text "0.3"
        {2, -2.3456, -2.34},            // toward zero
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

    LastHelperError().clear();
    EXPECT_EQ(TruncDecimals(-5, 12.5), 0.0); // nothing left of the text to read back
    EXPECT_FALSE(LastHelperError().isEmpty());
}

TEST(Numbers, ArredondaValorTruncatesOnlyForExactlyT)
{
    const struct {
        const char *mode;
        double expected;
    } cases[] = {{"T", 0.37}, {"", 0.38}, {"t", 0.38}, {"A", 0.38}, {"T ", 0.38}};
    for (const auto &c : cases)
        EXPECT_EQ(Arredonda_Valor(QString::fromLatin1(c.mode), 2, 0.375), c.expected) << "mode '" << c.mode << "'";
}

TEST(Numbers, FixedPointIsTheExactValueRoundedToEven)
{
    const struct {
        double x;
        qint64 fixed;
        const char *four;
        const char *two;
    } cases[] = {
        {1234.5, 12345000, "1234.5000", "1234.50"},
        {0.0, 0, "0.0000", "0.00"},
        {-12.345, -123450, "-12.3450", "-12.35"},
        {0.03125, 312, "0.0312", "0.03"},        // exact binary half: to even
        {0.09375, 938, "0.0938", "0.09"},        // exact binary half: to even
        {-0.03125, -312, "-0.0312", "-0.03"},
        // Not halves: the double 0.00005 lies above 0.5/10000, 0.00015 below 1.5/10000.
        {0.00005, 1, "0.0001", "0.00"},
        {0.00015, 1, "0.0001", "0.00"},
        {-0.00005, -1, "-0.0001", "0.00"},        // no negative zero in the two-decimal text
        {-0.00004, 0, "0.0000", "0.00"},
        {0.005, 50, "0.0050", "0.01"},
        {0.025, 250, "0.0250", "0.03"},           // the two-decimal pattern rounds halves up
        {-0.025, -250, "-0.0250", "-0.03"},
        {123456789.12345, 1234567891234, "123456789.1234", "123456789.12"},
        {99999.99995, 999999999, "99999.9999", "100000.00"}, // the double is below the half
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToFixed4(c.x), c.fixed) << "x=" << c.x;
        EXPECT_EQ(FormatFixed4(c.x), QString::fromLatin1(c.four)) << "x=" << c.x;
        EXPECT_EQ(FormatDecimal2(c.x), QString::fromLatin1(c.two)) << "x=" << c.x;
    }

    // A value the fixed point cannot hold is an error, never a silent 0 in a column.
    EXPECT_THROW(ToFixed4(1e15), qp::Error);
    EXPECT_THROW(FormatFixed4(std::numeric_limits<double>::quiet_NaN()), qp::Error);
    EXPECT_THROW(FormatDecimal2(-std::numeric_limits<double>::infinity()), qp::Error);
}
