#include "db/Query.h"

#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Statement.h"

#include <QSet>

namespace qp::db {
namespace {

// Rows per multi-row INSERT of applyUpdates (and never more placeholders than a
// prepared statement can hold).
constexpr size_t kMaxBatchRows = 100;
constexpr size_t kMaxPlaceholders = 65535;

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
    : m_connection(&connection), m_name(std::move(name)), m_sql(std::move(sql))
{
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    close();
    m_sql = sql;
    m_statementsValid = false;
}

void Query::setMacro(const QString &name, const QString &value)
{
    const auto it = m_macros.constFind(name);
    if (it == m_macros.constEnd() || it.value() != value) {
        m_macros.insert(name, value);
        m_statementsValid = false;
    }
}

const QStringList &Query::statements()
{
    if (!m_statementsValid) {
        m_statements = sqltext::SplitStatements(sqltext::ExpandMacros(m_sql, m_macros));
        m_positional.clear();
        m_positional.reserve(static_cast<size_t>(m_statements.size()));
        for (const QString &statement : m_statements) {
            sqltext::Prepared p = sqltext::ToPositional(statement);
            for (QString &name : p.paramNames) {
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
    bool same = columns.size() == m_columns.size();
    for (qsizetype i = 0; same && columns.constData() != m_columns.constData() && i < columns.size(); ++i) {
        const Column &a = columns[i];
        const Column &b = m_columns[i];
        same = a.name == b.name && a.orgName == b.orgName && a.orgTable == b.orgTable && a.database == b.database &&
               a.fieldClass == b.fieldClass && a.autoIncrement == b.autoIncrement;
    }
    if (!same) {
        m_fieldIndex.clear();
        m_fieldByAddress.clear();
        m_generated.clear();
    }
    m_columns = std::move(columns);
}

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

void Query::resetAfterClose()
{
    if (m_stream) {
        const std::shared_ptr<Statement> stream = std::exchange(m_stream, nullptr);
        stream->finishStreamed();
    }
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    m_state = State::Inactive;
    m_edit = RowData{};
    m_editIndex = -1;
    m_pending.clear();
}

void Query::close() { resetAfterClose(); }

void Query::clearRows()
{
    if (m_state == State::Inactive) {
        return;
    }
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    m_state = State::Browse;
    m_edit = RowData{};
    m_editIndex = -1;
    m_pending.clear();
}

void Query::open()
{
    close();
    ResultSet data;
    bool haveData = false;
    m_rowsAffected = 0;
    const qsizetype count = statements().size();
    for (qsizetype i = 0; i < count; ++i) {
        ResultSet rs = m_connection->executePositional(m_positional[static_cast<size_t>(i)].text, boundValues(i));
        if (rs.hasResult) {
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
            auto row = std::make_shared<RowData>();
            row->original = r;
            row->values = std::move(r);
            row->assigned = QVector<bool>(m_columns.size(), false);
            m_rows.push_back(std::move(row));
        }
    } else {
        columnsChanged({});
    }
    m_state = State::Browse;
    first();
}

void Query::openFrom(const Query &source, const std::vector<int> &rows, int columns)
{
    close();
    m_rowsAffected = 0;
    const qsizetype n = columns < 0 ? source.m_columns.size() : std::min<qsizetype>(columns, source.m_columns.size());
    columnsChanged(source.m_columns.first(n));
    m_rows.reserve(rows.size());
    for (int r : rows) {
        auto row = std::make_shared<RowData>(*source.m_rows.at(static_cast<size_t>(r)));
        row->values.resize(n);
        row->original.resize(n);
        row->assigned = QVector<bool>(m_columns.size(), false);
        row->inserted = false;
        row->modified = false;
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
    for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
        m_rowsAffected += m_connection->execute(texts[i], m_params).affectedRows;
    }
    QVector<Column> columns;
    std::shared_ptr<Statement> stream = m_connection->executeStreamed(texts.last(), m_params, columns);
    columnsChanged(std::move(columns));
    auto row = std::make_shared<RowData>();
    row->assigned = QVector<bool>(m_columns.size(), false);
    m_state = State::Browse;
    try {
        if (stream->fetch(row->values)) {
            m_stream = std::move(stream);
            m_rows.push_back(std::move(row));
            m_current = 0;
            m_eof = false;
        }
    } catch (...) {
        resetAfterClose();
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

bool Query::isEmpty() const { return m_state == State::Inactive || (m_rows.empty() && m_state != State::Insert); }

void Query::requireOpen(const char *what) const
{
    if (m_state == State::Inactive) {
        throw DbError(QStringLiteral("%1: cannot %2 a closed query").arg(m_name, QLatin1String(what)));
    }
}

void Query::first()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    if (m_stream) {
        return;
    }
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void Query::next()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    if (m_stream) {
        bool more = false;
        try {
            more = m_stream->fetch(m_rows.front()->values);
        } catch (...) {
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
        m_eof = true;
    }
}

void Query::prior()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    if (m_current > 0) {
        --m_current;
    }
    m_eof = m_rows.empty();
}

void Query::last()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    m_current = static_cast<int>(m_rows.size()) - 1;
    m_eof = m_rows.empty();
}

bool Query::moveTo(int row)
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    if (m_stream || row < 0 || row >= static_cast<int>(m_rows.size())) {
        return false;
    }
    m_current = row;
    m_eof = false;
    return true;
}

bool Query::locate(const QString &fieldName, const QVariant &value)
{
    const int index = fieldIndex(fieldName);
    if (index < 0) {
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_name, fieldName));
    }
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

namespace {

// Addresses remembered per column at most, beyond which the lookups start again: text built
// at run time brings new addresses without end.
constexpr qsizetype kEnderecosPorColuna = 4;

} // namespace

template <typename Name>
int Query::fieldIndexByAddress(const void *address, const Name &name) const
{
    const auto hit = m_fieldByAddress.constFind(address);
    if (hit != m_fieldByAddress.constEnd() && hit.value() < m_columns.size()) {
        const QString &column = m_columns[hit.value()].name;
        if (column == name || column.compare(name, Qt::CaseInsensitive) == 0) {
            return hit.value();
        }
    }
    const int found = fieldIndexByName(QString(name));
    if (found >= 0) {
        if (m_fieldByAddress.size() >= kEnderecosPorColuna * m_columns.size() + 64) {
            m_fieldByAddress.clear();
        }
        m_fieldByAddress.insert(address, found);
    }
    return found;
}

int Query::fieldIndex(const QString &name) const { return fieldIndexByAddress(name.constData(), name); }

int Query::fieldIndex(QLatin1StringView name) const { return fieldIndexByAddress(name.data(), name); }

int Query::fieldIndexByName(const QString &name) const
{
    // Names as the program spells them are found at once; the first column of each name
    // (compared without case) is the one a name stands for.
    if (m_fieldIndex.isEmpty() && !m_columns.isEmpty()) {
        QSet<QString> seen;
        for (int i = 0; i < m_columns.size(); ++i) {
            const QString folded = m_columns[i].name.toCaseFolded();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                m_fieldIndex.insert(m_columns[i].name, i);
            }
        }
    }
    const auto it = m_fieldIndex.constFind(name);
    if (it != m_fieldIndex.constEnd()) {
        return it.value();
    }
    // Another spelling is remembered too: a row loop asks for the same names at every row.
    int found = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (!m_columns.isEmpty()) {
        m_fieldIndex.insert(name, found);
    }
    return found;
}

Field Query::field(int index)
{
    if (index < 0 || index >= m_columns.size()) {
        throw DbError(QStringLiteral("%1: field index %2 out of range").arg(m_name).arg(index));
    }
    return Field(this, index);
}

Field Query::field(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0) {
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_name, name));
    }
    return Field(this, index);
}

