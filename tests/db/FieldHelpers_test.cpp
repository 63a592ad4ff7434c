// The field readers and writers on real column types: their rules depend on
// the class the server reports for each column.
#include "TestServer.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Query.h"

#include <gtest/gtest.h>

using namespace qp::db;

namespace {

// Runs the typed readers and writers against a real table, since the same value is treated
// differently by column class. SetUp creates the table and opens the connection. The reader test
// calls row() for each case, which replaces the table's single row and hands back the shared query
// to read from. The writer test appends through a query of its own, then checks the stored row
// with plain SQL.
class FieldHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbs.erpSql().exec("CREATE TABLE `Campos` (`Id` INT AUTO_INCREMENT PRIMARY KEY, `Txt` VARCHAR(20), `Fix` CHAR(3),"
                          " `Num` INT, `Flag` TINYINT(1), `Valor` DECIMAL(18,4), `Dia` DATE, `Hora` TIME, `Quando` DATETIME,"
                          " `Memo` TEXT)");
        conn.setParams(qp::test::connectionParams(dbs.erp));
        conn.open();
    }

    // One row holding the given SQL values (in the column order above), opened and current.
    Query &row(const QString &values)
    {
        // The values are spliced in as SQL text, so callers quote strings and dates themselves and
        // give exactly nine. Deleting first leaves one row, so the unordered SELECT cannot land on
        // an earlier case.
        dbs.erpSql().exec(
            "DELETE FROM Campos; INSERT INTO Campos (Txt, Fix, Num, Flag, Valor, Dia, Hora, Quando, Memo) VALUES (" + values +
            ")");
        q.open();
        return q;
    }

    // Order matters: q is built on conn, and destruction runs in reverse, so the query and
    // connection go before the databases they use.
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
    // A boolean is true only for exactly 1: 2, 'S' and 'true' read false, and so does ' 1',
    // although its integer is 1. DECIMAL halves round to even as integers (2.5 gives 2, 3.5 gives
    // 4). Dates read as days since 1899-12-30, so noon on 1900-01-01 is 2.5, but as integers they
    // give 0.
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

TEST_F(FieldHelpersTest, WritersStoreInTheColumnsOwnRepresentation)
{
    // Limit 0 fetches the column types without any row, which is all append() needs.
    Query t(conn, "T", "Select * From `Campos` Limit 0");
    t.open();
    t.append();
    SetFieldBool(t.field("Txt"), true);
    SetFieldBool(t.field("Num"), true);
    SetFieldBool(t.field("Flag"), true);
    SetFieldBool(t.field("Dia"), true); // cannot hold a boolean: left NULL, no error
    SetFieldInt(t.field("Fix"), 7);
    SetFieldFloat(t.field("Valor"), 0.03125); // an exact half: ties to even
    // Day 42709 after 1899-12-30 is 2016-12-05, and the half is noon.
    SetFieldFloat(t.field("Quando"), 42709.5);
    // Unlike the boolean writer, the integer writer refuses a date column; the pending row must
    // survive that, as it is posted next.
    EXPECT_THROW(SetFieldInt(t.field("Dia"), 3), DbError);
    t.post();
    // concat_ws skips NULLs, so ifnull keeps Dia's place visible in the result.
    EXPECT_EQ(dbs.erpSql().value("Select concat_ws('|', Txt, Fix, Num, Flag, Valor, ifnull(Dia, 'null'), Quando) From Campos"),
              "1|7|1|1|0.0312|null|2016-12-05 12:00:00");
}

} // namespace
