#include "db/Connection.h"

#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Statement.h"

#include <QFile>
#include <QMutex>
#include <cerrno>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

namespace qp::db {
namespace {

void initLibraryOnce()
{
    // The initialiser of a function-local static runs once even when several threads construct
    // connections together; mysql_library_init itself is not thread-safe.
    static const bool done = [] {
        mysql_library_init(0, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// Texts already turned into positional form, shared by every connection.
sqltext::Prepared positional(const QString &sql)
{
    // The lock covers lookup, insertion and the copy made for the return value, so a caller keeps
    // a valid result even if another thread clears the cache straight afterwards.
    static QHash<QString, sqltext::Prepared> cache;
    static QMutex lock;
    QMutexLocker guard(&lock);
    auto it = cache.find(sql);
    if (it == cache.end()) {
        // The cache is emptied whole instead of by age: texts built with changing literals would
        // otherwise make it grow without end.
        if (cache.size() > 4096) {
            cache.clear();
        }
        it = cache.insert(sql, sqltext::ToPositional(sql));
    }
    return it.value();
}

constexpr int kStatementCacheLimit = 512;
// A prepared statement holds a bind per placeholder here and in the client library (a few
// hundred bytes each): multi-row statements of many sizes would otherwise keep hundreds of
// megabytes. Past this many placeholders the cache starts again.
constexpr qint64 kCachedPlaceholdersLimit = 65536;

} // namespace

bool IsLostConnectionMessage(const QString &message)
{
    // Matches the wording RaiseClientError gives to dropped connections, in any letter case. That
    // text and this one must change together.
    return message.toUpper().contains(QLatin1String("LOST CONNECTION TO MYSQL SERVER"));
}

bool IsLocalHost(const QString &host)
{
    // Blanks and letter case are ignored, so " LocalHost " counts as local, and so does an address
    // such as 127.0.1.1.
    const QString h = host.trimmed().toLower();
    return h.isEmpty() || h == QLatin1String("localhost") || h == QLatin1String("::1") || h.startsWith(QLatin1String("127."));
}

void RaiseClientError(unsigned int code, const QString &libraryMessage, const QString &context)
{
    const QString prefix = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    switch (code) {
    case CR_SERVER_GONE_ERROR:    // 2006
    case CR_SERVER_LOST:          // 2013
    case CR_SERVER_LOST_EXTENDED: // 2055
    case ER_CONNECTION_KILLED:    // 1927: the server ended this session
    case ER_SERVER_SHUTDOWN:      // 1053: left on the socket by a server going down
        // The client library words these without "MySQL server"; the application's
        // handler recognises a dropped connection by exactly that text.
        throw LostConnectionError(
            prefix + QStringLiteral("Lost connection to MySQL server (%1: %2)").arg(code).arg(libraryMessage), code);
    default:
        throw DbError(prefix + libraryMessage, code);
    }
}

const char *AllowedAuthentication(const TlsOptions &tls)
{
    return tls.required ? "mysql_native_password,client_ed25519,mysql_clear_password,dialog,caching_sha2_password,"
                          "sha256_password"
                        : "mysql_native_password,client_ed25519";
}

Connection::Connection(QString name) : m_name(std::move(name)) { initLibraryOnce(); }

Connection::~Connection() { close(); }

void Connection::open()
{
    close();
    MYSQL *m = mysql_init(nullptr);
    if (!m) {
        throw DbError(QStringLiteral("Out of memory opening the connection"));
    }
    // Compressed protocol, no login prompt, UTF-8 text.
    if (m_compressed) {
        mysql_optionsv(m, MYSQL_OPT_COMPRESS, nullptr);
    }
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (m_nonBlocking) {
        mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);
    }
    unsigned int connectTimeout = ConnectionTimeouts::kConnect;
    unsigned int readTimeout = ConnectionTimeouts::kRead;
    unsigned int writeTimeout = ConnectionTimeouts::kWrite;
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    // A server (or whoever answers for it) may ask for any file of this machine in reply to
    // any statement: no file leaves from here.
    unsigned int localInfile = 0;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    const TlsOptions &tls = m_params.tls;
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, AllowedAuthentication(tls));
    const QByteArray caFile = QFile::encodeName(tls.caFile);
    if (tls.required) {
        my_bool on = 1;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        if (!caFile.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CA, caFile.constData());
    } else {
        // The first answer in the method allowed without TLS, whatever the server's greeting
        // names (a MySQL 8 greets with caching_sha2_password even for an account of
        // mysql_native_password, and would otherwise be refused before the account counts).
        mysql_optionsv(m, MYSQL_DEFAULT_AUTH, "mysql_native_password");
    }
    const QByteArray host = m_params.host.toUtf8(), user = m_params.user.toUtf8(), password = m_params.password.toUtf8(),
                     database = m_params.database.toUtf8();
    if (!mysql_real_connect(m, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), static_cast<unsigned int>(m_params.port),
                            nullptr, 0)) {
        const unsigned int code = mysql_errno(m);
        const QString message = QString::fromUtf8(mysql_error(m));
        mysql_close(m);
        RaiseClientError(code, message);
    }
    // An out-of-range amount is refused, never clamped, whatever the server's own mode.
    const QByteArray session =
        QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM CONCAT(@@SESSION.sql_mode, ',STRICT_TRANS_TABLES')), "
                       "SESSION innodb_lock_wait_timeout = %1, SESSION lock_wait_timeout = %2")
            .arg(ConnectionTimeouts::kInnodbLockWait)
            .arg(ConnectionTimeouts::kLockWait)
            .toLatin1();
    if (mysql_query(m, session.constData()) != 0) {
        const unsigned int code = mysql_errno(m);
        const QString message = QString::fromUtf8(mysql_error(m));
        mysql_close(m);
        RaiseClientError(code, message);
    }
    m_mysql = m;
    ++m_generation;
    m_refusedRights = false;
    // MariaDB has INSERT ... RETURNING from 10.5 on; MySQL has none.
    const char *server = mysql_get_server_info(m);
    m_returning = server && std::strstr(server, "MariaDB") && mysql_get_server_version(m) >= 100500;
}

