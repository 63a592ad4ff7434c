/*
 * Runs a prepared statement through the MySQL client library and turns its answer into rows of
 * QVariant. Parameters are converted into buffers that the object keeps, and the statement
 * executes either in one call or as a start and finish pair. The rows are then stored whole or,
 * when streamed, fetched one at a time; both ways share the same binding and conversion code.
 * Because the buffers are reused, one execution has to be finished before the next, and each way
 * of executing first ends a streamed result that is still open.
 */
#include "db/Statement.h"

#include "db/DbError.h"
#include "db/Numbers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <poll.h>

namespace qp::db {

// Storage for one bound parameter; must stay put until the statement has executed.
struct ParamBuffer {
    // A value uses the member that suits its type, and the MYSQL_BIND points into it.
    QByteArray bytes;
    MYSQL_TIME time{};
    long long integer = 0;
    signed char tiny = 0;
    unsigned long length = 0;
    my_bool isNull = 0;
};

// Keeps the client library's types out of the header. The two parameter vectors get their size
// once, in the constructor, so the addresses that the binds hold into the buffers stay good from
// one execution to the next.
struct Statement::Params {
    std::vector<MYSQL_BIND> binds;
    std::vector<ParamBuffer> buffers;
    // The result's columns as last described, and that description in bytes.
    QVector<Column> columns;
    std::vector<int> types;
    QByteArray signature;
    // The description of the current result is built here, to be compared with the signature of
    // the one before.
    QByteArray scratch;
    // The buffers a row is fetched into.
    struct Out {
        // These point into the four vectors below, which must not be resized between bindResult
        // and the last fetch.
        std::vector<MYSQL_BIND> binds;
        std::vector<QByteArray> data;
        std::vector<unsigned long> lengths;
        std::vector<my_bool> nulls;
        std::vector<my_bool> errors;
    } out;
    // Size of each column's buffer, one byte more than the longest value it is trusted to hold.
    std::vector<unsigned long> capacity;
};

namespace {

void setDate(MYSQL_TIME &t, const QDate &d)
{
    t.year = static_cast<unsigned>(d.year());
    t.month = static_cast<unsigned>(d.month());
    t.day = static_cast<unsigned>(d.day());
}

void setTime(MYSQL_TIME &t, const QTime &time)
{
    t.hour = static_cast<unsigned>(time.hour());
    t.minute = static_cast<unsigned>(time.minute());
    t.second = static_cast<unsigned>(time.second());
}

void bindTime(MYSQL_BIND &bind, ParamBuffer &buf, enum_field_types type, enum enum_mysql_timestamp_type kind)
{
    buf.time.time_type = kind;
    bind.buffer_type = type;
    bind.buffer = &buf.time;
}

void bindParam(MYSQL_BIND &bind, ParamBuffer &buf, const QVariant &value)
{
    // The bind still carries the type and pointers of the previous execution's value.
    std::memset(&bind, 0, sizeof(bind));
    if (!value.isValid() || value.isNull()) {
        bind.buffer_type = MYSQL_TYPE_NULL;
        buf.isNull = 1;
        bind.is_null = &buf.isNull;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        buf.tiny = value.toBool() ? 1 : 0;
        bind.buffer_type = MYSQL_TYPE_TINY;
        bind.buffer = &buf.tiny;
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        buf.integer = value.toLongLong();
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &buf.integer;
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        // Money, quantities and rates travel as four-decimal fixed point.
        buf.bytes = FormatFixed4(value.toDouble()).toLatin1();
        bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
        break;
    case QMetaType::QDate:
        buf.time = MYSQL_TIME{}; // the buffer is reused: nothing of an earlier value may stay
        setDate(buf.time, value.toDate());
        bindTime(bind, buf, MYSQL_TYPE_DATE, MYSQL_TIMESTAMP_DATE);
        return;
    case QMetaType::QTime:
        buf.time = MYSQL_TIME{};
        setTime(buf.time, value.toTime());
        bindTime(bind, buf, MYSQL_TYPE_TIME, MYSQL_TIMESTAMP_TIME);
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        buf.time = MYSQL_TIME{};
        setDate(buf.time, dt.date());
        setTime(buf.time, dt.time());
        bindTime(bind, buf, MYSQL_TYPE_DATETIME, MYSQL_TIMESTAMP_DATETIME);
        return;
    }
    case QMetaType::QByteArray:
        buf.bytes = value.toByteArray();
        bind.buffer_type = MYSQL_TYPE_BLOB;
        break;
    default:
        // Strings come here too, as does any type without a case of its own: it is sent in its
        // text form as UTF-8.
        buf.bytes = value.toString().toUtf8();
        bind.buffer_type = MYSQL_TYPE_STRING;
        break;
    }
    // Reached only by the cases that filled buf.bytes. The bind points into that array, so it must
    // not change before the statement has executed.
    buf.length = static_cast<unsigned long>(buf.bytes.size());
    bind.buffer = buf.bytes.data();
    bind.buffer_length = buf.length;
    bind.length = &buf.length;
}

// The digits at [from, from + count), or -1 when any of them is not a digit.
int digitsAt(const QByteArray &text, qsizetype from, qsizetype count)
{
    // A text that ends too early counts as a failure as well. For "2024-05-01", from 5 and count 2
    // give 5.
    if (text.size() < from + count) {
        return -1;
    }
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

// yyyy-MM-dd as the server writes it; a zero or impossible date is invalid. (Read at every
// date of every row: the generic date parser costs many times more.)
QDate isoDate(const QByteArray &text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') {
        return {};
    }
    const int y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

// hh:mm:ss as the server writes it.
QTime isoTime(const QByteArray &text)
{
    // Anything after the eighth character is ignored: 10:15:30.250 reads as 10:15:30.
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') {
        return {};
    }
    const int h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
    return h < 0 || m < 0 || s < 0 ? QTime() : QTime(h, m, s);
}

QVariant fromText(const char *data, unsigned long length, const Column &column, int type)
{
    // A view of the fetch buffer, not a copy. The next row overwrites that buffer, so whatever is
    // returned must own its data; this is why the binary case at the end builds a new array
    // instead of returning this one.
    const QByteArray bytes = QByteArray::fromRawData(data, static_cast<qsizetype>(length));
    switch (column.fieldClass) {
    case FieldClass::Integer: {
        // A value beyond 64 bits (BIGINT UNSIGNED) keeps its digits: read as a number it
        // would be 0, and readers must see it does not convert.
        bool ok = false;
        const qlonglong n = bytes.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(QString::fromLatin1(bytes));
    }
    case FieldClass::Boolean:
        // A BIT value arrives as raw bytes rather than digits, so it is true when any byte is not
        // zero.
        if (type == MYSQL_TYPE_BIT) {
            for (char c : bytes) {
                if (c != 0) {
                    return QVariant(true);
                }
            }
            return QVariant(false);
        }
        // Any number but 0 is true, so a TINYINT(1) holding 2 reads as true.
        return QVariant(bytes.toLongLong() != 0);
    case FieldClass::Decimal:
        return QVariant(bytes.toDouble());
    case FieldClass::Date: {
        const QDate d = isoDate(bytes);
        // A date that cannot be represented, such as 0000-00-00, reaches the reader as an empty
        // value, the same as NULL.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldClass::Time: {
        const QTime t = isoTime(bytes);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldClass::DateTime: {
        const QDate d = isoDate(bytes);
        // In "2024-05-01 10:15:30" the time starts at character 11. A shorter text, or a time that
        // does not parse, gives midnight; only a bad date makes the whole value empty.
        const QTime t = bytes.size() >= 19 ? isoTime(bytes.mid(11, 8)) : QTime(0, 0);
        return d.isValid() ? QVariant(QDateTime(d, t.isValid() ? t : QTime(0, 0))) : QVariant();
    }
    case FieldClass::Text:
    case FieldClass::FixedText:
    case FieldClass::Other:
        break;
    }
    // The three text classes end here. The class alone does not tell bytes from characters, since
    // Other covers both, so the column's binary mark decides.
    if (column.binary) {
        return QVariant(QByteArray(data, static_cast<qsizetype>(length)));
    }
    return QVariant(QString::fromUtf8(data, static_cast<qsizetype>(length)));
}

constexpr unsigned int kBinaryCharset = 63;

} // namespace

FieldClass ClassifyColumn(int type, unsigned int flags, unsigned long length, unsigned int charset)
{
    const bool binary = charset == kBinaryCharset;
    switch (type) {
    case MYSQL_TYPE_TINY:
        // The declared width decides: TINYINT(1) is Boolean, TINYINT(4) is Integer.
        return length == 1 ? FieldClass::Boolean : FieldClass::Integer;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return FieldClass::Integer;
    case MYSQL_TYPE_BIT:
        return length == 1 ? FieldClass::Boolean : FieldClass::Other;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return FieldClass::Decimal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return FieldClass::Date;
    case MYSQL_TYPE_TIME:
        return FieldClass::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return FieldClass::DateTime;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
        // VARBINARY shares its type code with VARCHAR; the character set tells them apart.
        return binary ? FieldClass::Other : FieldClass::Text;
    case MYSQL_TYPE_STRING:
        // The server describes ENUM and SET columns as strings with a flag. The flag is tested
        // before the character set, so that a binary collation does not turn them into Other.
        if (flags & (ENUM_FLAG | SET_FLAG)) {
            return FieldClass::FixedText;
        }
        return binary ? FieldClass::Other : FieldClass::FixedText;
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        return FieldClass::FixedText;
    default:
        // BLOB and TEXT columns both land here; fromText separates them by the column's binary
        // mark.
        return FieldClass::Other;
    }
}

Statement::Statement(MYSQL *mysql, const QString &positionalSql, bool nonBlocking) : m_mysql(mysql), m_nonBlocking(nonBlocking)
{
    m_stmt = mysql_stmt_init(mysql);
    if (!m_stmt) {
        RaiseClientError(mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql)));
    }
    // Makes storing a result also work out each column's longest value, which bindResult needs to
    // size its buffers.
    my_bool updateMaxLength = 1;
    mysql_stmt_attr_set(m_stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
    const QByteArray text = positionalSql.toUtf8();
    if (mysql_stmt_prepare(m_stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        // The destructor does not run when a constructor throws, so the statement is closed here.
        // The error is copied first because closing frees it.
        const unsigned int code = mysql_stmt_errno(m_stmt);
        const QString message = QString::fromUtf8(mysql_stmt_error(m_stmt));
        mysql_stmt_close(m_stmt);
        m_stmt = nullptr;
        RaiseClientError(code, message);
    }
    m_paramCount = static_cast<int>(mysql_stmt_param_count(m_stmt));
    m_params = std::make_unique<Params>();
    m_params->binds.resize(static_cast<size_t>(m_paramCount));
    m_params->buffers.resize(static_cast<size_t>(m_paramCount));
}

Statement::~Statement()
{
    if (m_stmt) {
        mysql_stmt_close(m_stmt);
    }
}

void Statement::fail(const QString &context)
{
    // Read before anything else: the calls below can replace the statement's error.
    const unsigned int code = mysql_stmt_errno(m_stmt);
    const QString message = QString::fromUtf8(mysql_stmt_error(m_stmt));
    mysql_stmt_free_result(m_stmt);
    // A statement refused while its rows were coming (an INSERT ... RETURNING whose later
    // row is refused) leaves the rest of its answer on the connection: reset it, so that
    // the statement and the connection serve the next call.
    if (code < CR_MIN_ERROR || code > CR_MAX_ERROR) {
        // Skipped for errors in the client library's own range, such as a lost connection, which
        // are not a refusal by the server.
        mysql_stmt_reset(m_stmt);
    }
    RaiseClientError(code, message, context);
}

void Statement::bindParams(const QVector<QVariant> &params)
{
    // The parameters' storage is the statement's own, reused at every execution.
    auto &binds = m_params->binds;
    auto &buffers = m_params->buffers;
    for (int i = 0; i < m_paramCount; ++i) {
        ParamBuffer &buf = buffers[static_cast<size_t>(i)];
        buf.time = MYSQL_TIME{};
        buf.length = 0;
        buf.isNull = 0;
        // Missing values are bound as NULL, and values beyond the parameter count are ignored.
        bindParam(binds[static_cast<size_t>(i)], buf, i < params.size() ? params[i] : QVariant());
    }
    if (m_paramCount > 0 && mysql_stmt_bind_param(m_stmt, binds.data()) != 0) {
        fail({});
    }
}

void Statement::bindAndExecute(const QVector<QVariant> &params)
{
    bindParams(params);
    if (mysql_stmt_execute(m_stmt) != 0) {
        fail({});
    }
}

void Statement::startExecute(const QVector<QVariant> &params)
{
    finishStreamed();
    m_executeResult = 0;
    m_waitingFor = 0;
    m_executing = false;
    m_abandoned = false;
    bindParams(params);
    // Set only after the binding, which can throw: then nothing is under way and finishExecute
    // must not wait for an answer.
    m_executing = true;
    if (m_nonBlocking) {
        // Returns the events to wait for, or 0 when the execution is already complete and its
        // result is in m_executeResult.
        m_waitingFor = mysql_stmt_execute_start(&m_executeResult, m_stmt);
    } else {
        // The call has waited for the answer itself. m_waitingFor stays 0, so finishExecute skips
        // its loop and goes straight to the result.
        m_executeResult = mysql_stmt_execute(m_stmt);
    }
}

void Statement::abandon()
{
    // Does nothing when no execution is under way. Otherwise the next finishExecute reports a lost
    // connection, once, without touching the socket.
    if (m_executing) {
        m_executing = false;
        m_waitingFor = 0;
        m_abandoned = true;
    }
}

ResultSet Statement::finishExecute()
{
    if (m_abandoned) {
        m_abandoned = false;
        RaiseClientError(CR_SERVER_LOST, QStringLiteral("Lost connection to MySQL server during query (closed)"));
    }
    if (!m_executing) {
        throw DbError(QStringLiteral("No statement under way"));
    }
    // Each round waits for the events the library asked for, tells it which came and lets it carry
    // on. It asks for 0 when the execution is complete.
    while (m_waitingFor != 0) {
        pollfd p{};
        p.fd = mysql_get_socket(m_mysql);
        p.events = static_cast<short>(((m_waitingFor & MYSQL_WAIT_READ) ? POLLIN : 0) |
                                      ((m_waitingFor & MYSQL_WAIT_WRITE) ? POLLOUT : 0) |
                                      ((m_waitingFor & MYSQL_WAIT_EXCEPT) ? POLLPRI : 0));
        // With -1 poll waits without a limit; a limit applies only when the library asks for one.
        const int timeout = (m_waitingFor & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(m_mysql)) : -1;
        int ready = 0;
        do {
            // A signal can interrupt the wait without any event, so it is started again.
            ready = ::poll(&p, 1, timeout);
        } while (ready < 0 && errno == EINTR);

        int happened = 0;
        if (ready == 0) {
            happened = MYSQL_WAIT_TIMEOUT;
        } else {
            // A hangup or socket error is reported as both readable and writable: the library then
            // tries the socket and finds the error itself, whichever of the two it was waiting
            // for.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                happened |= MYSQL_WAIT_READ;
            }
            if (p.revents & (POLLOUT | POLLHUP | POLLERR)) {
                happened |= MYSQL_WAIT_WRITE;
            }
            if (p.revents & POLLPRI) {
                happened |= MYSQL_WAIT_EXCEPT;
            }
        }
        m_waitingFor = mysql_stmt_execute_cont(&m_executeResult, m_stmt, happened);
    }
    // Cleared before the result is checked, so that after a failure the statement is no longer
    // taken to be executing.
    m_executing = false;
    if (m_executeResult != 0) {
        fail({});
    }
    return executed();
}

