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
        {2, 0.125, 0.12},                                       // an exact half: to the even neighbour
        {2, 0.375, 0.38}, {2, -0.125, -0.12}, {2, 0.135, 0.14}, // the double lies just above the half
        {2, 1.005, 1.0},                                        // ... and this one just below it
        {0, 2.5, 2.0},    {0, 3.5, 4.0},      {0, -2.5, -2.0},  {4, 1.23456789, 1.2346}, {2, 10.0, 10.0}, {2, 0.0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundDecimals(c.n, c.x), c.expected) << "n=" << c.n << " x=" << c.x;
}

TEST(Numbers, FixedPointIsTheExactValueRoundedToEven)
{
    const struct {
        double x;
        qint64 fixed;
        const char *four;
    } cases[] = {
        {1234.5, 12345000, "1234.5000"},
        {0.0, 0, "0.0000"},
        {-12.345, -123450, "-12.3450"},
        {0.03125, 312, "0.0312"}, // exact binary half: to even
        {0.09375, 938, "0.0938"}, // exact binary half: to even
        {-0.03125, -312, "-0.0312"},
        // Not halves: the double 0.00005 lies above 0.5/10000, 0.00015 below 1.5/10000.
        {0.00005, 1, "0.0001"},
        {0.00015, 1, "0.0001"},
        {-0.00005, -1, "-0.0001"},
        {-0.00004, 0, "0.0000"},
        {0.005, 50, "0.0050"},
        {0.025, 250, "0.0250"},
        {-0.025, -250, "-0.0250"},
        {123456789.12345, 1234567891234, "123456789.1234"},
        {99999.99995, 999999999, "99999.9999"}, // the double is below the half
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToFixed4(c.x), c.fixed) << "x=" << c.x;
        EXPECT_EQ(FormatFixed4(c.x), QString::fromLatin1(c.four)) << "x=" << c.x;
    }

    // A value the fixed point cannot hold is an error, never a silent 0 in a column.
    EXPECT_THROW(ToFixed4(1e15), qp::Error);
    EXPECT_THROW(FormatFixed4(std::numeric_limits<double>::quiet_NaN()), qp::Error);
}