Field Query::field(QLatin1StringView name)
{
    const int index = fieldIndex(name);
    if (index < 0) {
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(m_name, QString(name)));
    }
    return Field(this, index);
}

const Query::RowData *Query::currentRowOrNull() const
{
    if (m_state == State::Insert || m_state == State::Edit) {
        return &m_edit;
    }
    if (m_state == State::Inactive || m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        return nullptr;
    }
    return m_rows[static_cast<size_t>(m_current)].get();
}

Query::RowData &Query::currentRow()
{
    if (m_state != State::Insert && m_state != State::Edit) {
        throw DbError(QStringLiteral("%1: the query is not in insert or edit state").arg(m_name));
    }
    return m_edit;
}

const QVariant &Query::valueAt(int index) const
{
    static const QVariant null;
    const RowData *row = currentRowOrNull();
    if (!row || index < 0 || index >= row->values.size()) {
        return null;
    }
    return row->values[index];
}

void Query::setValueAt(int index, const QVariant &value)
{
    RowData &row = currentRow();
    row.values[index] = value;
    row.assigned[index] = true;
}

void Query::append()
{
    requireOpen("append to");
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    m_edit = RowData{};
    m_edit.values = Row(m_columns.size());
    m_edit.original = Row(m_columns.size());
    m_edit.assigned = QVector<bool>(m_columns.size(), false);
    m_edit.inserted = true;
    m_editIndex = -1;
    m_state = State::Insert;
}

