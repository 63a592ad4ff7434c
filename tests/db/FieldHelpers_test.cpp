// The field readers, writers and literals on real column types: their rules depend on
// the class the server reports for each column.
#include "TestServer.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/Query.h"

#include <gtest/gtest.h>

using namespace qp::db;

namespace {

// Runs the field readers, writers, literals and copying against a scratch table whose columns
// cover text, integer, flag, decimal, date, time and memo types. SetUp creates the table through
// the raw ERP connection and opens conn on the same database. Reading tests call row(), which
// replaces the table's contents and reopens the shared query q. Writing tests open a query that
// returns no rows, append to it, and then post the new row or inspect it while it is pending.
class FieldHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbs.erpSql().exec(
            "CREATE TABLE `Campos` (`Id` INT AUTO_INCREMENT PRIMARY KEY, `Txt` VARCHAR(20), `Fix` CHAR(3),"
            " `Num` INT, `Flag` TINYINT(1), `Valor` DECIMAL(18,4), `Dia` DATE, `Hora` TIME, `Quando` DATETIME,"
            " `Memo` TEXT)");
        conn.setParams(qp::test::connectionParams(dbs.erp));
        conn.open();
    }

    // One row holding the given SQL values (in the column order above), opened and current.
    Query &row(const QString &values)
    {
        // Deleting first keeps the table at one row, so the reopened query stands on the row just
        // inserted. Id is left out and goes on counting, so no test can rely on its value.
        dbs.erpSql().exec("DELETE FROM Campos; INSERT INTO Campos (Txt, Fix, Num, Flag, Valor, Dia, Hora, Quando, Memo) VALUES (" +
                          values + ")");
        q.open();
        // This is the same q on every call: a reference kept from an earlier row() shows the new
        // row after a later one.
        return q;
    }

    // Members are destroyed in reverse order, so the query and the connection go before the
    // databases they use.
    qp::test::ScratchDatabases dbs;
    Connection conn{"test"};
    Query q{conn, "Campos_Query", "Select * From `Campos`"};
};

TEST_F(FieldHelpersTest, ReadersNeverFailAndFollowTheColumnClass)
{
    struct Case {
        const char *values;
        const char *field;
        qint32 asInt;
        double asFloat;
        bool asBool;
    };
    // Only a value of exactly 1 reads as true: 2 is false, and the text ' 1' is false although it
    // reads as the number 1. Decimals become integers with ties to even, so 2.5 gives 2 and 3.5
    // gives 4. Dates read as days since 1899-12-30 in the float reader only; 1900-01-01 at noon is
    // 2.5, while its integer is 0.
    const Case cases[] = {
        {"NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Num", 0, 0, false},
        {"'abc', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Txt", 0, 0, false},
        {"'1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Txt", 1, 1, true},
        {"' 1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Txt", 1, 1, false},
        {"'S', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Txt", 0, 0, false},
        {"'true', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Txt", 0, 0, false},
        {"NULL, '1', NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Fix", 1, 1, true},
        {"NULL, 'S', NULL, NULL, NULL, NULL, NULL, NULL, NULL", "Fix", 0, 0, false},
        {"NULL, NULL, 2, NULL, NULL, NULL, NULL, NULL, NULL", "Num", 2, 2, false},
        {"NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL", "Num", 1, 1, true},
        {"NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL", "Flag", 1, 1, true},
        {"NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL", "Flag", 0, 0, false},
        {"NULL, NULL, NULL, NULL, 2.5, NULL, NULL, NULL, NULL", "Valor", 2, 2.5, false},
        {"NULL, NULL, NULL, NULL, 3.5, NULL, NULL, NULL, NULL", "Valor", 4, 3.5, false},
        {"NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL", "Valor", 1, 1, true},
        {"NULL, NULL, NULL, NULL, NULL, '1899-12-31', NULL, NULL, NULL", "Dia", 0, 1, false},
        {"NULL, NULL, NULL, NULL, NULL, NULL, NULL, '1900-01-01 12:00:00', NULL", "Quando", 0, 2.5, false},
    };
    for (const Case &c : cases) {
        Query &r = row(c.values);
        const Field f = r.field(c.field);
        EXPECT_EQ(GetFieldInt(f), c.asInt) << c.values << " " << c.field;
        EXPECT_EQ(GetFieldInt64(f), c.asInt) << c.values << " " << c.field;
        EXPECT_DOUBLE_EQ(GetFieldFloat(f), c.asFloat) << c.values << " " << c.field;
        EXPECT_EQ(GetFieldBool(f), c.asBool) << c.values << " " << c.field;
    }
}

