/*
 * Runs a text of one or more SQL statements and holds the result as rows with a cursor, which
 * callers walk, change and write back. Opening closes what was open, takes the new columns, then
 * fills the rows and enters Browse. Changes go into a separate row buffer, which reads see in
 * place of the stored row, and reach the server and the row list only when posted. Moving the
 * cursor posts a pending change first, so a move can throw a write error. A streamed read keeps
 * one row and refills it at each step.
 */
#include "db/Query.h"

#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Statement.h"

namespace qp::db {
namespace {

// Invalid and null variants both stand for SQL NULL here: two of them match each other, and
// neither matches a real value.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn) {
        return an && bn;
    }
    return a == b;
}

} // namespace

Query::Query(Connection &connection, QString name, QString sql)
    : m_connection(&connection),
      m_name(std::move(name)),
      m_sql(std::move(sql))
{
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    // Closing drops an unposted edit without writing it. Parameters and macros survive the change
    // of text.
    close();
    m_sql = sql;
    m_statementsValid = false;
}

void Query::setMacro(const QString &name, const QString &value)
{
    const auto it = m_macros.constFind(name);
    // Setting the value a macro already has keeps the split statements, so repeating it before
    // each run costs no new parsing.
    if (it == m_macros.constEnd() || it.value() != value) {
        m_macros.insert(name, value);
        m_statementsValid = false;
    }
}

// Also fills m_positional, entry i belonging to statement i. Code that reads m_positional has to
// call this first, as open and execute do when they take the count.
const QStringList &Query::statements()
{
    if (!m_statementsValid) {
        m_statements = sqltext::SplitStatements(sqltext::ExpandMacros(m_sql, m_macros));
        m_positional.clear();
        m_positional.reserve(static_cast<size_t>(m_statements.size()));
        for (const QString &statement : m_statements) {
            sqltext::Prepared p = sqltext::ToPositional(statement);
            for (QString &name : p.paramNames) {
                // setParam stores its names in lower case too, so :Id in the text finds a value
                // set as "ID".
                name = name.toLower();
            }
            m_positional.push_back(std::move(p));
        }
        m_statementsValid = true;
    }
    return m_statements;
}

// The same statement gives the same columns again: what was derived from them stays.
void Query::columnsChanged(QVector<Column> &&columns)
{
    // Two lists sharing one buffer are equal by definition, so the loop is skipped for them.
    // Otherwise the first difference ends it.
    bool same = columns.size() == m_columns.size();
    for (qsizetype i = 0; same && columns.constData() != m_columns.constData() && i < columns.size(); ++i) {
        const Column &a = columns[i];
        const Column &b = m_columns[i];
        same = a.name == b.name && a.orgName == b.orgName && a.orgTable == b.orgTable && a.database == b.database &&
               a.fieldClass == b.fieldClass && a.autoIncrement == b.autoIncrement;
    }
    if (!same) {
        m_fieldIndex.clear();
        m_writeBack.columnsChanged();
    }
    m_columns = std::move(columns);
}

// Gives one value per placeholder, in placeholder order. A parameter that was never set yields an
// invalid QVariant instead of an error.
QVector<QVariant> Query::boundValues(qsizetype statement) const
{
    const QStringList &names = m_positional[static_cast<size_t>(statement)].paramNames;
    QVector<QVariant> values;
    values.reserve(names.size());
    for (const QString &name : names) {
        values.push_back(m_params.value(name));
    }
    return values;
}

void Query::setParam(const QString &name, const QVariant &value) { m_params.insert(name.toLower(), value); }

QVariant Query::param(const QString &name) const { return m_params.value(name.toLower()); }

void Query::close()
{
    if (m_stream) {
        // The member is emptied before the stream is finished, so the query no longer counts as
        // streamed even if finishing throws.
        const std::shared_ptr<Statement> stream = std::exchange(m_stream, nullptr);
        stream->finishStreamed();
    }
    // Set before clearRows, which would otherwise put an open query back into Browse.
    m_state = State::Inactive;
    clearRows();
}