void Query::edit()
{
    requireOpen("edit");
    if (m_state == State::Edit || m_state == State::Insert) {
        return;
    }
    if (m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        throw DbError(QStringLiteral("%1: no current row to edit").arg(m_name));
    }
    m_edit = *m_rows[static_cast<size_t>(m_current)];
    m_editIndex = m_current;
    m_state = State::Edit;
}

void Query::cancel()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        m_edit = RowData{};
        m_editIndex = -1;
        m_state = State::Browse;
    }
}

void Query::post()
{
    if (m_state != State::Insert && m_state != State::Edit) {
        return;
    }
    const bool inserting = m_state == State::Insert;
    RowData row = m_edit;
    if (m_cachedUpdates) {
        if (!inserting && !row.inserted) {
            if (!row.modified) {
                row.modified = true;
            }
        }
    } else {
        writeRow(inserting ? UpdateKind::Insert : UpdateKind::Modify, row);
        row.original = row.values;
        row.assigned.fill(false);
        row.inserted = false;
        row.modified = false;
    }
    auto stored = std::make_shared<RowData>(std::move(row));
    if (inserting) {
        m_rows.push_back(stored);
        m_current = static_cast<int>(m_rows.size()) - 1;
        if (m_cachedUpdates) {
            m_pending.push_back({UpdateKind::Insert, stored});
        }
    } else {
        const RowPtr old = m_rows[static_cast<size_t>(m_editIndex)];
        m_rows[static_cast<size_t>(m_editIndex)] = stored;
        m_current = m_editIndex;
        if (m_cachedUpdates) {
            bool replaced = false;
            for (Pending &p : m_pending) {
                if (p.row == old) {
                    p.row = stored;
                    replaced = true;
                }
            }
            if (!replaced) {
                m_pending.push_back({UpdateKind::Modify, stored});
            }
        }
    }
    m_edit = RowData{};
    m_editIndex = -1;
    m_state = State::Browse;
    m_eof = false;
}

void Query::remove()
{
    requireOpen("delete from");
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (m_current < 0 || m_current >= static_cast<int>(m_rows.size())) {
        throw DbError(QStringLiteral("%1: no current row to delete").arg(m_name));
    }
    const RowPtr row = m_rows[static_cast<size_t>(m_current)];
    if (m_cachedUpdates) {
        bool wasPendingInsert = false;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->row == row) {
                wasPendingInsert = wasPendingInsert || it->kind == UpdateKind::Insert;
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        if (!wasPendingInsert) {
            m_pending.push_back({UpdateKind::Delete, row});
        }
    } else {
        writeRow(UpdateKind::Delete, *row);
    }
    m_rows.erase(m_rows.begin() + m_current);
    if (m_current >= static_cast<int>(m_rows.size())) {
        m_current = static_cast<int>(m_rows.size()) - 1;
        m_eof = true;
    }
    if (m_rows.empty()) {
        m_current = -1;
        m_eof = true;
    }
}

void Query::setCachedUpdates(bool on)
{
    if (on != m_cachedUpdates) {
        m_pending.clear();
        m_cachedUpdates = on;
    }
}

void Query::cancelUpdates()
{
    cancel();
    for (const Pending &p : m_pending) {
        if (p.kind == UpdateKind::Insert) {
            std::erase(m_rows, p.row);
        }
    }
    m_pending.clear();
    first();
}

