#pragma once

#include "db/Connection.h"

#include <memory>

typedef struct st_mysql_stmt MYSQL_STMT;

namespace qp::db {

// One server-side prepared statement. Parameters travel bound, never spliced into text.
class Statement {
public:
    // `nonBlocking`: the connection was opened non-blocking (Connection::setNonBlocking).
    Statement(MYSQL *mysql, const QString &positionalSql, bool nonBlocking = false);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int paramCount() const { return m_paramCount; }
    ResultSet execute(const QVector<QVariant> &params);

    // Sends the execution; on a non-blocking connection it returns without waiting for the
    // server's answer, which finishExecute takes (throwing what execute would have thrown).
    // Nothing else may run on the connection in between.
    void startExecute(const QVector<QVariant> &params);
    ResultSet finishExecute();
    bool executing() const { return m_executing; }
    // The connection is closing under the statement under way: its answer is not read.
    void abandon();

    // Executes and leaves the rows on the connection, to be fetched one at a time: the
    // client holds one row whatever the result's size. Until the last row has been
    // fetched (or finishStreamed), the connection runs no other statement.
    const QVector<Column> &executeStreamed(const QVector<QVariant> &params);
    // The next row; false (and the result finished) after the last.
    bool fetch(Row &row);
    // Drops the rest of a streamed result.
    void finishStreamed();
    bool streaming() const { return m_streaming; }

private:
    [[noreturn]] void fail(const QString &context);
    void bindParams(const QVector<QVariant> &params);
    void bindAndExecute(const QVector<QVariant> &params);
    void bindResult(unsigned int fieldCount, bool stored);
    bool fetchInto(Row &row);

    struct Params;
    ResultSet executed();

    MYSQL *m_mysql = nullptr;
    MYSQL_STMT *m_stmt = nullptr;
    int m_paramCount = 0;
    bool m_nonBlocking = false;
    bool m_executing = false;
    bool m_abandoned = false;
    int m_waitingFor = 0; // what the library waits for, while executing
    int m_executeResult = 0;
    bool m_streaming = false;
    std::unique_ptr<Params> m_params;
};

// The class of a column as the result metadata describes it.
FieldClass ClassifyColumn(int type, unsigned int flags, unsigned long length, unsigned int charset);

} // namespace qp::db
