// The reading of named queries' SQL: `:Name` parameters, `&Name` macros and statement
// splitting, none of which may touch quoted text or comments.
#include "db/SqlText.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << '"' << list.join(u'|').toStdString() << '"'; }

using namespace qp::db::sqltext;

namespace {

TEST(SqlText, ParametersBecomePositionalOutsideQuotesAndComments)
{
    const struct {
        const char *sql;
        const char *texto;
        QStringList nomes;
    } casos[] = {
        {"Select * From t Where a = :Id And b = :Id_Nota2", "Select * From t Where a = ? And b = ?", {"Id", "Id_Nota2"}},
        {":A,:A", "?,?", {"A", "A"}}, // each use is its own position
        {"'a:b' :X", "'a:b' ?", {"X"}},
        {"\"a:b\" `c:d` :X", "\"a:b\" `c:d` ?", {"X"}},
        {"'it''s :no' :Sim", "'it''s :no' ?", {"Sim"}},   // a doubled quote stays inside
        {"'it\\'s :no' :Sim", "'it\\'s :no' ?", {"Sim"}}, // so does an escaped one
        {"`a\\` :X", "`a\\` ?", {"X"}},                   // no escapes in a quoted name
        {"-- :no\n:Sim", "-- :no\n?", {"Sim"}},
        {"# :no\n:Sim", "# :no\n?", {"Sim"}},
        {"/* :no */ :Sim", "/* :no */ ?", {"Sim"}},
        {"1 --:X", "1 --?", {"X"}},           // "--" without a blank is no comment
        {"-- 'x\n:Sim", "-- 'x\n?", {"Sim"}}, // a quote in a comment opens nothing
        {"a::int, b := 1, c = :1", "a::int, b := 1, c = :1", {}},
        {"'abc :X", "'abc :X", {}}, // an unclosed quote runs to the end
        {"/* :X", "/* :X", {}},
        {"", "", {}},
    };
    for (const auto &caso : casos) {
        const Prepared p = ToPositional(QString::fromUtf8(caso.sql));
        EXPECT_EQ(p.text, QString::fromUtf8(caso.texto)) << caso.sql;
        EXPECT_EQ(p.paramNames, caso.nomes) << caso.sql;
    }
}

TEST(SqlText, MacrosAreReplacedByTheirTextWithoutRegardToCase)
{
    const QHash<QString, QString> macros = {{QStringLiteral("Limite"), QStringLiteral("Limit 0")},
                                            {QStringLiteral("Tabela"), QStringLiteral("`VALIDACAODTO`")}};
    const struct {
        const char *sql;
        const char *esperado;
    } casos[] = {
        {"Select * From &Tabela &Limite", "Select * From `VALIDACAODTO` Limit 0"},
        {"&LIMITE", "Limit 0"},
        {"a &Nada b", "a  b"}, // a macro without a value stands for nothing
        {"a && b, x&&Limite", "a && b, x&&Limite"},
        {"'&Limite' `&Limite` \"&Limite\"", "'&Limite' `&Limite` \"&Limite\""},
        {"-- &Limite\n&Limite", "-- &Limite\nLimit 0"},
        {"/* &Limite */", "/* &Limite */"},
        {"& Limite", "& Limite"},
    };
    for (const auto &caso : casos) {
        EXPECT_EQ(ExpandMacros(QString::fromUtf8(caso.sql), macros), QString::fromUtf8(caso.esperado)) << caso.sql;
    }
    // The text put in is not read again for macros.
    EXPECT_EQ(ExpandMacros(QStringLiteral("&A"),
                           {{QStringLiteral("A"), QStringLiteral("&B")}, {QStringLiteral("B"), QStringLiteral("x")}}),
              "&B");
}

TEST(SqlText, AScriptSplitsAtSemicolonsOutsideQuotesAndComments)
{
    const struct {
        const char *sql;
        QStringList esperado;
    } casos[] = {
        {"A; B;; ;C", {"A", "B", "C"}},
        {"INSERT INTO t VALUES ('a;b'); B", {"INSERT INTO t VALUES ('a;b')", "B"}},
        {"A -- x;y\n; B", {"A -- x;y", "B"}},
        {"A # x;y\n; B", {"A # x;y", "B"}},
        {"/* ; */ A; B", {"/* ; */ A", "B"}},
        {"'a\\';b'; C", {"'a\\';b'", "C"}},
        {"`a;b`; C", {"`a;b`", "C"}},
        {"  single  ", {"single"}},
        {"", {}},
        {" ; ;\n", {}},
    };
    for (const auto &caso : casos) {
        EXPECT_EQ(SplitStatements(QString::fromUtf8(caso.sql)), caso.esperado) << caso.sql;
    }
}

TEST(SqlText, ANameIsQuotedWithItsBackticksDoubled)
{
    EXPECT_EQ(QuoteName(QStringLiteral("fis_Notas_Saidas")), "`fis_Notas_Saidas`");
    EXPECT_EQ(QuoteName(QStringLiteral("a`b")), "`a``b`");
    EXPECT_EQ(ToPositional(QuoteName(QStringLiteral("x:y`; :z"))).paramNames, QStringList());
    EXPECT_EQ(SplitStatements(QuoteName(QStringLiteral("x;`y"))).size(), 1);
}

} // namespace
