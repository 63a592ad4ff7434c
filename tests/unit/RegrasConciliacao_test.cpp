// A register's day against its Z-reduction, from tables of cases: the difference and the
// coupons nothing explains, a waiting or put-aside sale accounted for, cancellations
// (imported or waiting), a sale found on both sides counted once, a day without its
// Z-reduction; money as the ERP shows it and the JSON's field names. And the kept rows of a
// put-aside sale read back exactly as they were written.
#include "import/LinhasGuardadas.h"
#include "import/RegrasConciliacao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <limits>

using namespace qp::import;

namespace {

// Money is held in ten-thousandths. The cast cuts towards zero, so a half is added away from zero
// first: 157.21 gives 1572100 even if the product falls just below it.
constexpr Valor4 reais(double v) { return static_cast<Valor4>(v * 10000 + (v < 0 ? -0.5 : 0.5)); }

// Z net 30,00 over coupons 1 to 3, unless the case says otherwise.
ReducaoDoDia z(double bruto = 30, double cancelamentos = 0, double descontos = 0, qint64 coo = 3, qint64 ccf = 2)
{
    // Net is gross less cancellations and discounts. The expected results fit a coupon range from
    // coo - ccf to coo: 3 - 2 = 1, hence coupons 1 to 3.
    return {reais(bruto), reais(cancelamentos), reais(descontos), coo, ccf};
}

// Filled by position, so the order of the fields matters; the last three counts default to 0 and a
// case may leave them out.
struct Caso {
    const char *nome;
    DiaDoCaixa dia;
    double diferenca;
    QList<qint64> aConferir;
    int aguardando = 0;
    int deLado = 0;
    int canceladas = 0;
};

TEST(RegrasConciliacao, TheDifferenceAndTheCouponsNothingExplains)
{
    const QDate d(2025, 3, 14);
    // After the Z-reduction a day lists the ERP's invoices, then the sales waiting, then those put
    // aside; a final true marks a cancellation. With gross 45, cancellations 5 and discounts 10
    // the net is 30, met by invoices of 10 and 20, the cancelled 5 staying out. With a
    // cancellation waiting, 30 - 10 = 20 is met by invoices 1 and 3, as invoice 2 no longer
    // counts. The surplus case gives 20 - 25 = -5.
    const Caso casos[] = {
        {"balances", {"ECF1", 1, d, z(), {{1, reais(10)}, {2, reais(10)}, {3, reais(10)}}, {}, {}}, 0, {}},
        {"gross includes discounts and cancellations",
         {"ECF1", 1, d, z(45, 5, 10), {{1, reais(10)}, {2, reais(20)}, {3, reais(5), true}}, {}, {}},
         0,
         {},
         0,
         0,
         1},
        {"a coupon missing from the ERP", {"ECF1", 1, d, z(), {{1, reais(10)}, {2, reais(10)}}, {}, {}}, 10, {3}},
        {"waiting and put aside account for the rest",
         {"ECF1", 1, d, z(), {{1, reais(10)}}, {{"L2", 2, reais(10)}}, {{"L3", 3, reais(10)}}},
         0,
         {},
         1,
         1},
        {"a sale the ERP holds whose rows are still in the point of sale counts once",
         {"ECF1", 1, d, z(), {{1, reais(10)}, {2, reais(10)}, {3, reais(10)}}, {{"L1", 1, reais(10)}}, {}},
         0,
         {},
         0},
        {"a move interrupted half way counts once, as waiting",
         {"ECF1", 1, d, z(), {{1, reais(10)}, {2, reais(10)}}, {{"L3", 3, reais(10)}}, {{"L3", 3, reais(10)}}},
         0,
         {},
         1,
         0},
        {"a cancellation imported",
         {"ECF1", 1, d, z(30, 10), {{1, reais(10)}, {2, reais(10), true}, {3, reais(10)}}, {}, {}},
         0,
         {},
         0,
         0,
         1},
        {"a cancellation waiting takes its invoice out",
         {"ECF1", 1, d, z(30, 10), {{1, reais(10)}, {2, reais(10)}, {3, reais(10)}}, {{"C2", 2, 0, true}}, {}},
         0,
         {},
         1},
        {"a sale and its cancellation both waiting",
         {"ECF1", 1, d, z(30, 10), {{1, reais(10)}, {3, reais(10)}}, {{"L2", 2, reais(10)}, {"L2", 2, 0, true}}, {}},
         0,
         {},
         2},
        {"a cancellation whose invoice is cancelled already counts no more",
         {"ECF1", 1, d, z(30, 10), {{1, reais(10)}, {2, reais(10), true}, {3, reais(10)}}, {{"C2", 2, 0, true}}, {}},
         0,
         {},
         0,
         0,
         1},
        {"more in the ERP than the Z says",
         {"ECF1", 1, d, z(20, 0, 0, 2, 1), {{1, reais(10)}, {2, reais(10)}, {9, reais(5)}}, {}, {}},
         -5,
         {}},
        {"half a cent is no difference",
         {"ECF1", 1, d, ReducaoDoDia{reais(30) + 50, 0, 0, 3, 2}, {{1, reais(10)}, {2, reais(10)}, {3, reais(10)}}, {}, {}},
         0,
         {}},
        {"a counter that ran backwards walks no range", {"ECF1", 1, d, z(10, 0, 0, 5, -999990), {{1, reais(10)}}, {}, {}}, 0, {}},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nome);
        const ConciliacaoDoDia c = Concilia(caso.dia);
        // Compared in cents, since the half-cent case leaves a raw difference of 50
        // ten-thousandths that must count as zero.
        EXPECT_EQ(Centavos(c.diferenca), Centavos(reais(caso.diferenca)));
        // This holds because every case in the table has its Z-reduction; a day without one does
        // not balance whatever its sums.
        EXPECT_EQ(c.confere(), caso.diferenca == 0);
        EXPECT_EQ(c.aConferir, caso.aConferir);
        EXPECT_EQ(c.aguardando, caso.aguardando);
        EXPECT_EQ(c.deLado, caso.deLado);
        // Counts invoices the ERP already holds as cancelled; a cancellation still waiting is
        // counted in aguardando and leaves this at 0.
        EXPECT_EQ(c.canceladas, caso.canceladas);
    }
}