// Describes the result's columns and binds the buffers its rows are fetched into. With
// the rows stored, a buffer is as long as the column's longest value; streamed, that is
// unknown and a longer value is fetched again in full.
void Statement::bindResult(unsigned int fieldCount, bool stored)
{
    MYSQL_RES *meta = mysql_stmt_result_metadata(m_stmt);
    if (!meta) {
        fail({});
    }
    MYSQL_FIELD *fields = mysql_fetch_fields(meta);
    // A statement describes the same columns at every execution (unless its tables
    // changed): they are made once and shared with every result.
    QByteArray &signature = m_params->scratch;
    signature.clear();
    std::vector<unsigned long> &capacity = m_params->capacity;
    capacity.assign(fieldCount, 0);
    for (unsigned int i = 0; i < fieldCount; ++i) {
        const MYSQL_FIELD &f = fields[i];
        for (const auto &[text, length] : {std::pair{f.name, f.name_length}, std::pair{f.org_name, f.org_name_length},
                                           std::pair{f.org_table, f.org_table_length}, std::pair{f.db, f.db_length}}) {
            // The zero byte keeps neighbours apart: without it the names "ab" and "c" would give
            // the same bytes as "a" and "bc".
            signature.append(text, static_cast<qsizetype>(length)).append('\0');
        }
        const unsigned long numbers[] = {static_cast<unsigned long>(f.type), f.flags, f.length, f.charsetnr};
        signature.append(reinterpret_cast<const char *>(numbers), sizeof(numbers));
        // Stored, a longest value of 200 bytes gives 201, and one of 10 gives 65. Streamed, the
        // declared length is used but held between 64 and 1024, so a column declared with 20000
        // bytes gets 1025 and its longer values take the second read in fetchInto.
        capacity[i] = (stored ? std::max<unsigned long>(f.max_length, 64) : std::clamp<unsigned long>(f.length, 64, 1024)) + 1;
    }
    if (signature != m_params->signature) {
        // Results already returned may share this vector. Qt detaches it on the first change, so
        // they keep the description they were given.
        m_params->columns.clear();
        m_params->types.assign(fieldCount, 0);
        for (unsigned int i = 0; i < fieldCount; ++i) {
            const MYSQL_FIELD &f = fields[i];
            Column c;
            c.name = QString::fromUtf8(f.name, static_cast<qsizetype>(f.name_length));
            c.orgName = QString::fromUtf8(f.org_name, static_cast<qsizetype>(f.org_name_length));
            c.orgTable = QString::fromUtf8(f.org_table, static_cast<qsizetype>(f.org_table_length));
            c.database = QString::fromUtf8(f.db, static_cast<qsizetype>(f.db_length));
            c.fieldClass = ClassifyColumn(f.type, f.flags, f.length, f.charsetnr);
            c.binary = f.charsetnr == kBinaryCharset;
            c.autoIncrement = (f.flags & AUTO_INCREMENT_FLAG) != 0;
            c.primaryKey = (f.flags & PRI_KEY_FLAG) != 0;
            m_params->columns.push_back(c);
            m_params->types[i] = f.type;
        }
        m_params->signature = signature;
    }
    // The names in fields belong to the metadata and are gone after this; the columns hold copies.
    mysql_free_result(meta);

    Params::Out &out = m_params->out;
    out.binds.assign(fieldCount, MYSQL_BIND{});
    out.data.resize(fieldCount);
    out.lengths.assign(fieldCount, 0);
    out.nulls.assign(fieldCount, 0);
    out.errors.assign(fieldCount, 0);
    for (unsigned int i = 0; i < fieldCount; ++i) {
        out.data[i].resize(static_cast<qsizetype>(capacity[i]));
        MYSQL_BIND &b = out.binds[i];
        // Asking for a string makes the library convert numbers and dates to text, the form that
        // fromText reads.
        b.buffer_type = MYSQL_TYPE_STRING;
        // The pointer is taken after the resize, which may have moved the array.
        b.buffer = out.data[i].data();
        b.buffer_length = capacity[i];
        b.length = &out.lengths[i];
        b.is_null = &out.nulls[i];
        b.error = &out.errors[i];
    }
    if (mysql_stmt_bind_result(m_stmt, out.binds.data()) != 0) {
        fail({});
    }
}

