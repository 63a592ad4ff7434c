/*
 * Checks the SQL that writes one table's rows back from a query, as text and without a server.
 * TargetOf takes the query's column metadata and settles which table is written; Insert, Update
 * and Delete combine that target with the assigned flags or key names into a RowStatement. The
 * statement refers to columns by their position in the query, so the expected lists of values and
 * keys are indexes and not data. What can't be written raises a DbError that starts with the
 * query's name.
 */
#include "db/DbError.h"
#include "db/RowWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show the statements as text.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace qp::db;
using namespace qp::db::rowwriter;

namespace {

// Builds the metadata of one result column: name is what the query calls it, orgName what the
// table calls it, and the two are equal unless orgName is given. A null table stands for an
// expression, which has no original name, table or database.
Column column(const char *name, const char *table, const char *orgName = nullptr, bool autoIncrement = false)
{
    Column c;
    c.name = QString::fromUtf8(name);
    c.orgName = table ? QString::fromUtf8(orgName ? orgName : name) : QString();
    c.orgTable = QString::fromUtf8(table ? table : "");
    c.database = table ? QStringLiteral("erp") : QString();
    c.autoIncrement = autoIncrement;
    return c;
}

// A read of Produtos joined to Grupos, with an alias and an expression: only Produtos's own
// columns are ever written.
const QVector<Column> kProdutos = {
    column("ID", "Produtos", "ID", true), column("Nome", "Produtos"), column("Preco_Venda", "Produtos", "Preco"),
    column("Grupo", "Grupos", "Nome"),    column("Total", nullptr),
};

// A table that declares no key; one of its names needs quoting.
const QVector<Column> kLog = {
    column("Quando", "Log"),
    column("Texto`Livre", "Log"),
};

// One flag per query column, true for those listed. Each index must be below count, and count must
// match the number of columns in the query.
QVector<bool> assigned(std::initializer_list<int> columns, qsizetype count)
{
    QVector<bool> a(count, false);
    for (int c : columns) {
        a[c] = true;
    }
    return a;
}

} // namespace