void Query::markWritten(RowData &row)
{
    row.original = row.values;
    row.assigned.fill(false);
    row.inserted = false;
    row.modified = false;
}

void Query::applyUpdates()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    std::vector<Pending> work;
    work.swap(m_pending);
    const auto keep = [&](size_t from) { m_pending.assign(work.begin() + static_cast<std::ptrdiff_t>(from), work.end()); };
    size_t i = 0;
    while (i < work.size()) {
        const size_t end = insertBatchEnd(work, i);
        if (end - i > 1) {
            try {
                writeInsertBatch(work, i, end);
                for (size_t k = i; k < end; ++k) {
                    markWritten(*work[k].row);
                }
                i = end;
                continue;
            } catch (const LostConnectionError &) {
                keep(i);
                throw;
            } catch (const DbError &e) {
                // A deadlock rolls the whole transaction back, and so may a lock wait
                // timeout: the batch cannot be written again one by one then, as that
                // would write its rows outside the transaction they belong to.
                if (IsTransient(ClassifyFailure(e))) {
                    // Answered as the batch's first row would have been answered.
                    const UpdateAction action = m_onUpdateError ? m_onUpdateError(*this, e, UpdateKind::Insert) : UpdateAction::Fail;
                    if (action == UpdateAction::Skip) {
                        ++i;
                        continue;
                    }
                    keep(i);
                    if (action == UpdateAction::Abort) {
                        return;
                    }
                    throw;
                }
                // The statement changed nothing: the rows go again one by one, so that
                // the handler is asked about the row that was refused.
            }
        }
        for (; i < end; ++i) {
            Pending &p = work[i];
            try {
                writeRow(p.kind, *p.row);
            } catch (const LostConnectionError &) {
                keep(i);
                throw; // not a refused row: nothing after it can be written either
            } catch (const DbError &e) {
                const UpdateAction action = m_onUpdateError ? m_onUpdateError(*this, e, p.kind) : UpdateAction::Fail;
                if (action == UpdateAction::Skip) {
                    continue;
                }
                keep(i);
                if (action == UpdateAction::Abort) {
                    return;
                }
                throw;
            }
            markWritten(*p.row);
        }
    }
}

// Where the run of inserts that can share one statement with the pending row `from`
// ends: inserts of the same columns, as many as one statement takes, and only when the
// server can hand back the keys that the rows are waiting for.
size_t Query::insertBatchEnd(const std::vector<Pending> &work, size_t from)
{
    if (work[from].kind != UpdateKind::Insert || !m_insertSql.isEmpty()) {
        return from + 1;
    }
    const RowData &first = *work[from].row;
    const Generated &g = generatedInsert(first, 1, false);
    const size_t perRow = std::max<size_t>(1, static_cast<size_t>(g.columns.size()));
    const size_t limit = std::min(kMaxBatchRows, kMaxPlaceholders / perRow);
    const int autoIncrement = g.autoIncrement;
    bool keyBack = autoIncrement >= 0 && needsKeyBack(first, autoIncrement);
    size_t end = from + 1;
    while (end < work.size() && end - from < limit && work[end].kind == UpdateKind::Insert &&
           work[end].row->assigned == first.assigned) {
        keyBack = keyBack || (autoIncrement >= 0 && needsKeyBack(*work[end].row, autoIncrement));
        ++end;
    }
    if (keyBack && !m_connection->supportsReturning()) {
        return from + 1;
    }
    return end;
}

