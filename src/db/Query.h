#pragma once

#include "db/Connection.h"
#include "db/Field.h"
#include "db/FieldIndex.h"
#include "db/QueryRow.h"
#include "db/SqlText.h"
#include "db/WriteBack.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qp::db {

// A named, reusable query on one connection: the dataset through which the service
// reads and writes every row. `:Name` parameters are always bound; `&Name` macros are
// replaced as text and only ever hold program constants.
//
// Open reads the whole result, so the connection is free again at once. Append/edit,
// set fields, post writes one INSERT or UPDATE with only the columns the program
// assigned; an INSERT reads the auto-increment key back into the row. Delete removes the
// current row by the table's key (from the server's metadata). The statements' text comes
// from rowwriter; WriteBack writes them.
class Query {
public:
    enum class State { Inactive, Browse, Insert, Edit };

    explicit Query(Connection &connection, QString name = {}, QString sql = {});
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const QString &name() const { return m_name; }

    void setSql(const QString &sql);
    void setMacro(const QString &name, const QString &value);
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;

    // Runs the statements of the text (";"-separated); the last result set becomes the
    // rows. Throws DbError; the query stays closed then.
    void open();
    // Opens like open, but the rows stay on the connection and each next() fetches one:
    // the client holds only the current row, whatever the result's size. Forward only
    // (first, last and locate see the current row alone), and until eof or close the
    // query's connection runs no other statement.
    void openStreamed();
    // Opens on copies of some rows of another open query, with its first `columns` columns
    // (all when negative), without asking the server: a read of many keys at once handed
    // out key by key. The rows are this query's to change, write and delete like rows it
    // read itself.
    void openFrom(const Query &source, const std::vector<int> &rows, int columns = -1);
    bool streamed() const { return m_stream != nullptr; }
    void close();
    // Forgets the rows and the row being edited but stays open with
    // its columns: a query opened only for its columns takes the next rows to append
    // without asking the server again.
    void clearRows();
    // Keeps only the rows read whose value in the column `keep` accepts: a read narrowed by
    // a rule the server does not apply. Not while a row is edited or streamed; the
    // first remaining row becomes current.
    void keepRows(int column, const std::function<bool(const QVariant &value)> &keep);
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

    void append();
    void edit();
    void post();
    void cancel();
    void remove();

    // An UPDATE used instead of the generated one; `:Column` is the row's value,
    // `:Old_Column` the value the row was read with.
    void setUpdateSql(const QString &sql) { m_writeBack.setUpdateSql(sql); }

private:
    // Field reads and writes the current row; WriteBack writes the rows with the query's
    // connection, columns and parameters.
    friend class Field;
    friend class WriteBack;

    bool editing() const { return m_state == State::Insert || m_state == State::Edit; }
    void postIfEditing();
    void requireOpen(const char *what) const;
    int requireField(int index, QStringView name) const;
    const QueryRow *currentRowOrNull() const;
    const QVariant &valueAt(int index) const;
    void setValueAt(int index, const QVariant &value);
    void addRow(Row &&values);

    const QStringList &statements();
    // The statement's text with "?" placeholders and the values of its parameters in order.
    QVector<QVariant> boundValues(qsizetype statement) const;
    void columnsChanged(QVector<Column> &&columns);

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
    mutable FieldIndex m_fieldIndex;
    std::vector<QueryRowPtr> m_rows;
    std::shared_ptr<Statement> m_stream; // a streamed read in progress
    int m_current = -1;
    bool m_eof = true;
    State m_state = State::Inactive;
    quint64 m_rowsAffected = 0;

    QueryRow m_edit; // the row being appended or edited
    int m_editIndex = -1;

    WriteBack m_writeBack;
};

} // namespace qp::db