void Query::clearRows()
{
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    if (m_state != State::Inactive) {
        m_state = State::Browse;
    }
    m_edit = QueryRow{};
    m_editIndex = -1;
}

void Query::keepRows(int column, const std::function<bool(const QVariant &value)> &keep)
{
    // Works only on the rows in memory; nothing is deleted on the server. Kept rows are moved to
    // the new list in their old order.
    requireOpen("keepRows");
    requireField(column, QString::number(column));
    if (editing() || m_stream) {
        throw DbError(QStringLiteral("%1: rows narrowed while they are being changed").arg(m_name));
    }
    std::vector<QueryRowPtr> kept;
    for (QueryRowPtr &row : m_rows) {
        if (keep(row->values[column])) {
            kept.push_back(std::move(row));
        }
    }
    m_rows = std::move(kept);
    first();
}

// The columns must already be in place, because the assigned flags are sized from them. The
// original values are kept beside the current ones, so later changes do not alter them.
void Query::addRow(Row &&values)
{
    auto row = std::make_shared<QueryRow>();
    row->original = values;
    row->values = std::move(values);
    row->assigned = QVector<bool>(m_columns.size(), false);
    m_rows.push_back(std::move(row));
}

void Query::open()
{
    // The query is Inactive from here until every statement has succeeded, so an exception leaves
    // it closed.
    close();
    ResultSet data;
    bool haveData = false;
    m_rowsAffected = 0;
    const qsizetype count = statements().size();
    for (qsizetype i = 0; i < count; ++i) {
        ResultSet rs = m_connection->executePositional(m_positional[static_cast<size_t>(i)].text, boundValues(i));
        if (rs.hasResult) {
            // A later result set replaces an earlier one, while statements without a result add to
            // the count. An update of 3 rows followed by two selects leaves the second select's
            // rows and a count of 3.
            data = std::move(rs);
            haveData = true;
        } else {
            m_rowsAffected += rs.affectedRows;
        }
    }
    if (haveData) {
        columnsChanged(std::move(data.columns));
        m_rows.reserve(data.rows.size());
        for (Row &r : data.rows) {
            addRow(std::move(r));
        }
    } else {
        // With no result set the query still opens, with neither columns nor rows.
        columnsChanged({});
    }
    m_state = State::Browse;
    first();
}

void Query::openFrom(const Query &source, const std::vector<int> &rows, int columns)
{
    close();
    m_rowsAffected = 0;
    // With 5 source columns, a request for 3 gives 3, for 9 gives 5, and for -1 gives 5.
    const qsizetype n = columns < 0 ? source.m_columns.size() : std::min<qsizetype>(columns, source.m_columns.size());
    columnsChanged(source.m_columns.first(n));
    m_rows.reserve(rows.size());
    for (int r : rows) {
        // Each row is a copy, so changes here do not reach the source, and an index listed twice
        // gives two independent rows. at() throws on an index outside the source while this query
        // is still closed.
        auto row = std::make_shared<QueryRow>(*source.m_rows.at(static_cast<size_t>(r)));
        row->values.resize(n);
        row->original.resize(n);
        row->assigned = QVector<bool>(m_columns.size(), false);
        m_rows.push_back(std::move(row));
    }
    m_state = State::Browse;
    first();
}

void Query::openStreamed()
{
    close();
    m_rowsAffected = 0;
    const QStringList &texts = statements();
    if (texts.isEmpty()) {
        throw DbError(QStringLiteral("%1: nothing to open").arg(m_name));
    }
    // All statements but the last run to completion first, since the connection is taken once the
    // stream starts.
    for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
        m_rowsAffected += m_connection->execute(texts[i], m_params).affectedRows;
    }
    QVector<Column> columns;
    std::shared_ptr<Statement> stream = m_connection->executeStreamed(texts.last(), m_params, columns);
    columnsChanged(std::move(columns));
    auto row = std::make_shared<QueryRow>();
    row->assigned = QVector<bool>(m_columns.size(), false);
    m_state = State::Browse;
    try {
        // The first row is fetched at once, so the query stands on it just as after open. With an
        // empty result, the -1 and eof set by close remain and the stream is not kept.
        if (stream->fetch(row->values)) {
            m_stream = std::move(stream);
            m_rows.push_back(std::move(row));
            m_current = 0;
            m_eof = false;
        }
    } catch (...) {
        close();
        throw;
    }
}