bool Statement::fetchInto(Row &row)
{
    const int rc = mysql_stmt_fetch(m_stmt);
    if (rc == MYSQL_NO_DATA) {
        return false;
    }
    // A row with values cut short has a return code of its own and is no failure: it passes on,
    // and the length check below finds the columns concerned.
    if (rc == 1) {
        fail({});
    }
    Params::Out &out = m_params->out;
    const std::vector<unsigned long> &capacity = m_params->capacity;
    const QVector<Column> &columns = m_params->columns;
    const std::vector<int> &types = m_params->types;
    const auto fieldCount = static_cast<unsigned int>(out.binds.size());
    row.resize(static_cast<qsizetype>(fieldCount));
    for (unsigned int i = 0; i < fieldCount; ++i) {
        QVariant &value = row[static_cast<qsizetype>(i)];
        if (out.nulls[i]) {
            // A caller may pass the same row for each fetch, so a NULL has to overwrite the value
            // left from the row before.
            value = QVariant();
            continue;
        }
        const unsigned long length = out.lengths[i];
        // The length is that of the whole value even when only part of it fitted. A buffer of 1025
        // accepts up to 1024 bytes.
        if (length > capacity[i] - 1) {
            // Longer than the buffer: read this column again in full.
            QByteArray whole(static_cast<qsizetype>(length), Qt::Uninitialized);
            MYSQL_BIND one;
            std::memset(&one, 0, sizeof(one));
            unsigned long len = 0;
            one.buffer_type = MYSQL_TYPE_STRING;
            one.buffer = whole.data();
            one.buffer_length = length;
            one.length = &len;
            if (mysql_stmt_fetch_column(m_stmt, &one, i, 0) != 0) {
                fail({});
            }
            value = fromText(whole.constData(), length, columns[static_cast<qsizetype>(i)], types[i]);
        } else {
            value = fromText(out.data[i].constData(), length, columns[static_cast<qsizetype>(i)], types[i]);
        }
    }
    return true;
}

