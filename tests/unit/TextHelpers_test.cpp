/*
 * Table-driven checks of padding, punctuation stripping and number reading on short Latin-1 texts.
 * Each row holds an input and its exact result, and a failure prints the input, so the row at
 * fault can be told without a debugger.
 */
#include "db/TextHelpers.h"

#include <gtest/gtest.h>

using namespace qp::db;

TEST(TextHelpers, PadLeftGivesExactlyTheWidth)
{
    // The width wins over the text: "12345" at 3 keeps its first three characters, and -1 gives an
    // empty text just as 0 does.
    const struct {
        const char *text;
        int width;
        char pad;
        const char *expected;
    } cases[] = {
        {"7", 3, '0', "007"},   {"12345", 3, '0', "123"}, // cut at the right end
        {"abc", 3, ' ', "abc"}, {"", 2, '0', "00"},       {"x", 0, '0', ""}, {"x", -1, '0', ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PadLeft(QString::fromLatin1(c.text), c.width, QLatin1Char(c.pad)), QString::fromLatin1(c.expected))
            << "'" << c.text << "' width " << c.width;
    }
}

TEST(TextHelpers, StripPunctuation)
{
    // The hyphen is the difference: doc loses it, number keeps it. Blanks and parentheses stay in
    // both.
    const struct {
        const char *text;
        const char *doc;
        const char *number;
    } cases[] = {
        {"12.345.678/0001-90", "12345678000190", "123456780001-90"},
        {"123.456.789-09", "12345678909", "123456789-09"},
        {"01310-100", "01310100", "01310-100"},
        {"(11) 3333-4444", "(11) 33334444", "(11) 3333-4444"},
        {"1;2,3", "123", "123"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StripDocPunctuation(QString::fromLatin1(c.text)), QString::fromLatin1(c.doc)) << c.text;
        EXPECT_EQ(StripNumberPunctuation(QString::fromLatin1(c.text)), QString::fromLatin1(c.number)) << c.text;
    }
}

TEST(TextHelpers, DigitsToIntGivesZeroOnAnyFailure)
{
    // The lowest value is written -2147483647 - 1 because 2147483648 alone does not fit a 32-bit
    // int.
    const struct {
        const char *text;
        qint32 expected;
    } cases[] = {
        {"1.234,00", 123400}, // separators go, decimals become digits
        {"-12", -12},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0}, // overflow
        {"12a", 0},
        {"1-2", 0},
        {"", 0},
        {".,;/", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DigitsToInt(QString::fromLatin1(c.text)), c.expected) << "'" << c.text << "'";
}