void Connection::close()
{
    if (const std::shared_ptr<Statement> u = m_underWay.lock()) {
        u->abandon(); // its answer goes with the connection
    }
    m_underWay.reset();
    m_statements.clear(); // statements must go before their connection
    m_cachedPlaceholders = 0;
    m_keys.clear();
    m_columns.clear();
    m_inTransaction = false;
    m_returning = false;
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

unsigned long Connection::threadId() const { return m_mysql ? mysql_thread_id(m_mysql) : 0; }

// Must run before another call on the same handle, which would replace the error kept there. A
// closed connection has no handle to ask, so it gets a plain DbError.
void Connection::raiseLastError(const QString &context)
{
    if (!m_mysql) {
        throw DbError(QStringLiteral("Connection %1 is not open").arg(m_name));
    }
    RaiseClientError(mysql_errno(m_mysql), QString::fromUtf8(mysql_error(m_mysql)), context);
}

std::shared_ptr<Statement> Connection::prepared(const QString &positionalSql)
{
    if (!m_mysql) {
        throw DbError(QStringLiteral("Connection %1 is not open").arg(m_name));
    }
    // The protocol runs one statement at a time: another now would read the answer of the
    // one under way as its own.
    if (const std::shared_ptr<Statement> u = m_underWay.lock(); u && u->executing()) {
        throw DbError(QStringLiteral("Connection %1 has a statement under way").arg(m_name));
    }
    auto it = m_statements.find(positionalSql);
    if (it != m_statements.end()) {
        return it.value();
    }
    auto stmt = std::make_shared<Statement>(m_mysql, positionalSql, m_nonBlocking);
    if (m_statements.size() >= kStatementCacheLimit || m_cachedPlaceholders + stmt->paramCount() > kCachedPlaceholdersLimit) {
        m_statements.clear();
        m_cachedPlaceholders = 0;
    }
    m_statements.insert(positionalSql, stmt);
    m_cachedPlaceholders += stmt->paramCount();
    return stmt;
}

void Connection::noteFailure(const std::exception &e)
{
    if (IsRightsRefusal(e)) {
        m_refusedRights = true;
    }
}

ResultSet Connection::executePositional(const QString &positionalSql, const QVector<QVariant> &params)
{
    try {
        return prepared(positionalSql)->execute(params);
    } catch (const DbError &e) {
        noteFailure(e);
        throw;
    }
}

std::shared_ptr<Statement> Connection::startPositional(const QString &positionalSql, const QVector<QVariant> &params)
{
    std::shared_ptr<Statement> stmt = prepared(positionalSql);
    stmt->startExecute(params);
    m_underWay = stmt;
    return stmt;
}

ResultSet Connection::execute(const QString &sql, const ParamMap &params)
{
    const sqltext::Prepared p = positional(sql);
    QVector<QVariant> values;
    values.reserve(p.paramNames.size());
    for (const QString &name : p.paramNames) {
        // The map's keys are in lower case, so the name is lowered before the lookup. A missing
        // name yields an invalid QVariant, which is bound as NULL.
        values.push_back(params.value(name.toLower()));
    }
    return executePositional(p.text, values);
}

std::shared_ptr<Statement> Connection::executeStreamed(const QString &sql, const ParamMap &params, QVector<Column> &columns)
{
    const sqltext::Prepared p = positional(sql);
    QVector<QVariant> values;
    values.reserve(p.paramNames.size());
    for (const QString &name : p.paramNames) {
        values.push_back(params.value(name.toLower()));
    }
    try {
        std::shared_ptr<Statement> stmt = prepared(p.text);
        columns = stmt->executeStreamed(values);
        return stmt;
    } catch (const DbError &e) {
        noteFailure(e);
        throw;
    }
}

void Connection::simple(const char *sql)
{
    if (!m_mysql) {
        throw DbError(QStringLiteral("Connection %1 is not open").arg(m_name));
    }
    if (mysql_query(m_mysql, sql) != 0) {
        try {
            raiseLastError();
        } catch (const DbError &e) {
            noteFailure(e);
            throw;
        }
    }
}

void Connection::beginTransaction()
{
    simple("START TRANSACTION");
    m_inTransaction = true;
}

void Connection::commit()
{
    // Cleared before the statement is sent, so a COMMIT that throws, for instance on a lost
    // connection, does not leave the object claiming an open transaction.
    m_inTransaction = false;
    simple("COMMIT");
}

void Connection::rollback()
{
    m_inTransaction = false;
    // On a closed connection there is nothing left to undo, so this does nothing and can be called
    // while cleaning up after a failure.
    if (m_mysql) {
        simple("ROLLBACK");
    }
}

QStringList Connection::keyColumns(const QString &table, const QString &database)
{
    const QString cacheKey = database + u'.' + table;
    auto it = m_keys.constFind(cacheKey);
    if (it != m_keys.constEnd()) {
        return it.value();
    }
    static const QString sql =
        QStringLiteral("Select s.INDEX_NAME, s.COLUMN_NAME From information_schema.STATISTICS s "
                       "Where s.TABLE_SCHEMA = Coalesce(NullIf(?, ''), Database()) And s.TABLE_NAME = ? And s.NON_UNIQUE = 0 "
                       "Order By (s.INDEX_NAME = 'PRIMARY') Desc, s.INDEX_NAME, s.SEQ_IN_INDEX");
    const ResultSet rs = executePositional(sql, {database, table});
    QStringList columns;
    QString index;
    for (const Row &r : rs.rows) {
        const QString name = r[0].toString();
        if (index.isEmpty()) {
            index = name;
        }
        if (name != index) {
            break;
        }
        columns << r[1].toString();
    }
    m_keys.insert(cacheKey, columns);
    return columns;
}

QStringList Connection::tableColumns(const QString &table)
{
    auto it = m_columns.constFind(table);
    if (it != m_columns.constEnd()) {
        return it.value();
    }
    static const QString sql =
        QStringLiteral("Select c.COLUMN_NAME From information_schema.COLUMNS c "
                       "Where c.TABLE_SCHEMA = Database() And c.TABLE_NAME = ? Order By c.ORDINAL_POSITION");
    const ResultSet rs = executePositional(sql, {table});
    QStringList columns;
    for (const Row &r : rs.rows) {
        columns << r[0].toString();
    }
    m_columns.insert(table, columns);
    return columns;
}

QString Connection::dropped() const
{
    if (!m_mysql || m_mysql->status != MYSQL_STATUS_READY)
        return {};
    const my_socket fd = mysql_get_socket(m_mysql);
    if (fd == static_cast<my_socket>(-1)) {
        // The library closed it after a failed read or write; its error says which.
        const QString text = QString::fromUtf8(mysql_error(m_mysql));
        return text.isEmpty() ? QStringLiteral("a conexão foi fechada") : text;
    }
    unsigned char packet[512];
    const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return QStringLiteral("o servidor encerrou a conexão");
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? QString()
                                                                         : QString::fromLocal8Bit(std::strerror(errno));
    // Under TLS the bytes cannot be read here (a session ticket may wait there too): only
    // the end counts.
    if (mysql_get_ssl_cipher(m_mysql) != nullptr)
        return {};
    // An error packet: length (3), sequence (1), 0xFF, code (2), '#' and SQLSTATE (6), text.
    if (n < 7 || packet[4] != 0xFF)
        return {};
    const unsigned code = packet[5] | (static_cast<unsigned>(packet[6]) << 8);
    const qsizetype length = std::min<qsizetype>(n, 4 + (packet[0] | (packet[1] << 8) | (packet[2] << 16)));
    qsizetype from = 7;
    if (length >= 13 && packet[7] == '#')
        from = 13;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(packet) + from, std::max<qsizetype>(0, length - from));
    return QStringLiteral("o servidor encerrou a conexão: %1 (%2)").arg(text).arg(code);
}

} // namespace qp::db