TEST_F(FieldHelpersTest, LiteralsByClass)
{
    // After the C++ and SQL escapes the stored text is O'Hara\x. Its literal doubles both the
    // quote and the backslash.
    Query &r = row("'O''Hara\\\\x', 'ab', 42, 1, 1234.5, '2016-12-05', '13:05:09', '2016-12-05 13:05:09', 'memo'");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Txt")), "'O''Hara\\\\x'");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Fix")), "'ab'");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Num")), "42");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Flag")), "True");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Valor")), "1234.50");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Dia")), "'2016-12-05'");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Hora")), "'13:05:09'");
    EXPECT_EQ(FieldToSqlLiteral(r.field("Quando")), "'2016-12-05 13:05:09'");
    // The column holds 'memo', yet the literal is Null: the column's class decides here, not the
    // value.
    EXPECT_EQ(FieldToSqlLiteral(r.field("Memo")), "Null");

    Query &n = row("NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL");
    const std::pair<const char *, const char *> nulls[] = {
        {"Txt", "Null"}, {"Fix", "Null"}, {"Num", "0"}, {"Flag", "False"}, {"Valor", "0.00"},
        {"Dia", "Null"}, {"Hora", "Null"}, {"Quando", "Null"}, {"Memo", "Null"}};
    for (const auto &[field, literal] : nulls) {
        EXPECT_EQ(FieldToSqlLiteral(n.field(field)), literal) << field;
    }

    // A value the fixed point cannot hold gives what NULL gives.
    Query huge(conn, "Grande", "Select 1e300 As `Grande`");
    huge.open();
    EXPECT_EQ(FieldToSqlLiteral(huge.field("Grande")), "0.00");

    // The literal of a text, put back into a statement, gives the text itself.
    Query &r2 = row("'a\\\\'' Or 1=1 -- ', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL");
    const QString literal = FieldToSqlLiteral(r2.field("Txt"));
    // The text has a backslash right before a quote. If only the quote were doubled, the backslash
    // would escape the first of the pair and the second would end the literal early.
    EXPECT_EQ(dbs.erpSql().value("Select " + literal), r2.field("Txt").asString());
}

TEST_F(FieldHelpersTest, WritersStoreInTheColumnsOwnRepresentation)
{
    // Limit 0 brings the column definitions without rows, which is all that append needs.
    Query t(conn, "T", "Select * From `Campos` Limit 0");
    t.open();
    t.append();
    SetFieldBool(t.field("Txt"), true);
    SetFieldBool(t.field("Num"), true);
    SetFieldBool(t.field("Flag"), true);
    SetFieldBool(t.field("Dia"), true); // cannot hold a boolean: left NULL, no error
    SetFieldInt(t.field("Fix"), 7);
    // 0.03125 is 1/32, exact in binary, so it lies truly halfway between 0.0312 and 0.0313; the
    // even last digit wins.
    SetFieldFloat(t.field("Valor"), 0.03125); // an exact half: ties to even
    // Day 42709 counted from 1899-12-30 is 2016-12-05, and the half is noon.
    SetFieldFloat(t.field("Quando"), 42709.5);
    // Unlike the boolean writer, the integer writer throws on a date column. The pending row
    // survives the exception and can still be posted.
    EXPECT_THROW(SetFieldInt(t.field("Dia"), 3), DbError);
    t.post();
    // concat_ws skips NULLs, so ifnull is needed to keep Dia visible in its place.
    EXPECT_EQ(dbs.erpSql().value("Select concat_ws('|', Txt, Fix, Num, Flag, Valor, ifnull(Dia, 'null'), Quando) From Campos"),
              "1|7|1|1|0.0312|null|2016-12-05 12:00:00");
}

TEST_F(FieldHelpersTest, CopyMatchingFieldsCopiesByNameNullsIncluded)
{
    row("'abc', 'X', NULL, 1, 2.5, NULL, NULL, NULL, NULL");
    Query target(conn, "Alvo", "Select `Id`, `Txt`, `Num`, `Valor` As `VALOR`, `Dia` As `Outro` From `Campos` Limit 0");
    target.open();
    target.append();
    // The 9 is there to be overwritten: a copy that skipped NULL sources would leave it standing.
    target.field("Num").setValue(9);
    EXPECT_EQ(CopyMatchingFields(q, target), 4); // Id, Txt, Num (NULL) and VALOR
    EXPECT_EQ(target.field("Txt").asString(), "abc");
    EXPECT_TRUE(target.field("Num").isNull());
    EXPECT_DOUBLE_EQ(GetFieldFloat(target.field("VALOR")), 2.5);
    EXPECT_TRUE(LastHelperError().isEmpty());

    Query empty(conn, "Vazia", "Select * From `Campos` Where 1 = 0");
    empty.open();
    EXPECT_EQ(CopyMatchingFields(empty, target), 0);
    EXPECT_EQ(LastHelperError(), QString("Tabela origem está vazia."));
    // Indexes start at zero and names match without regard to case, so Outro, the fifth column, is
    // 4. The name behind an alias is not found.
    EXPECT_EQ(FieldIndexOf(target, "outro"), 4);
    EXPECT_EQ(FieldIndexOf(target, "Dia"), -1);
}

} // namespace
