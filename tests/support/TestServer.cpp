/*
 * Gives the tests their access to the MariaDB servers named in the environment. serverParams() and
 * tlsServerParams() read the addresses, RawSql runs plain SQL on one connection, and
 * ScratchDatabases builds on both: it creates three databases under a name of its own, loads the
 * fixture schemas and drops the databases at the end. Errors in SQL or in reading a fixture are
 * thrown as std::runtime_error, while missing server settings abort the program through qFatal().
 */
#include "TestServer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>
#include <mysql.h>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {
namespace {

MYSQL *handle(void *p) { return static_cast<MYSQL *>(p); }

// mysql_error() tells of the latest call on m, so call this right after the one that failed.
[[noreturn]] void fail(MYSQL *m, const QString &what)
{
    throw std::runtime_error((what + ": " + QString::fromUtf8(mysql_error(m))).toStdString());
}

// Tells apart the ScratchDatabases objects of one process; the process id in the name does so
// between processes.
QAtomicInt g_counter;

} // namespace

ServerParams serverParams()
{
    ServerParams p;
    p.host = qEnvironmentVariable("QP_DB_HOST");
    // An unset variable or one that is no number gives 0, which the check below rejects. The
    // password is not checked, so it may be empty.
    p.port = qEnvironmentVariableIntValue("QP_DB_PORT");
    p.user = qEnvironmentVariable("QP_DB_USER");
    p.password = qEnvironmentVariable("QP_DB_PASSWORD");
    if (p.host.isEmpty() || p.port == 0 || p.user.isEmpty()) {
        qFatal("QP_DB_HOST, QP_DB_PORT, QP_DB_USER and QP_DB_PASSWORD must name the test MariaDB "
               "(run the tests through scripts/test.sh)");
    }
    return p;
}

ServerParams tlsServerParams()
{
    ServerParams p;
    p.host = qEnvironmentVariable("QP_TLS_DB_HOST");
    p.port = qEnvironmentVariableIntValue("QP_TLS_DB_PORT");
    p.user = qEnvironmentVariable("QP_TLS_DB_USER");
    p.password = qEnvironmentVariable("QP_TLS_DB_PASSWORD");
    // A CA path in the parameters is what makes RawSql and connectionParams() turn TLS on;
    // serverParams() leaves it empty.
    p.tlsCa = qEnvironmentVariable("QP_TLS_DB_CA");
    if (p.host.isEmpty() || p.port == 0 || p.user.isEmpty() || p.tlsCa.isEmpty()) {
        qFatal("QP_TLS_DB_HOST, QP_TLS_DB_PORT, QP_TLS_DB_USER, QP_TLS_DB_PASSWORD and QP_TLS_DB_CA must name the "
               "test MariaDB that requires TLS (run the tests through scripts/test.sh)");
    }
    return p;
}

// Empty when the variable is not set; unlike the functions above, this does not abort.
QString tlsOtherCa() { return qEnvironmentVariable("QP_TLS_DB_OTHER_CA"); }

db::ConnectionParams connectionParams(const QString &database) { return connectionParams(serverParams(), database); }

db::ConnectionParams connectionParams(const ServerParams &s, const QString &database)
{
    db::ConnectionParams p;
    p.host = s.host;
    p.port = s.port;
    p.user = s.user;
    p.password = s.password;
    p.database = database;
    p.tls = {!s.tlsCa.isEmpty(), s.tlsCa};
    return p;
}

QString fixture(const QString &name)
{
    QFile f(QStringLiteral(QP_FIXTURES_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("cannot read fixture " + name).toStdString());
    }
    return QString::fromUtf8(f.readAll());
}

RawSql::RawSql(const QString &database) : RawSql(serverParams(), database) {}

RawSql::RawSql(const ServerParams &p, const QString &database)
{
    MYSQL *m = mysql_init(nullptr);
    m_mysql = m;
    // Matches the toUtf8() and fromUtf8() conversions used for statements and values.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray ca = QFile::encodeName(p.tlsCa);
    // These options must be set before connecting. With them a server without TLS, or with a
    // certificate this CA does not vouch for, makes the connection fail.
    if (!ca.isEmpty()) {
        my_bool on = 1;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca.constData());
    }
    const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pw = p.password.toUtf8(), db = database.toUtf8();
    // CLIENT_MULTI_STATEMENTS lets one exec() carry a whole fixture file, and CLIENT_FOUND_ROWS
    // makes an UPDATE count the rows it matched, not just those it changed. An empty database name
    // connects without a default one, as is needed to create databases.
    if (!mysql_real_connect(m, host.constData(), user.constData(), pw.constData(), database.isEmpty() ? nullptr : db.constData(),
                            static_cast<unsigned>(p.port), nullptr, CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS)) {
        // Copied first, since the text lives in the handle. The handle is closed here because the
        // destructor does not run when the constructor throws.
        const std::string msg = mysql_error(m);
        mysql_close(m);
        m_mysql = nullptr;
        throw std::runtime_error("test connection failed: " + msg);
    }
}