TEST(RowWriter, StatementsForAPostOrADelete)
{
    // The lambdas in the table capture both targets by reference, so they must be declared before
    // it.
    const Target produtos = TargetOf(QStringLiteral("Q"), kProdutos);
    const Target log = TargetOf(QStringLiteral("Q"), kLog);
    const struct {
        const char *what;
        std::function<RowStatement()> make;
        const char *sql;
        QVector<int> values;
        QVector<int> keys;
        const char *probe;
        int autoIncrement;
    } cases[] = {
        {"insert: only the assigned columns of the table, by their own names",
         [&] {
             // Positions 3 and 4 are Grupos's column and the expression, so they drop out.
             // Position 2 is written as Preco, not as its alias Preco_Venda.
             return Insert(produtos, assigned({1, 2, 3, 4}, 5));
         },
         "INSERT INTO `erp`.`Produtos` (`Nome`,`Preco`) VALUES (?,?)",
         {1, 2},
         {},
         "",
         0},
        {"insert of several rows, the keys handed back",
         [&] {
             // Three rows repeat the placeholders but values lists the columns of one row, so the
             // six parameters are 0, 1 taken three times.
             return Insert(produtos, assigned({0, 1}, 5), 3, true);
         },
         "INSERT INTO `erp`.`Produtos` (`ID`,`Nome`) VALUES (?,?),(?,?),(?,?) RETURNING `ID`",
         {0, 1},
         {},
         "",
         0},
        {"insert into a table without auto-increment asks for no key",
         [&] { return Insert(log, assigned({1}, 2), 1, true); },
         "INSERT INTO `erp`.`Log` (`Texto``Livre`) VALUES (?)",
         {1},
         {},
         "",
         -1},
        {"update by the key: only the assigned columns",
         [&] {
             return Update(produtos, assigned({2, 3}, 5), {QStringLiteral("ID")});
         },
         "UPDATE `erp`.`Produtos` SET `Preco` = ? WHERE `ID` = ?",
         {2},
         {0},
         "",
         -1},
        {"update by a key of two columns, found without regard to case",
         [&] {
             // The key names go into the SQL as given, while keys holds the positions they
             // matched: "preco" finds position 2 by its original name.
             return Update(produtos, assigned({1}, 5), {QStringLiteral("id"), QStringLiteral("preco")});
         },
         "UPDATE `erp`.`Produtos` SET `Nome` = ? WHERE `id` = ? AND `preco` = ?",
         {1},
         {0, 2},
         "",
         -1},
        {"update of a keyless table: every column compared null-safe, one row at most",
         [&] { return Update(log, assigned({1}, 2), {}); },
         "UPDATE `erp`.`Log` SET `Texto``Livre` = ? WHERE `Quando` <=> ? AND `Texto``Livre` <=> ? LIMIT 1",
         {1},
         {0, 1},
         "SELECT 1 FROM `erp`.`Log` WHERE `Quando` <=> ? AND `Texto``Livre` <=> ? LIMIT 2 FOR UPDATE",
         -1},
        {"delete by the key",
         [&] { return Delete(produtos, {QStringLiteral("ID")}); },
         "DELETE FROM `erp`.`Produtos` WHERE `ID` = ?",
         {},
         {0},
         "",
         -1},
        {"delete from a keyless table",
         [&] { return Delete(log, {}); },
         "DELETE FROM `erp`.`Log` WHERE `Quando` <=> ? AND `Texto``Livre` <=> ? LIMIT 1",
         {},
         {0, 1},
         "SELECT 1 FROM `erp`.`Log` WHERE `Quando` <=> ? AND `Texto``Livre` <=> ? LIMIT 2 FOR UPDATE",
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RowStatement s = c.make();
        EXPECT_EQ(s.sql, QString::fromUtf8(c.sql));
        // The two lists follow the order of the placeholders: values fill VALUES or SET first,
        // then keys fill WHERE.
        EXPECT_EQ(s.values, c.values);
        EXPECT_EQ(s.keys, c.keys);
        // Only a statement without a key has a probe. It repeats the WHERE with LIMIT 2, enough to
        // tell one matching row from several, which the LIMIT 1 of the write would hide. Comparing
        // with <=> lets a NULL match a NULL, where = would find no row.
        EXPECT_EQ(s.probe, QString::fromUtf8(c.probe));
        EXPECT_EQ(s.autoIncrement, c.autoIncrement);
    }
}

TEST(RowWriter, TheTableIsTheFirstColumnsAndNeedsNoDatabase)
{
    // The leading expression has no table, so it is passed over and Grupos is taken from the
    // second column.
    const Target t = TargetOf(QStringLiteral("Q"), {column("Total", nullptr), column("Nome", "Grupos")});
    EXPECT_EQ(t.table, QStringLiteral("Grupos"));
    EXPECT_EQ(DatabaseOf(t), QStringLiteral("erp"));

    QVector<Column> bare = {column("Nome", "Grupos")};
    // Without a database the table's name stands alone, with no empty qualifier before it.
    bare[0].database.clear();
    EXPECT_EQ(Delete(TargetOf(QStringLiteral("Q"), bare), {}).sql,
              QStringLiteral("DELETE FROM `Grupos` WHERE `Nome` <=> ? LIMIT 1"));
}

TEST(RowWriter, AnUpdateWritesOnlyWhenATableColumnWasAssigned)
{
    const Target produtos = TargetOf(QStringLiteral("Q"), kProdutos);
    // With none of the table's own columns assigned, an UPDATE would have nothing to put after
    // SET.
    EXPECT_TRUE(AssignsAny(produtos, assigned({2}, 5)));
    EXPECT_FALSE(AssignsAny(produtos, assigned({3, 4}, 5))); // another table's, an expression
    EXPECT_FALSE(AssignsAny(produtos, assigned({}, 5)));
}

TEST(RowWriter, WhatCannotBeWrittenIsRefusedWithTheQuerysName)
{
    // Returns the text of the DbError that f raises. A call that raises nothing gives "no error",
    // so a missing refusal fails as a plain difference of text.
    const auto message = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const DbError &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message([] { TargetOf(QStringLiteral("Q"), {column("Total", nullptr)}); }), QStringLiteral("Q: no table to write"));
    const Target produtos = TargetOf(QStringLiteral("Q"), kProdutos);
    EXPECT_EQ(message([&] { Update(produtos, assigned({1}, 5), {QStringLiteral("Codigo")}); }),
              QStringLiteral("Q: key column Codigo of Produtos is not in the query"));
    EXPECT_EQ(message([&] { Delete(produtos, {QStringLiteral("Preco_Venda")}); }),
              QStringLiteral("Q: key column Preco_Venda of Produtos is not in the query")); // an alias is no column's name
    QVector<Column> unnamed = {column("X", "T")};
    // The column still names table T, so a target is found, but without an original name a keyless
    // delete has nothing to put in its WHERE.
    unnamed[0].orgName.clear();
    EXPECT_EQ(message([&] { Delete(TargetOf(QStringLiteral("Q"), unnamed), {}); }),
              QStringLiteral("Q: no column of T to find the row by"));
}