TEST(RegrasConciliacao, ADayWithInvoicesAndNoZReductionDoesNotBalance)
{
    const ConciliacaoDoDia c = Concilia({"ECF1", 1, QDate(2025, 3, 14), std::nullopt, {{1, reais(10)}}, {}, {}});
    EXPECT_TRUE(c.semReducao);
    EXPECT_FALSE(c.confere());
    EXPECT_EQ(c.totalErp, reais(10));
    // The range comes from the Z-reduction's counters, so without them there is none to check
    // coupons against.
    EXPECT_FALSE(c.faixa.has_value());
    const QJsonObject o = QJsonDocument::fromJson(JsonDaConciliacao({c})).array().first().toObject();
    EXPECT_TRUE(o.value("z_missing").toBool());
    // A key left out would read as undefined, for which isNull() is false: the field must be
    // written as an explicit null, distinct from a net of zero.
    EXPECT_TRUE(o.value("z_net").isNull());
    EXPECT_TRUE(o.value("difference").isNull());
    EXPECT_NE(TabelaDaConciliacao({c}, c.dia, c.dia).indexOf("sem redução Z"), -1);
}

TEST(RegrasConciliacao, AWideRangeIsCountedNotListedWhole)
{
    // 5000 - 4999 = 1, so coupons 1 to 5000 are expected and none is in the three lists; the money
    // is zero to leave just the range at work.
    DiaDoCaixa dia{"ECF1", 1, QDate(2025, 3, 14), z(0, 0, 0, 5000, 4999), {}, {}, {}};
    const ConciliacaoDoDia c = Concilia(dia);
    EXPECT_EQ(c.aConferirTotal, 5000);
    // The total is counted in full while the list stops at its limit, so code that needs the
    // number of coupons must read aConferirTotal and not the list's size.
    EXPECT_EQ(c.aConferir.size(), kAConferirMax);
    // The listed coupons are joined into one run, and the remainder is 5000 - 1000 = 4000.
    EXPECT_NE(LinhaDaConciliacao(c).indexOf("1-1000, e mais 4000"), -1) << LinhaDaConciliacao(c).toStdString();
}

TEST(RegrasConciliacao, MoneyAsTheErpShowsIt)
{
    EXPECT_EQ(DinheiroErp(0), "0,00");
    EXPECT_EQ(DinheiroErp(reais(157.21)), "157,21");
    // 1234.5678 rounds up to 1234.57.
    EXPECT_EQ(DinheiroErp(12345678), "1.234,57");
    // The whole part is 0 here, so the sign cannot be taken from it.
    EXPECT_EQ(DinheiroErp(-1000), "-0,10");
    EXPECT_EQ(DinheiroErp(reais(-1234567.5)), "-1.234.567,50");
    EXPECT_EQ(DinheiroErp(50), "0,00"); // half a cent to the even cent
    // 1.5 cents goes to 2, the even neighbour; together with 0.5 going to 0 above, this tells
    // half-to-even from rounding halves up.
    EXPECT_EQ(DinheiroErp(150), "0,02");
    EXPECT_EQ(DinheiroErp(-150), "-0,02");
}

