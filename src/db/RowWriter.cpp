/*
 * Builds the SQL text of an INSERT, UPDATE or DELETE for one table out of a query's columns, along
 * with the indexes of the columns to bind to its placeholders. A caller makes a Target with
 * TargetOf and passes it to Insert, Update or Delete. The last two share whereOf, which fills the
 * statement's keys, and its probe when no key columns are given. The indexes are positions in
 * target.columns, so that list must keep its order until the values are bound.
 */
#include "db/RowWriter.h"

#include "db/DbError.h"
#include "db/SqlText.h"

namespace qp::db::rowwriter {
namespace {

// A computed column such as COUNT(*) has no original name, so it can be neither written nor
// searched by.
bool ofTable(const Target &target, const Column &c) { return c.orgTable == target.table && !c.orgName.isEmpty(); }

QString qualifiedTable(const Target &target)
{
    const QString database = DatabaseOf(target);
    return database.isEmpty() ? sqltext::QuoteName(target.table)
                              : sqltext::QuoteName(database) + u'.' + sqltext::QuoteName(target.table);
}

// The WHERE that finds the row again, with the columns it binds.
QString whereOf(const Target &target, const QStringList &keyColumns, RowStatement &s)
{
    QStringList where;
    if (keyColumns.isEmpty()) {
        for (int i = 0; i < target.columns.size(); ++i) {
            // <=> counts NULL as equal to NULL, so a row with NULL columns is still found; = would
            // miss it.
            if (ofTable(target, target.columns[i])) {
                where << sqltext::QuoteName(target.columns[i].orgName) + QStringLiteral(" <=> ?");
                s.keys << i;
            }
        }
        if (where.isEmpty()) {
            throw DbError(QStringLiteral("%1: no column of %2 to find the row by").arg(target.query, target.table));
        }
        const QString text = where.join(QLatin1String(" AND "));
        // LIMIT 2 is enough to tell one match from several, and FOR UPDATE keeps what it matched
        // locked until the transaction ends.
        s.probe = QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 2 FOR UPDATE").arg(qualifiedTable(target), text);
        // Never more than the one row the probe found, even if another like it appears.
        return text + QStringLiteral(" LIMIT 1");
    }
    for (const QString &key : keyColumns) {
        int index = -1;
        for (int i = 0; i < target.columns.size() && index < 0; ++i) {
            const Column &c = target.columns[i];
            if (c.orgTable == target.table && c.orgName.compare(key, Qt::CaseInsensitive) == 0) {
                index = i;
            }
        }
        // Going on with only part of a composite key could match several rows.
        if (index < 0) {
            throw DbError(QStringLiteral("%1: key column %2 of %3 is not in the query").arg(target.query, key, target.table));
        }
        where << sqltext::QuoteName(key) + QStringLiteral(" = ?");
        s.keys << index;
    }
    return where.join(QLatin1String(" AND "));
}

} // namespace

Target TargetOf(const QString &query, const QVector<Column> &columns)
{
    for (const Column &c : columns) {
        if (!c.orgTable.isEmpty()) {
            // In a join the column order decides: with o.id before c.name, the table behind o is
            // the target.
            return {query, columns, c.orgTable};
        }
    }
    throw DbError(QStringLiteral("%1: no table to write").arg(query));
}

QString DatabaseOf(const Target &target)
{
    for (const Column &c : target.columns) {
        if (c.orgTable == target.table && !c.database.isEmpty()) {
            return c.database;
        }
    }
    return {};
}

bool AssignsAny(const Target &target, const QVector<bool> &assigned)
{
    // `assigned` runs parallel to target.columns and must be at least as long.
    for (int i = 0; i < target.columns.size(); ++i) {
        if (assigned[i] && ofTable(target, target.columns[i])) {
            return true;
        }
    }
    return false;
}

RowStatement Insert(const Target &target, const QVector<bool> &assigned, int rows, bool returning)
{
    RowStatement s;
    QStringList names;
    for (int i = 0; i < target.columns.size(); ++i) {
        const Column &c = target.columns[i];
        if (!ofTable(target, c)) {
            continue;
        }
        // Noted even when unassigned, since RETURNING needs it for a key that the server
        // generates.
        if (c.autoIncrement) {
            s.autoIncrement = i;
        }
        if (assigned[i]) {
            names << sqltext::QuoteName(c.orgName);
            s.values << i;
        }
    }
    QString marks = QStringLiteral("(");
    for (qsizetype i = 0; i < names.size(); ++i) {
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    }
    marks += u')';
    QStringList tuples;
    // Two names and rows = 2 give (?,?),(?,?), while s.values lists the two columns once: they are
    // bound again for each row. `rows` must be at least 1.
    for (int r = 0; r < rows; ++r) {
        tuples << marks;
    }
    s.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(qualifiedTable(target), names.join(u','), tuples.join(u','));
    if (returning && s.autoIncrement >= 0) {
        s.sql += QStringLiteral(" RETURNING ") + sqltext::QuoteName(target.columns[s.autoIncrement].orgName);
    }
    return s;
}

RowStatement Update(const Target &target, const QVector<bool> &assigned, const QStringList &keyColumns)
{
    RowStatement s;
    QStringList sets;
    for (int i = 0; i < target.columns.size(); ++i) {
        if (assigned[i] && ofTable(target, target.columns[i])) {
            sets << sqltext::QuoteName(target.columns[i].orgName) + QStringLiteral(" = ?");
            s.values << i;
        }
    }
    // The WHERE stands after SET, so the values are bound before the keys. With nothing assigned
    // SET would be empty, hence a check with AssignsAny beforehand.
    const QString where = whereOf(target, keyColumns, s);
    s.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(qualifiedTable(target), sets.join(u','), where);
    return s;
}

RowStatement Delete(const Target &target, const QStringList &keyColumns)
{
    RowStatement s;
    const QString where = whereOf(target, keyColumns, s);
    s.sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(qualifiedTable(target), where);
    return s;
}

} // namespace qp::db::rowwriter
