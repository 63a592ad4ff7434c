#include "db/DateHelpers.h"
#include "import/venda/Valores.h"

#include <gtest/gtest.h>

using namespace qp::db;
using namespace qp::import;

TEST(DateHelpers, DayCountBothWays)
{
    // -1.25 is day -1, 29 December, plus a quarter day, so 06:00; added as one signed number it
    // would give 28 December at 18:00.
    const struct {
        QDateTime when;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(2016, 12, 5), QTime(12, 0)), 42709.5},
        {QDateTime(QDate(2026, 12, 14), QTime(18, 0)), 46370.75},
        // Before day zero the fraction is still the time of the day named by the whole part.
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {QDateTime(QDate(1899, 12, 28), QTime(18, 0)), -2.75},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DateTimeToDayCount(c.when), c.days) << c.when.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(DayCountToDateTime(c.days), c.when) << c.days;
    }

    // A fraction a hair short of the next day rounds to that day's midnight.
    EXPECT_EQ(DayCountToDateTime(42709.9999999999), QDateTime(QDate(2016, 12, 6), QTime(0, 0)));
    // Whole part -1 is 29 December and its fraction rounds up to a full day, hence the 30th
    // although the number is almost -2.
    EXPECT_EQ(DayCountToDateTime(-1.9999999999), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

TEST(DateHelpers, ConverteDataPreVenda)
{
    const QDate hoje(2016, 12, 20);
    QList<qp::import::venda::LinhaDoLog> linhas;
    EXPECT_EQ(qp::import::venda::Converte_Data_Pre_Venda(QStringLiteral("05122016"), hoje, linhas), QDate(2016, 12, 5));
    EXPECT_EQ(qp::import::venda::Converte_Data_Pre_Venda(QStringLiteral("29022016"), hoje, linhas), QDate(2016, 2, 29));
    EXPECT_TRUE(linhas.isEmpty());

    const char *bad[] = {"20161205", "", "0512201", "051220161", "29022017", "05122O16", "+5122016", "00122016"};
    for (const char *text : bad) {
        const QString t = QString::fromLatin1(text);
        linhas.clear();
        EXPECT_EQ(qp::import::venda::Converte_Data_Pre_Venda(t, hoje, linhas), hoje) << "'" << text << "'";
        ASSERT_EQ(linhas.size(), 1) << "'" << text << "'";
        EXPECT_EQ(linhas.front().texto, QStringLiteral("Data da Pré-Venda Inválida: ") + t) << "'" << text << "'";
        EXPECT_FALSE(linhas.front().erro);
    }
}
