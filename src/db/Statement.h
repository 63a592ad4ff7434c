#pragma once

#include "db/Connection.h"

#include <memory>

typedef struct st_mysql_stmt MYSQL_STMT;

namespace qp::db {

// One server-side prepared statement. Parameters travel bound, never spliced into text.
class Statement {
public:
    Statement(MYSQL *mysql, const QString &positionalSql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int paramCount() const { return m_paramCount; }
    ResultSet execute(const QVector<QVariant> &params);

private:
    [[noreturn]] void fail(const QString &context);

    struct Params;
    MYSQL_STMT *m_stmt = nullptr;
    int m_paramCount = 0;
    std::unique_ptr<Params> m_params;
};

// The class of a column as the result metadata describes it.
FieldClass ClassifyColumn(int type, unsigned int flags, unsigned long length, unsigned int charset);

} // namespace qp::db
