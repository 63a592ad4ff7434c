/*
 * Runs SQL given as text through short-lived Query objects, with the named values bound before the
 * query runs. OpenQuery is the base of OpenCount and Busca_Campo, which read what they need and
 * close the query again; ExecScript executes instead of opening. BindList prepares a query that
 * the caller already holds.
 */
#include "db/SqlHelpers.h"

#include "db/FieldHelpers.h"
#include "db/SqlText.h"

namespace qp::db {
namespace {

void bindAll(Query &q, const ParamMap &params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        q.setParam(it.key(), it.value());
    }
}

} // namespace

std::unique_ptr<Query> OpenQuery(const QString &sql, Connection &connection, const ParamMap &params)
{
    auto q = std::make_unique<Query>(connection, QString(), sql);
    bindAll(*q, params);
    q->open(); // a failure leaves nothing behind: the query goes with the exception
    return q;
}

void FreeQuery(std::unique_ptr<Query> &query)
{
    // Resets the caller's own pointer, so a second call finds null and does nothing.
    if (query) {
        query->close();
        query.reset();
    }
}

int OpenCount(const QString &sql, Connection &connection, const ParamMap &params)
{
    std::unique_ptr<Query> q = OpenQuery(sql, connection, params);
    const int count = q->recordCount();
    FreeQuery(q);
    return count;
}

quint64 ExecScript(const QString &sql, Connection &connection, const ParamMap &params)
{
    Query q(connection, QString(), sql);
    bindAll(q, params);
    return q.execute();
}

quint64 ExecSql(const QString &sql, Connection &connection, const ParamMap &params)
{
    if (sql.toUpper().contains(QLatin1String("SELECT"))) {
        return static_cast<quint64>(OpenCount(sql, connection, params));
    }
    return ExecScript(sql, connection, params);
}

qint64 Busca_Campo(Connection &connection, const QString &value, const QString &keyColumn,
                   const QString &resultColumn, const QString &table)
{
    if (value.isEmpty()) {
        return -1;
    }
    const QString sql = QStringLiteral("Select %1 From %2 Where %3 = :Valor")
                            .arg(sqltext::QuoteName(resultColumn), sqltext::QuoteName(table),
                                 sqltext::QuoteName(keyColumn));
    // The name differs in case from :Valor in the text; parameter names are matched without regard
    // to case.
    std::unique_ptr<Query> q = OpenQuery(sql, connection, {{QStringLiteral("valor"), QVariant(value)}});
    const qint64 result = q->isEmpty() ? -1 : GetFieldInt64(q->field(resultColumn));
    FreeQuery(q);
    return result;
}

void BindList(Query &query, const QString &name, const QVariantList &values)
{
    qsizetype n = 1;
    // Five values give n = 8, and places 5 to 7 repeat the first value, which changes nothing in
    // an IN list. No value or one value gives n = 1.
    while (n < values.size()) {
        n *= 2;
    }
    QString marcas;
    for (qsizetype i = 0; i < n; ++i) {
        const QString param = name + u'_' + QString::number(i);
        marcas += (i ? QStringLiteral(", :") : QStringLiteral(":")) + param;
        query.setParam(param, values.isEmpty() ? QVariant() : values.at(i < values.size() ? i : 0));
    }
    // For two values and the name Ids the macro becomes ":Ids_0, :Ids_1", so macros have to be
    // expanded before parameters are looked for.
    query.setMacro(name, marcas);
}

} // namespace qp::db
