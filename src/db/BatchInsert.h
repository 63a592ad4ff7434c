#pragma once

#include "db/Connection.h"
#include "db/DbError.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace qp::db {

// Rows of one table written as multi-row INSERTs with bound values: the rows added are
// kept until a statement's worth has gathered (or until flush), then go to the server as
// one statement, inside whatever transaction the connection has open (or on their own in
// autocommit). A statement the server refuses changes nothing, so its rows go again one by
// one: each row the server refuses is handed to the handler and skipped, its neighbours are
// written. A lost connection, a timeout or a deadlock is no refusal: it reaches the caller,
// and the rows of that statement are dropped (the server may or may not have written them,
// so nothing may write them again).
//
// With a key column (the table's auto-increment one), the keys the server gave the rows are
// handed back in the order the rows were added (0 for a refused row): read with the rows
// (INSERT ... RETURNING) where the server can, else a row per statement.
class BatchInsert {
public:
    // `tag` is the caller's name for the row, handed back when the server refuses it.
    using RefusedHandler = std::function<void(const QString &tag, const DbError &error)>;

    static constexpr int kDefaultRows = 500;

    BatchInsert(Connection &connection, const QString &table, const QStringList &columns, int rowsPerStatement = kDefaultRows,
                const QString &keyColumn = {});
    ~BatchInsert() = default;
    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    void setOnRefused(RefusedHandler handler) { m_onRefused = std::move(handler); }

    // One row, its values in the order of the columns; sends a statement when it is full.
    void add(const Row &values, const QString &tag = {});
    // Writes the rows that are waiting and returns once every statement has been written.
    void flush();

    int pending() const { return static_cast<int>(m_tags.size()); }
    quint64 written() const { return m_written; }
    int refused() const { return m_refused; }
    int statements() const { return m_statements; }
    // With a key column: one key per row written so far, in the order added; taken, they are
    // forgotten, so that the same writer serves the next rows.
    const std::vector<qint64> &keys() const { return m_keys; }
    std::vector<qint64> takeKeys() { return std::exchange(m_keys, {}); }

private:
    // What writing one statement's rows came to.
    struct Outcome {
        quint64 written = 0;
        int statements = 0;
        std::vector<qint64> keys;
        std::vector<std::pair<QString, DbError>> refused;
        std::exception_ptr error;
    };

    void send();
    void apply(Outcome o);
    Outcome write(const QVector<QVariant> &values, const std::vector<QString> &tags);
    // One row written on its own: its key, or the server's refusal.
    void writeOne(const QVector<QVariant> &row, const QString &tag, Outcome &o);
    QString insertSql(int rows);

    Connection &m_connection;
    QString m_head;      // INSERT INTO `table` (`a`,`b`) VALUES
    QString m_tuple;     // (?,?)
    QString m_returning; // " RETURNING `key`", empty without a key column
    bool m_withKeys = false;
    int m_columns;
    int m_rowsPerStatement;
    QString m_oneRowSql;
    QString m_fullSql; // the statement of a full batch, made once
    QVector<QVariant> m_values;
    std::vector<QString> m_tags;
    std::vector<qint64> m_keys;
    RefusedHandler m_onRefused;
    quint64 m_written = 0;
    int m_refused = 0;
    int m_statements = 0;
};

} // namespace qp::db