TEST(RegrasConciliacao, TheJsonHasEveryFieldUnderItsName)
{
    // The difference is 30 - 10.5 - 4.25 - 1 = 14.25, the cancelled 9.5 being left out. These
    // amounts are exact in binary, so the doubles can be compared for equality.
    const ConciliacaoDoDia c = Concilia({"ECF1",
                                         7,
                                         QDate(2025, 3, 14),
                                         z(),
                                         {{1, reais(10.5)}, {2, reais(9.5), true}},
                                         {{"L3", 3, reais(4.25)}},
                                         {{"L4", 4, reais(1)}}});
    const QJsonDocument doc = QJsonDocument::fromJson(JsonDaConciliacao({c}));
    ASSERT_TRUE(doc.isArray());
    const QJsonObject o = doc.array().first().toObject();
    EXPECT_EQ(o.value("register").toString(), "ECF1");
    EXPECT_EQ(o.value("day").toString(), "2025-03-14");
    EXPECT_EQ(o.value("z_net").toDouble(), 30.0);
    EXPECT_EQ(o.value("erp_total").toDouble(), 10.5);
    EXPECT_EQ(o.value("erp_count").toInt(), 1);
    EXPECT_EQ(o.value("cancelled_count").toInt(), 1);
    EXPECT_EQ(o.value("waiting_total").toDouble(), 4.25);
    EXPECT_EQ(o.value("waiting_count").toInt(), 1);
    EXPECT_EQ(o.value("aside_total").toDouble(), 1.0);
    EXPECT_EQ(o.value("aside_count").toInt(), 1);
    EXPECT_EQ(o.value("difference").toDouble(), 14.25);
    // Coupons 1 to 3 are all accounted for, yet money is missing: an empty list does not mean a
    // balanced day.
    EXPECT_EQ(o.value("unexplained_coupons").toArray(), QJsonArray());
    EXPECT_FALSE(o.value("z_missing").toBool());
    EXPECT_FALSE(o.value("balanced").toBool());
}

TEST(LinhasGuardadas, EveryKindOfValueReadsBackExactly)
{
    // The largest 64-bit integer does not fit a JSON double exactly, the decimal stays text to
    // keep its digits, and the bytes need an explicit length because they begin with a zero.
    const QList<LinhaGuardada> linhas{
        {"VENDADTO",
         {"VENDADTO_ID", "ID", "NUMCUPOM", "TOTVENDA", "DATAMOVI", "CANCELADA", "BRUTO"},
         {QVariant(std::numeric_limits<qlonglong>::max()), QString("L1 ção\n\x1b[31m"), QVariant(-7LL),
          QString("123456789012345.1234"), QString("05122016"), QVariant(), QVariant(QByteArray("\x00\xff\x01 ", 4))}},
        {"VALIDACAODTO", {"VALIDACAODTO_ID"}, {QVariant(1LL)}},
    };
    const std::optional<QList<LinhaGuardada>> lidas = LinhasDeJson(LinhasParaJson(linhas));
    ASSERT_TRUE(lidas.has_value());
    EXPECT_EQ(*lidas, linhas);
    for (qsizetype i = 0; i < linhas.front().valores.size(); ++i) {
        // Equality of variants may hold across number types, so the type is checked as well.
        EXPECT_EQ(lidas->front().valores[i].typeId(), linhas.front().valores[i].typeId()) << i;
    }
}

TEST(LinhasGuardadas, TextThatIsNoListOfRowsIsRefused)
{
    // The texts fail at different depths: nothing to parse, an object for the list, a number for a
    // row, one column with no value, a malformed integer, undecodable bytes, and a value without
    // its kind.
    for (const char *json :
         {"", "{}", "[1]", R"([{"tabela":"T","colunas":["A"],"valores":[]}])",
          R"([{"tabela":"T","colunas":["A"],"valores":[{"i":"12x"}]}])",
          R"([{"tabela":"T","colunas":["A"],"valores":[{"b":"***"}]}])", R"([{"tabela":"T","colunas":["A"],"valores":[12]}])"}) {
        EXPECT_FALSE(LinhasDeJson(json).has_value()) << json;
    }
}

} // namespace