quint64 Query::execute()
{
    close();
    m_rowsAffected = 0;
    const qsizetype count = statements().size();
    for (qsizetype i = 0; i < count; ++i) {
        m_rowsAffected += m_connection->executePositional(m_positional[static_cast<size_t>(i)].text, boundValues(i)).affectedRows;
    }
    return m_rowsAffected;
}

void Query::postIfEditing()
{
    if (editing()) {
        post();
    }
}

// A row being appended counts as content even when no row is stored yet.
bool Query::isEmpty() const { return m_state == State::Inactive || (m_rows.empty() && m_state != State::Insert); }

void Query::requireOpen(const char *what) const
{
    if (m_state == State::Inactive) {
        throw DbError(QStringLiteral("%1: cannot %2 a closed query").arg(m_name, QLatin1String(what)));
    }
}

void Query::first()
{
    postIfEditing();
    // A stream cannot go back, so the row it stands on stays current.
    if (m_stream) {
        return;
    }
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void Query::next()
{
    postIfEditing();
    if (m_stream) {
        bool more = false;
        try {
            // Overwrites the values of the single held row, so the previous row's values are gone
            // after each step.
            more = m_stream->fetch(m_rows.front()->values);
        } catch (...) {
            // After a failed fetch the query stays open but has no current row, and eof ends a
            // caller's loop.
            m_stream.reset();
            m_rows.clear();
            m_current = -1;
            m_eof = true;
            throw;
        }
        if (!more) {
            m_stream.reset();
            m_eof = true;
        }
        return;
    }
    if (m_current + 1 < static_cast<int>(m_rows.size())) {
        ++m_current;
        m_eof = false;
    } else {
        // The cursor stays on the last row and only eof changes: with three rows, next at index 2
        // leaves recNo at 2. Loops must therefore test eof, not the row number.
        m_eof = true;
    }
}

void Query::last()
{
    postIfEditing();
    m_current = static_cast<int>(m_rows.size()) - 1;
    m_eof = m_rows.empty();
}

bool Query::moveTo(int row)
{
    // Posting comes before the range check, so a row just appended is already counted and can be
    // reached by its index.
    postIfEditing();
    if (m_stream || row < 0 || row >= static_cast<int>(m_rows.size())) {
        return false;
    }
    m_current = row;
    m_eof = false;
    return true;
}

bool Query::locate(const QString &fieldName, const QVariant &value)
{
    const int index = requireField(fieldIndex(fieldName), fieldName);
    // Stays invalid for a null search value, which then matches the first row holding NULL. Other
    // values are converted once to the column's class, so like is compared with like.
    QVariant wanted;
    if (value.isValid() && !value.isNull()) {
        try {
            wanted = ConvertToClass(value, m_columns[index].fieldClass, fieldName);
        } catch (const DbError &) {
            return false; // a value the column cannot hold matches no row
        }
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (sameValue(m_rows[i]->values[index], wanted)) {
            m_current = static_cast<int>(i);
            m_eof = false;
            return true;
        }
    }
    return false;
}

int Query::fieldIndex(const QString &name) const { return m_fieldIndex.find(m_columns, name); }

int Query::fieldIndex(QLatin1StringView name) const { return m_fieldIndex.find(m_columns, name); }

Field Query::field(int index)
{
    if (index < 0 || index >= m_columns.size()) {
        throw DbError(QStringLiteral("%1: field index %2 out of range").arg(m_name).arg(index));
    }
    return Field(this, index);
}

int Query::requireField(int index, QStringView name) const
{
    if (index < 0) {
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_name, name));
    }
    return index;
}

Field Query::field(const QString &name) { return Field(this, requireField(fieldIndex(name), name)); }

Field Query::field(QLatin1StringView name)
{
    // The name becomes text only for the message: a literal is asked for at every row.
    const int index = fieldIndex(name);
    return Field(this, index >= 0 ? index : requireField(index, QString(name)));
}