void Query::writeInsertBatch(std::vector<Pending> &work, size_t from, size_t to)
{
    const RowData &first = *work[from].row;
    const int autoIncrement = generatedInsert(first, 1, false).autoIncrement;
    bool keyBack = false;
    for (size_t k = from; k < to && autoIncrement >= 0; ++k) {
        keyBack = keyBack || needsKeyBack(*work[k].row, autoIncrement);
    }
    const int rows = static_cast<int>(to - from);
    const Generated &g = generatedInsert(first, rows, keyBack);
    QVector<QVariant> values;
    values.reserve(g.columns.size() * rows);
    for (size_t k = from; k < to; ++k) {
        const RowData &row = *work[k].row;
        for (int i : g.columns) {
            values << row.values[i];
        }
    }
    const ResultSet rs = m_connection->executePositional(g.sql, values);
    if (!keyBack) {
        m_rowsAffected = rs.affectedRows;
        return;
    }
    m_rowsAffected = rs.rows.size();
    if (rs.rows.size() != static_cast<size_t>(rows) || rs.columns.size() != 1) {
        // Written, but not as the statement promises: nothing may write these rows again.
        throw Error(QStringLiteral("%1: the server returned %2 keys for %3 rows").arg(m_name).arg(rs.rows.size()).arg(rows));
    }
    for (size_t k = from; k < to; ++k) {
        RowData &row = *work[k].row;
        const qlonglong key = rs.rows[k - from][0].toLongLong();
        if (key != 0 && needsKeyBack(row, autoIncrement)) {
            row.values[autoIncrement] = QVariant(key);
        }
    }
}

QString Query::updatingTable() const
{
    if (!m_updatingTable.isEmpty()) {
        return m_updatingTable;
    }
    for (const Column &c : m_columns) {
        if (!c.orgTable.isEmpty()) {
            return c.orgTable;
        }
    }
    throw DbError(QStringLiteral("%1: no table to write").arg(m_name));
}

QString Query::qualifiedTable() const
{
    const QString table = updatingTable();
    for (const Column &c : m_columns) {
        if (c.orgTable == table && !c.database.isEmpty()) {
            return sqltext::QuoteName(c.database) + u'.' + sqltext::QuoteName(table);
        }
    }
    return sqltext::QuoteName(table);
}

ParamMap Query::rowParams(const QString &sql, const RowData &row) const
{
    ParamMap params = m_params;
    const sqltext::Prepared p = sqltext::ToPositional(sql);
    for (const QString &name : p.paramNames) {
        const bool old = name.startsWith(QLatin1String("Old_"), Qt::CaseInsensitive);
        const int index = fieldIndex(old ? name.mid(4) : name);
        if (index >= 0) {
            params.insert(name.toLower(), old ? row.original[index] : row.values[index]);
        }
    }
    return params;
}

QVector<QVariant> Query::keyValues(const RowData &row, QStringList &keyColumns) const
{
    const QString table = updatingTable();
    QString database;
    for (const Column &c : m_columns) {
        if (c.orgTable == table) {
            database = c.database;
            break;
        }
    }
    keyColumns = m_connection->keyColumns(table, database);
    QVector<QVariant> values;
    for (const QString &key : keyColumns) {
        int index = -1;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].orgTable == table && m_columns[i].orgName.compare(key, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            throw DbError(QStringLiteral("%1: key column %2 of %3 is not in the query").arg(m_name, key, table));
        }
        values << (row.inserted ? row.values[index] : row.original[index]);
    }
    return values;
}

bool Query::needsKeyBack(const RowData &row, int autoIncrement) const
{
    const QVariant &current = row.values[autoIncrement];
    return !row.assigned[autoIncrement] || !current.isValid() || current.isNull() || current.toLongLong() == 0;
}

// The generated INSERT of `rows` rows with the columns that `row` assigned (and, asked
// for, the auto-increment keys handed back), kept for as long as the columns stay.
const Query::Generated &Query::generatedInsert(const RowData &row, int rows, bool returning)
{
    const QString table = updatingTable();
    QByteArray key;
    key.reserve(m_columns.size() + table.size() + 16);
    key.append(returning ? 'R' : 'I').append(QByteArray::number(rows)).append(':');
    for (int i = 0; i < m_columns.size(); ++i) {
        key.append(row.assigned[i] ? '1' : '0');
    }
    key.append(table.toUtf8());
    auto it = m_generated.find(key);
    if (it != m_generated.end()) {
        return it.value();
    }
    Generated g;
    QStringList names;
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &c = m_columns[i];
        if (c.orgTable != table || c.orgName.isEmpty()) {
            continue;
        }
        if (c.autoIncrement) {
            g.autoIncrement = i;
        }
        if (row.assigned[i]) {
            names << sqltext::QuoteName(c.orgName);
            g.columns << i;
        }
    }
    QString marks = QStringLiteral("(");
    for (qsizetype i = 0; i < names.size(); ++i) {
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    }
    marks += u')';
    QStringList tuples;
    for (int r = 0; r < rows; ++r) {
        tuples << marks;
    }
    g.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(qualifiedTable(), names.join(u','), tuples.join(u','));
    if (returning && g.autoIncrement >= 0) {
        g.sql += QStringLiteral(" RETURNING ") + sqltext::QuoteName(m_columns[g.autoIncrement].orgName);
    }
    return m_generated.insert(key, std::move(g)).value();
}