ResultSet Statement::execute(const QVector<QVariant> &params)
{
    // Rows left on the connection by a streamed read would keep it from running this statement.
    finishStreamed();
    bindAndExecute(params);
    return executed();
}

// The answer of a statement that has executed: rows affected and key, or its rows.
ResultSet Statement::executed()
{
    ResultSet result;
    const unsigned int fieldCount = mysql_stmt_field_count(m_stmt);
    // No columns means the statement returns no rows, as with an UPDATE. An INSERT ... RETURNING
    // does have columns and takes the path below, so its keys come as rows and not in insertId.
    if (fieldCount == 0) {
        result.affectedRows = mysql_stmt_affected_rows(m_stmt);
        result.insertId = mysql_stmt_insert_id(m_stmt);
        return result;
    }

    result.hasResult = true;
    // Must come before bindResult: the longest value of each column is known only once the rows
    // are stored.
    if (mysql_stmt_store_result(m_stmt) != 0) {
        fail({});
    }
    bindResult(fieldCount, true);
    result.columns = m_params->columns;
    result.rows.reserve(static_cast<size_t>(mysql_stmt_num_rows(m_stmt)));
    for (;;) {
        Row row;
        if (!fetchInto(row)) {
            break;
        }
        result.rows.push_back(std::move(row));
    }
    // Frees the library's copy of the rows, which have been converted by now.
    mysql_stmt_free_result(m_stmt);
    return result;
}

