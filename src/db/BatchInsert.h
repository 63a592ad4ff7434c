#pragma once

#include "db/Connection.h"
#include "db/DbError.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qp::db {

// Rows of one table written as multi-row INSERTs with bound values: the rows added are
// kept until a statement's worth has gathered (or until flush), then go to the server as
// one statement, inside whatever transaction the connection has open (or committed on its
// own in autocommit). A statement the server refuses changes nothing, so its rows go again
// one by one: each row the server refuses is handed to the handler and skipped, its
// neighbours are written. Outside a transaction a deadlock victim is written again the same
// way (a row that stays one after three tries is reported as refused); inside one the
// deadlock has undone the transaction, so it reaches the caller. A lost connection or a
// timeout is no refusal: it reaches the caller, and the rows of that statement are dropped
// (the server may or may not have written them, so nothing may write them again).
//
// With a key column (the table's auto-increment one), the keys the server gave the rows are
// handed back in the order the rows were added (0 for a refused row): read with the rows
// (INSERT ... RETURNING) where the server can, else a row per statement.
//
// On a non-blocking connection (Connection::setNonBlocking) a full statement is sent and
// left to the server while the caller gathers the next one's rows; its answer is taken
// before that connection's next statement goes, or at flush. What it came to (its refused
// rows, its error) is then handed on as above, later, in the order the statements went:
// until flush returns, the connections run nothing else. With a second connection
// (addConnection) full statements go on both in turn, so that the server writes two at
// once while the caller gathers a third.
class BatchInsert {
public:
    // `tag` is the caller's name for the row, handed back when the server refuses it.
    using RefusedHandler = std::function<void(const QString &tag, const DbError &error)>;

    // Beyond a few hundred rows a statement buys no speed, and the bound values it holds
    // (a few hundred bytes each, here and in the client library) cost memory.
    static constexpr int kDefaultRows = 250;

    BatchInsert(Connection &connection, const QString &table, const QStringList &columns, int rowsPerStatement = kDefaultRows,
                const QString &keyColumn = {});
    // A statement still under way is waited for; what it came to is counted, not reported.
    ~BatchInsert();
    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    void setOnRefused(RefusedHandler handler) { m_onRefused = std::move(handler); }
    // Another connection to the same database, non-blocking like the first, for full
    // statements in turn with it (it must outlive the writer).
    void addConnection(Connection &connection);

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

    // A full statement sent on a non-blocking connection, its answer not yet taken.
    struct UnderWay {
        Connection *connection;
        QVector<QVariant> values;
        std::vector<QString> tags;
        std::shared_ptr<Statement> statement;
    };

    void send();
    Connection *freeConnection() const;
    void start(Connection &connection, QVector<QVariant> values, std::vector<QString> tags);
    void finishOldest();
    void finishAll();
    void apply(Outcome o);
    Outcome write(const QVector<QVariant> &values, const std::vector<QString> &tags);
    // The rows of a statement that wrote nothing, one by one.
    Outcome oneByOne(Connection &connection, const QVector<QVariant> &values, const std::vector<QString> &tags, Outcome o);
    // One row written on its own: its key, or the server's refusal.
    void writeOne(Connection &connection, const QVector<QVariant> &row, const QString &tag, Outcome &o);
    void takeKeys(const ResultSet &rs, int rows, Outcome &o) const;
    QString insertSql(int rows);

    Connection &m_connection;
    std::vector<Connection *> m_connections; // the first, then any added
    QString m_head;                          // INSERT INTO `table` (`a`,`b`) VALUES
    QString m_tuple;                         // (?,?)
    QString m_returning;                     // " RETURNING `key`", empty without a key column
    bool m_withKeys = false;
    int m_columns;
    int m_rowsPerStatement;
    QString m_oneRowSql;
    QString m_fullSql; // the statement of a full batch, made once
    QVector<QVariant> m_values;
    std::vector<QString> m_tags;
    std::vector<qint64> m_keys;
    std::deque<UnderWay> m_underWay; // oldest first, at most one per connection
    RefusedHandler m_onRefused;
    quint64 m_written = 0;
    int m_refused = 0;
    int m_statements = 0;
};

} // namespace qp::db