void Query::writeRow(UpdateKind kind, RowData &row)
{
    const QString &custom = kind == UpdateKind::Insert ? m_insertSql
                            : kind == UpdateKind::Modify ? m_updateSql
                                                         : m_deleteSql;
    if (!custom.isEmpty()) {
        for (const QString &statement : sqltext::SplitStatements(sqltext::ExpandMacros(custom, m_macros))) {
            const ResultSet rs = m_connection->execute(statement, rowParams(statement, row));
            m_rowsAffected = rs.affectedRows;
        }
        return;
    }

    if (kind == UpdateKind::Insert) {
        const Generated &g = generatedInsert(row, 1, false);
        QVector<QVariant> values;
        values.reserve(g.columns.size());
        for (int i : g.columns) {
            values << row.values[i];
        }
        const ResultSet rs = m_connection->executePositional(g.sql, values);
        m_rowsAffected = rs.affectedRows;
        if (g.autoIncrement >= 0 && rs.insertId != 0 && needsKeyBack(row, g.autoIncrement)) {
            row.values[g.autoIncrement] = QVariant(static_cast<qlonglong>(rs.insertId));
        }
        return;
    }

    const QString table = updatingTable();
    QStringList names;
    QVector<QVariant> values;
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &c = m_columns[i];
        if (c.orgTable != table || c.orgName.isEmpty()) {
            continue;
        }
        if (kind != UpdateKind::Delete && row.assigned[i]) {
            names << sqltext::QuoteName(c.orgName);
            values << row.values[i];
        }
    }

    if (kind == UpdateKind::Modify && names.isEmpty()) {
        return; // nothing assigned, nothing to write
    }
    QStringList keys;
    QVector<QVariant> keyVals = keyValues(row, keys);
    // A table that declares no key: the row is found by every column the query read,
    // compared null-safe, and is written only when exactly one row matches.
    const bool byValues = keys.isEmpty();
    QStringList where;
    if (byValues) {
        keyVals.clear();
        for (int i = 0; i < m_columns.size(); ++i) {
            const Column &c = m_columns[i];
            if (c.orgTable == table && !c.orgName.isEmpty()) {
                where << sqltext::QuoteName(c.orgName) + QStringLiteral(" <=> ?");
                keyVals << (row.inserted ? row.values[i] : row.original[i]);
            }
        }
        if (where.isEmpty()) {
            throw DbError(QStringLiteral("%1: no column of %2 to find the row by").arg(m_name, table));
        }
        const ResultSet found = m_connection->executePositional(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 2 FOR UPDATE").arg(qualifiedTable(), where.join(QLatin1String(" AND "))),
            keyVals);
        const size_t matches = found.rows.size();
        if (matches != 1) {
            throw DbError(matches == 0
                              ? QStringLiteral("%1: the row of %2 was changed or deleted by another user").arg(m_name, table)
                              : QStringLiteral("%1: more than one row of %2 matches the row, none was written").arg(m_name, table));
        }
    } else {
        for (const QString &k : keys) {
            where << sqltext::QuoteName(k) + QStringLiteral(" = ?");
        }
    }
    const QString limit = byValues ? QStringLiteral(" LIMIT 1") : QString();
    QString sql;
    if (kind == UpdateKind::Modify) {
        QStringList sets;
        for (const QString &n : names) {
            sets << n + QStringLiteral(" = ?");
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(qualifiedTable(), sets.join(u','), where.join(QLatin1String(" AND "))) + limit;
    } else {
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(qualifiedTable(), where.join(QLatin1String(" AND "))) + limit;
    }
    values += keyVals;
    const ResultSet rs = m_connection->executePositional(sql, values);
    m_rowsAffected = rs.affectedRows;
}

} // namespace qp::db