RawSql::~RawSql()
{
    if (m_mysql) {
        mysql_close(handle(m_mysql));
    }
}

unsigned long RawSql::threadId() const { return mysql_thread_id(handle(m_mysql)); }

// Runs one or more statements and returns the rows of the last one that produced a result set:
// "SELECT 1; SELECT 2; DELETE FROM t" gives the row of SELECT 2.
std::vector<Row> RawSql::rows(const QString &sql)
{
    MYSQL *m = handle(m_mysql);
    // The server answers an empty query with an error, so blank text ends here with no rows.
    if (sql.trimmed().isEmpty()) {
        return {};
    }
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        fail(m, "SQL failed: " + sql.left(200));
    }
    std::vector<Row> out;
    int status = 0;
    // Every result has to be fetched, even if nobody wants it; otherwise the next query on this
    // connection fails as out of sync.
    do {
        MYSQL_RES *res = mysql_store_result(m);
        if (res) {
            out.clear();
            const unsigned n = mysql_num_fields(res);
            while (MYSQL_ROW r = mysql_fetch_row(res)) {
                // The lengths are needed because a value may contain zero bytes.
                unsigned long *len = mysql_fetch_lengths(res);
                Row row;
                for (unsigned i = 0; i < n; ++i) {
                    if (r[i]) {
                        row.emplace_back(QString::fromUtf8(r[i], static_cast<qsizetype>(len[i])));
                    } else {
                        row.emplace_back(std::nullopt);
                    }
                }
                out.push_back(std::move(row));
            }
            mysql_free_result(res);
        } else if (mysql_field_count(m) != 0) {
            // No result although the statement has columns means that reading failed; with 0
            // columns, as after an INSERT, it is normal.
            fail(m, "reading result failed");
        }
        // 0 means another result follows, -1 that there is none, and a positive value that a later
        // statement failed. The statements before it have already run by then.
        status = mysql_next_result(m);
        if (status > 0) {
            fail(m, "SQL failed: " + sql.left(200));
        }
    } while (status == 0);
    return out;
}

void RawSql::exec(const QString &sql) { rows(sql); }

// Empty both when there is no row and when the first column is NULL.
std::optional<QString> RawSql::scalar(const QString &sql)
{
    const auto r = rows(sql);
    if (r.empty() || r.front().empty()) {
        return std::nullopt;
    }
    return r.front().front();
}

// No row, an SQL NULL and the text 'NULL' look the same here; use scalar() or rows() to tell them
// apart.
QString RawSql::value(const QString &sql)
{
    const auto v = scalar(sql);
    return v ? *v : QStringLiteral("NULL");
}

ScratchDatabases::ScratchDatabases() : ScratchDatabases(serverParams()) {}

ScratchDatabases::ScratchDatabases(const ServerParams &erpServer) : ScratchDatabases(erpServer, serverParams()) {}

ScratchDatabases::ScratchDatabases(const ServerParams &erpServer, const ServerParams &posServer)
    : m_erpServer(erpServer),
      m_posServer(posServer)
{
    // The first object in process 4711 gets qpt_4711_0_erp, qpt_4711_0_imp and qpt_4711_0_exp.
    const QString base = QStringLiteral("qpt_%1_%2").arg(::getpid()).arg(g_counter.fetchAndAddRelaxed(1));
    erp = base + "_erp";
    importa = base + "_imp";
    exporta = base + "_exp";
    {
        RawSql admin(m_posServer, {});
        for (const QString &db : {importa, exporta}) {
            // Process ids come round again, so a database of the same name may be left from an
            // earlier run; it is dropped first.
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`").arg(db));
        }
        RawSql erpAdmin(m_erpServer, {});
        erpAdmin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`").arg(erp));
    }
    // Opened only now, because connecting with a database name fails until that database exists.
    m_erp = std::make_unique<RawSql>(m_erpServer, erp);
    m_importa = std::make_unique<RawSql>(m_posServer, importa);
    m_exporta = std::make_unique<RawSql>(m_posServer, exporta);
    m_erp->exec(fixture("erp.sql"));
    m_importa->exec(fixture("pos_import.sql"));
    m_exporta->exec(fixture("pos_export.sql"));
}

ScratchDatabases::~ScratchDatabases()
{
    // The test's own connections are closed first, so that no open transaction of theirs can hold
    // up the DROP.
    m_erp.reset();
    m_importa.reset();
    m_exporta.reset();
    // Each server gets its own try block, so a failure on one does not keep the other from being
    // cleaned up. An exception leaving the destructor would end the whole test program.
    const auto drop = [](const ServerParams &server, const QStringList &databases) {
        try {
            RawSql admin(server, {});
            for (const QString &db : databases) {
                admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
            }
        } catch (const std::exception &) {
            // A test that took the server down leaves its databases behind; the next run drops them.
        }
    };
    drop(m_posServer, {importa, exporta});
    drop(m_erpServer, {erp});
}

} // namespace qp::test