const QVector<Column> &Statement::executeStreamed(const QVector<QVariant> &params)
{
    finishStreamed();
    bindAndExecute(params);
    const unsigned int fieldCount = mysql_stmt_field_count(m_stmt);
    if (fieldCount == 0) {
        throw DbError(QStringLiteral("A streamed read needs a statement that returns rows"));
    }
    bindResult(fieldCount, false);
    // Set only when the buffers are bound. If bindResult throws, fail has freed the result and
    // there is nothing to fetch.
    m_streaming = true;
    // A reference to the statement's own list, which a later execution may refill; a caller that
    // needs it longer must copy it.
    return m_params->columns;
}

bool Statement::fetch(Row &row)
{
    // Calling again after the last row, or after a failed fetch, gives false rather than an error.
    if (!m_streaming) {
        return false;
    }
    try {
        if (fetchInto(row)) {
            return true;
        }
    } catch (...) {
        // The result was already freed in fail, so only the mark is cleared before the error goes
        // on.
        m_streaming = false;
        throw;
    }
    finishStreamed();
    return false;
}

void Statement::finishStreamed()
{
    if (!m_streaming) {
        return;
    }
    // Cleared first, so that a further call does nothing.
    m_streaming = false;
    // Reads what is left of the rows, so that the connection serves the next statement.
    mysql_stmt_free_result(m_stmt);
    mysql_stmt_reset(m_stmt);
}

} // namespace qp::db
