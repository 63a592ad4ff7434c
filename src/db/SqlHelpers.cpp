/*
 * Looks up a single value and turns a list into numbered parameters. Names enter the SQL
 * backtick-quoted, values only through setParam.
 */
#include "db/SqlHelpers.h"

#include "db/FieldHelpers.h"
#include "db/SqlText.h"

namespace qp::db {
qint64 Busca_Campo(Connection &connection, const QString &value, const QString &keyColumn, const QString &resultColumn,
                   const QString &table)
{
    if (value.isEmpty()) {
        return -1;
    }
    const QString sql = QStringLiteral("Select %1 From %2 Where %3 = :Valor")
                            .arg(sqltext::QuoteName(resultColumn), sqltext::QuoteName(table), sqltext::QuoteName(keyColumn));
    Query q(connection, QStringLiteral("Busca_Campo"), sql);
    q.setParam(QStringLiteral("Valor"), value);
    q.open();
    return q.isEmpty() ? -1 : GetFieldInt64(q.field(resultColumn));
}

void BindList(Query &query, const QString &name, const QVariantList &values)
{
    // Smallest power of two that holds the list: 5 values give n = 8, and parameters 5 to 7 repeat
    // the first value. With 0 or 1 values n stays 1.
    qsizetype n = 1;
    while (n < values.size()) {
        n *= 2;
    }
    QString marcas;
    for (qsizetype i = 0; i < n; ++i) {
        const QString param = name + u'_' + QString::number(i);
        marcas += (i ? QStringLiteral(", :") : QStringLiteral(":")) + param;
        query.setParam(param, values.isEmpty() ? QVariant() : values.at(i < values.size() ? i : 0));
    }
    // For a list named Ids of two values the macro's text is ":Ids_0, :Ids_1".
    query.setMacro(name, marcas);
}

} // namespace qp::db
