#pragma once

#include "db/Field.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

typedef struct st_mysql MYSQL;

namespace qp::db {

class Statement;

// TLS of one connection, as the settings file asks for it ("TLS", "TLS_CA").
struct TlsOptions {
    // No connection without TLS; the server's certificate verified against the CA and its
    // name (or IP address) against the host connected to.
    bool required = false;
    QString caFile; // PEM file of the CAs to trust; empty: the system's
    bool operator==(const TlsOptions &) const = default;
};

struct ConnectionParams {
    QString host;
    int port = 3306;
    QString database;
    QString user;
    QString password;
    TlsOptions tls;
};

// The authentication methods a connection may answer. Without verified TLS only those that
// reveal nothing usable to whoever asks (a scramble of the password, a signature); the ones
// that send the password in clear (mysql_clear_password, dialog) or encrypt it to a key the
// server itself hands over (sha256_password, caching_sha2_password's full authentication)
// only to a server whose certificate was verified.
const char *AllowedAuthentication(const TlsOptions &tls);

using Row = QVector<QVariant>;
// Parameter values by name; names are kept in lower case, since `:Name` is matched
// without regard to case.
using ParamMap = QHash<QString, QVariant>;

// What one executed statement gave back: its columns and rows (read in full, so that the
// connection is free again as soon as the call returns), rows affected, inserted key.
struct ResultSet {
    QVector<Column> columns;
    std::vector<Row> rows;
    bool hasResult = false;
    quint64 affectedRows = 0;
    quint64 insertId = 0;
};

// How long a connection waits before it gives up, in seconds. A stalled server or a lock
// held elsewhere (a backup's global read lock, a schema change, another program's long
// transaction) must end the work in hand rather than freeze the service; the server's
// lock waits are shorter than the client's read timeout so that the server's own error
// arrives first.
struct ConnectionTimeouts {
    static constexpr unsigned kConnect = 15;
    static constexpr unsigned kRead = 60;
    static constexpr unsigned kWrite = 60;
    static constexpr unsigned kInnodbLockWait = 20; // row locks
    static constexpr unsigned kLockWait = 30;       // metadata and table locks
};

// One connection to a MySQL/MariaDB server over the compressed client protocol (unless
// told otherwise). It keeps
// the prepared statements it has run, so that a named query re-executes without another
// round of preparation.
class Connection {
public:
    explicit Connection(QString name = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &name() const { return m_name; }

    void setParams(const ConnectionParams &params) { m_params = params; }
    // The compressed protocol (the default) pays off across a network; to a server on the
    // same machine it only costs both ends CPU time. Takes effect at the next open.
    void setCompressed(bool on) { m_compressed = on; }
    bool compressed() const { return m_compressed; }
    // A non-blocking connection can send a statement and take its answer later
    // (startPositional), so that the program works while the server does. Takes effect at
    // the next open; every other call works as on any connection.
    void setNonBlocking(bool on) { m_nonBlocking = on; }
    bool nonBlocking() const { return m_nonBlocking; }
    const ConnectionParams &params() const { return m_params; }

    // Opens with the current parameters (closing first when open); throws DbError. The
    // session refuses values its columns cannot hold (strict mode) and waits for locks
    // no longer than ConnectionTimeouts says.
    void open();
    void close();
    bool isOpen() const { return m_mysql != nullptr; }
    // Grows every time the connection is opened: statements of an older connection are stale.
    quint64 generation() const { return m_generation; }
    // Whether the server refused a statement of this session for its rights since it was
    // opened (IsRightsRefusal): the session is to be opened anew before it is used again.
    bool refusedRights() const { return m_refusedRights; }

    // Runs one statement with its `:Name` parameters bound from the map (absent: NULL).
    ResultSet execute(const QString &sql, const ParamMap &params = {});
    // Runs one statement whose text already uses "?" placeholders.
    ResultSet executePositional(const QString &positionalSql, const QVector<QVariant> &params);
    // Sends one statement whose text uses "?" placeholders and returns it under way: its
    // answer is taken by Statement::finishExecute, before anything else runs on the
    // connection. On a connection that is not non-blocking it has run in full already.
    std::shared_ptr<Statement> startPositional(const QString &positionalSql, const QVector<QVariant> &params);
    // Runs one statement and leaves its rows on the connection, to be fetched one at a
    // time from the statement returned (Statement::fetch); until they are all fetched or
    // the statement is finished, the connection runs nothing else.
    std::shared_ptr<Statement> executeStreamed(const QString &sql, const ParamMap &params, QVector<Column> &columns);

    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // The key columns of a table, from the server's metadata (primary key, else the first
    // unique key); empty for a table that declares neither. Cached per connection.
    QStringList keyColumns(const QString &table, const QString &database = {});

    // The columns of a table of the connection's database, in their order, from the server's
    // metadata. Cached per connection.
    QStringList tableColumns(const QString &table);

    // Whether the server hands back the rows an INSERT wrote (INSERT ... RETURNING).
    bool supportsReturning() const { return m_returning; }

    // The server's thread id of this connection (0 when closed).
    unsigned long threadId() const;

    // Why this open connection no longer stands, seen without a round trip; empty while it
    // stands (and when closed). The client library drops a connection whose read or write
    // failed; a server that shuts down or ends the session leaves its error packet or its
    // end on the idle socket. A result still being read is never mistaken for either.
    QString dropped() const;

    // Throws the error that the client library last reported on this connection.
    [[noreturn]] void raiseLastError(const QString &context = {});

private:
    std::shared_ptr<Statement> prepared(const QString &positionalSql);
    void simple(const char *sql);
    void noteFailure(const std::exception &e);

    QString m_name;
    ConnectionParams m_params;
    MYSQL *m_mysql = nullptr;
    quint64 m_generation = 0;
    bool m_inTransaction = false;
    bool m_returning = false;
    bool m_compressed = true;
    bool m_refusedRights = false;
    bool m_nonBlocking = false;
    QHash<QString, std::shared_ptr<Statement>> m_statements;
    qint64 m_cachedPlaceholders = 0;     // of the statements cached
    std::weak_ptr<Statement> m_underWay; // sent by startPositional, its answer not yet taken
    QHash<QString, QStringList> m_keys;
    QHash<QString, QStringList> m_columns;
};

// Whether a host names this machine ("", localhost, 127.x, ::1): a connection there gains
// nothing from the compressed protocol and pays for it in CPU time at both ends.
bool IsLocalHost(const QString &host);

// Turns a client-library error into the exception the service raises: the codes of a
// dropped connection become a LostConnectionError, everything else a DbError.
[[noreturn]] void RaiseClientError(unsigned int code, const QString &libraryMessage, const QString &context = {});

} // namespace qp::db
