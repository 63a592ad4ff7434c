#pragma once

#include "db/Connection.h"
#include "db/Field.h"
#include "db/SqlText.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qp::db {

class DbError;

// A named, reusable query on one connection: the dataset through which the service
// reads and writes every row. `:Name` parameters are always bound; `&Name` macros are
// replaced as text and only ever hold program constants.
//
// Open reads the whole result, so the connection is free again at once. Append/edit,
// set fields, post writes one INSERT or UPDATE with only the columns the program
// assigned; an INSERT reads the auto-increment key back into the row. Delete removes
// the current row by the table's key (from the server's metadata). In cached-updates
// mode posts and deletes are kept and written by applyUpdates, where a refused row can
// be skipped by the update-error handler; consecutive inserts of the same columns go to
// the server as one multi-row INSERT (a refused batch is written again row by row, so
// that the handler still sees the row that was refused).
class Query {
public:
    enum class State { Inactive, Browse, Insert, Edit };
    enum class UpdateKind { Insert, Modify, Delete };
    enum class UpdateAction { Fail, Skip, Abort };
    using UpdateErrorHandler = std::function<UpdateAction(Query &, const DbError &, UpdateKind)>;

    explicit Query(Connection &connection, QString name = {}, QString sql = {});
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Connection &connection() const { return *m_connection; }
    const QString &name() const { return m_name; }

    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    void setMacro(const QString &name, const QString &value);
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;

    // Runs the statements of the text (";"-separated); the last result set becomes the
    // rows. Throws DbError; the query stays closed then.
    void open();
    // Opens like open, but the rows stay on the connection and each next() fetches one:
    // the client holds only the current row, whatever the result's size. Forward only
    // (first, prior, last and locate see the current row alone), and until eof or close
    // the query's connection runs no other statement.
    void openStreamed();
    // Opens on copies of some rows of another open query, with its first `columns` columns
    // (all when negative), without asking the server: a read of many keys at once handed
    // out key by key. The rows are this query's to change, write and delete like rows it
    // read itself.
    void openFrom(const Query &source, const std::vector<int> &rows, int columns = -1);
    bool streamed() const { return m_stream != nullptr; }
    void close();
    // Forgets the rows, the row being edited and the pending updates but stays open with
    // its columns: a query opened only for its columns takes the next rows to append
    // without asking the server again.
    void clearRows();
    // Runs the statements without keeping a result; returns the rows they affected.
    quint64 execute();

    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEmpty() const;
    bool eof() const { return m_eof; }
    int recordCount() const { return static_cast<int>(m_rows.size()); }
    int recNo() const { return m_current; } // 0-based; -1 when there is no current row
    quint64 rowsAffected() const { return m_rowsAffected; }

    void first();
    void next();
    void prior();
    void last();
    // Makes row `row` (0-based) current; false (and no move) when there is none. Not for a
    // streamed read.
    bool moveTo(int row);
    // Makes the first row whose column equals the value current; false (and no move)
    // when there is none.
    bool locate(const QString &fieldName, const QVariant &value);

    int fieldCount() const { return static_cast<int>(m_columns.size()); }
    const QVector<Column> &columns() const { return m_columns; }
    int fieldIndex(const QString &name) const; // case-insensitive; -1 when absent
    int fieldIndex(QLatin1StringView name) const;
    Field field(int index);
    Field field(const QString &name); // throws DbError when absent
    Field field(QLatin1StringView name);
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }

    void append();
    void edit();
    void post();
    void cancel();
    void remove();

    // The table that generated statements write; default: the table of the first column.
    void setUpdatingTable(const QString &table) { m_updatingTable = table; }
    // Statements used instead of the generated ones; `:Column` is the row's value,
    // `:Old_Column` the value the row was read with.
    void setInsertSql(const QString &sql) { m_insertSql = sql; }
    void setUpdateSql(const QString &sql) { m_updateSql = sql; }
    void setDeleteSql(const QString &sql) { m_deleteSql = sql; }

    void setCachedUpdates(bool on);
    bool cachedUpdates() const { return m_cachedUpdates; }
    int updatesPending() const { return static_cast<int>(m_pending.size()); }
    void applyUpdates();
    void cancelUpdates();
    void setOnUpdateError(UpdateErrorHandler handler) { m_onUpdateError = std::move(handler); }

    // Used by Field.
    const QVariant &valueAt(int index) const;
    void setValueAt(int index, const QVariant &value);

private:
    struct RowData {
        Row values;
        Row original;
        QVector<bool> assigned;
        bool inserted = false; // not yet written (cached mode)
        bool modified = false; // changed and not yet written (cached mode)
    };
    using RowPtr = std::shared_ptr<RowData>;
    struct Pending {
        UpdateKind kind;
        RowPtr row;
    };

    void requireOpen(const char *what) const;
    RowData &currentRow();
    const RowData *currentRowOrNull() const;
    QString updatingTable() const;
    QString qualifiedTable() const;
    struct Generated {
        QString sql;
        QVector<int> columns;  // the row's columns, in the order of the placeholders
        int autoIncrement = -1; // the table's auto-increment column among the query's
    };

    void writeRow(UpdateKind kind, RowData &row);
    const Generated &generatedInsert(const RowData &row, int rows, bool returning);
    size_t insertBatchEnd(const std::vector<Pending> &work, size_t from);
    void writeInsertBatch(std::vector<Pending> &work, size_t from, size_t to);
    static void markWritten(RowData &row);
    bool needsKeyBack(const RowData &row, int autoIncrement) const;
    const QStringList &statements();
    // The statement's text with "?" placeholders and the values of its parameters in order.
    QVector<QVariant> boundValues(qsizetype statement) const;
    void columnsChanged(QVector<Column> &&columns);
    QVector<QVariant> keyValues(const RowData &row, QStringList &keyColumns) const;
    ParamMap rowParams(const QString &sql, const RowData &row) const;
    void resetAfterClose();

    Connection *m_connection;
    QString m_name;
    QString m_sql;
    QHash<QString, QString> m_macros;
    ParamMap m_params;
    QStringList m_statements; // the text's statements with the macros expanded
    // The same statements in positional form, parameter names lower-cased: worked out once
    // per text, not at every execution.
    std::vector<sqltext::Prepared> m_positional;
    bool m_statementsValid = false;

    QVector<Column> m_columns;
    mutable QHash<QString, int> m_fieldIndex; // exact names, filled on first use
    // The same lookups by the address of the name's text: the program names fields with
    // literals, asked for at every row, and an address is found without hashing the text.
    // A hit is still compared with the column's name, as an address can be reused.
    mutable QHash<const void *, int> m_fieldByAddress;
    int fieldIndexByName(const QString &name) const;
    template <typename Name>
    int fieldIndexByAddress(const void *address, const Name &name) const;
    QHash<QByteArray, Generated> m_generated; // INSERTs by rows, columns and table
    std::vector<RowPtr> m_rows;
    std::shared_ptr<Statement> m_stream; // a streamed read in progress
    int m_current = -1;
    bool m_eof = true;
    State m_state = State::Inactive;
    quint64 m_rowsAffected = 0;

    RowData m_edit; // the row being appended or edited
    int m_editIndex = -1;

    QString m_updatingTable;
    QString m_insertSql, m_updateSql, m_deleteSql;
    bool m_cachedUpdates = false;
    std::vector<Pending> m_pending;
    UpdateErrorHandler m_onUpdateError;
};

} // namespace qp::db