const QueryRow *Query::currentRowOrNull() const
{
    // While editing, the buffer hides the stored row, so reads see values that are not posted yet.
    if (editing()) {
        return &m_edit;
    }
    if (m_state == State::Inactive || m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        return nullptr;
    }
    return m_rows[static_cast<size_t>(m_current)].get();
}

const QVariant &Query::valueAt(int index) const
{
    // Gives the returned reference something lasting to point to when there is no row or no such
    // column.
    static const QVariant null;
    const QueryRow *row = currentRowOrNull();
    if (!row || index < 0 || index >= row->values.size()) {
        return null;
    }
    return row->values[index];
}

void Query::setValueAt(int index, const QVariant &value)
{
    if (!editing()) {
        throw DbError(QStringLiteral("%1: the query is not in insert or edit state").arg(m_name));
    }
    m_edit.values[index] = value;
    // Marked even when the new value equals the old one: the flag records that the program set the
    // column, not that it differs.
    m_edit.assigned[index] = true;
}

void Query::append()
{
    requireOpen("append to");
    postIfEditing();
    m_edit = QueryRow{};
    m_edit.values = Row(m_columns.size());
    m_edit.original = Row(m_columns.size());
    m_edit.assigned = QVector<bool>(m_columns.size(), false);
    // m_current is left alone, so cancelling the append returns to the row that was current
    // before.
    m_editIndex = -1;
    m_state = State::Insert;
}

void Query::edit()
{
    requireOpen("edit");
    if (editing()) {
        return;
    }
    if (m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        throw DbError(QStringLiteral("%1: no current row to edit").arg(m_name));
    }
    // A copy is edited, so cancel only has to drop it. m_editIndex remembers which stored row post
    // replaces.
    m_edit = *m_rows[static_cast<size_t>(m_current)];
    m_editIndex = m_current;
    m_state = State::Edit;
}

void Query::cancel()
{
    if (editing()) {
        m_edit = QueryRow{};
        m_editIndex = -1;
        m_state = State::Browse;
    }
}

void Query::post()
{
    if (!editing()) {
        return;
    }
    const bool inserting = m_state == State::Insert;
    QueryRow row = m_edit; // the edit stays as it is when the write fails
    // Writes from the local copy. If this throws, the buffer and the state are unchanged, and the
    // caller can correct the values and post again, or cancel.
    m_writeBack.write(*this, inserting ? WriteBack::Kind::Insert : WriteBack::Kind::Modify, row);
    row.markWritten();
    auto stored = std::make_shared<QueryRow>(std::move(row));
    if (inserting) {
        m_rows.push_back(stored);
        m_current = static_cast<int>(m_rows.size()) - 1;
    } else {
        // The stored pointer is replaced, not the row behind it, so another holder of the old row
        // keeps its old values.
        m_rows[static_cast<size_t>(m_editIndex)] = stored;
        m_current = m_editIndex;
    }
    m_edit = QueryRow{};
    m_editIndex = -1;
    m_state = State::Browse;
    m_eof = false;
}

void Query::remove()
{
    requireOpen("delete from");
    // An appended row that was not posted exists only in the buffer, so dropping it is the whole
    // deletion.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        throw DbError(QStringLiteral("%1: no current row to delete").arg(m_name));
    }
    // The server comes first: if the delete fails, the row stays in the list and stays current.
    m_writeBack.write(*this, WriteBack::Kind::Delete, *m_rows[static_cast<size_t>(m_current)]);
    m_rows.erase(m_rows.begin() + m_current);
    // The following row moves into the freed index and becomes current without a call to next. Of
    // three rows, removing index 1 leaves the former third row current at 1, while removing index
    // 2 steps back to 1 and sets eof.
    if (m_current >= static_cast<int>(m_rows.size())) {
        m_current = static_cast<int>(m_rows.size()) - 1;
        m_eof = true;
    }
    if (m_rows.empty()) {
        m_current = -1;
        m_eof = true;
    }
}

} // namespace qp::db
