#include "db/Query.h"

#include "db/DbError.h"
#include "db/SqlText.h"

namespace qp::db {
namespace {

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
}

void Query::setMacro(const QString &name, const QString &value) { m_macros.insert(name, value); }

void Query::setParam(const QString &name, const QVariant &value) { m_params.insert(name.toLower(), value); }

QVariant Query::param(const QString &name) const { return m_params.value(name.toLower()); }

void Query::resetAfterClose()
{
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    m_state = State::Inactive;
    m_edit = RowData{};
    m_editIndex = -1;
    m_pending.clear();
}

void Query::close() { resetAfterClose(); }

void Query::open()
{
    close();
    const QStringList statements = sqltext::SplitStatements(sqltext::ExpandMacros(m_sql, m_macros));
    ResultSet data;
    bool haveData = false;
    m_rowsAffected = 0;
    for (const QString &statement : statements) {
        ResultSet rs = m_connection->execute(statement, m_params);
        if (rs.hasResult) {
            data = std::move(rs);
            haveData = true;
        } else {
            m_rowsAffected += rs.affectedRows;
        }
    }
    if (haveData) {
        m_columns = std::move(data.columns);
        m_rows.reserve(data.rows.size());
        for (Row &r : data.rows) {
            auto row = std::make_shared<RowData>();
            row->original = r;
            row->values = std::move(r);
            row->assigned = QVector<bool>(m_columns.size(), false);
            m_rows.push_back(std::move(row));
        }
    } else {
        m_columns.clear();
    }
    m_state = State::Browse;
    first();
}

quint64 Query::execute()
{
    close();
    const QStringList statements = sqltext::SplitStatements(sqltext::ExpandMacros(m_sql, m_macros));
    m_rowsAffected = 0;
    for (const QString &statement : statements) {
        m_rowsAffected += m_connection->execute(statement, m_params).affectedRows;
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
    m_current = m_rows.empty() ? -1 : 0;
    m_eof = m_rows.empty();
}

void Query::next()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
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

int Query::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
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

void Query::applyUpdates()
{
    if (m_state == State::Insert || m_state == State::Edit) {
        post();
    }
    std::vector<Pending> work;
    work.swap(m_pending);
    for (size_t i = 0; i < work.size(); ++i) {
        Pending &p = work[i];
        try {
            writeRow(p.kind, *p.row);
        } catch (const LostConnectionError &) {
            m_pending.assign(work.begin() + static_cast<std::ptrdiff_t>(i), work.end());
            throw; // not a refused row: nothing after it can be written either
        } catch (const DbError &e) {
            const UpdateAction action = m_onUpdateError ? m_onUpdateError(*this, e, p.kind) : UpdateAction::Fail;
            if (action == UpdateAction::Skip) {
                continue;
            }
            m_pending.assign(work.begin() + static_cast<std::ptrdiff_t>(i), work.end());
            if (action == UpdateAction::Abort) {
                return;
            }
            throw;
        }
        p.row->original = p.row->values;
        p.row->assigned.fill(false);
        p.row->inserted = false;
        p.row->modified = false;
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

    const QString table = updatingTable();
    QStringList names;
    QVector<QVariant> values;
    int autoIncrement = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        const Column &c = m_columns[i];
        if (c.orgTable != table || c.orgName.isEmpty()) {
            continue;
        }
        if (c.autoIncrement) {
            autoIncrement = i;
        }
        if (kind != UpdateKind::Delete && row.assigned[i]) {
            names << sqltext::QuoteName(c.orgName);
            values << row.values[i];
        }
    }

    QString sql;
    if (kind == UpdateKind::Insert) {
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i) {
            marks << QStringLiteral("?");
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(qualifiedTable(), names.join(u','), marks.join(u','));
    } else {
        if (kind == UpdateKind::Modify && names.isEmpty()) {
            return; // nothing assigned, nothing to write
        }
        QStringList keys;
        const QVector<QVariant> keyVals = keyValues(row, keys);
        QStringList where;
        for (const QString &k : keys) {
            where << sqltext::QuoteName(k) + QStringLiteral(" = ?");
        }
        if (kind == UpdateKind::Modify) {
            QStringList sets;
            for (const QString &n : names) {
                sets << n + QStringLiteral(" = ?");
            }
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(qualifiedTable(), sets.join(u','), where.join(QLatin1String(" AND ")));
        } else {
            sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(qualifiedTable(), where.join(QLatin1String(" AND ")));
        }
        values += keyVals;
    }
    const ResultSet rs = m_connection->executePositional(sql, values);
    m_rowsAffected = rs.affectedRows;
    if (kind == UpdateKind::Insert && autoIncrement >= 0 && rs.insertId != 0) {
        const QVariant current = row.values[autoIncrement];
        if (!row.assigned[autoIncrement] || !current.isValid() || current.isNull() || current.toLongLong() == 0) {
            row.values[autoIncrement] = QVariant(static_cast<qlonglong>(rs.insertId));
        }
    }
}

} // namespace qp::db
