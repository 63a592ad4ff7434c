#pragma once

#include "db/Connection.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// Access to the throwaway MariaDB that the test command starts (scripts/mariadb.sh):
// its address comes from QP_DB_HOST, QP_DB_PORT, QP_DB_USER, QP_DB_PASSWORD.
namespace qp::test {

struct ServerParams {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString tlsCa; // a server reached over verified TLS only, with this CA (PEM file)
};

// Aborts the test run with a clear message when the server variables are missing.
ServerParams serverParams();
// The second throwaway MariaDB, which takes TCP clients over TLS only (its certificate,
// for localhost and 127.0.0.1, signed by the CA tlsCa names; it listens on 127.0.0.2 as
// well, a name its certificate does not carry): QP_TLS_DB_HOST, QP_TLS_DB_PORT,
// QP_TLS_DB_USER, QP_TLS_DB_PASSWORD, QP_TLS_DB_CA.
ServerParams tlsServerParams();
// A CA that signed nothing of that server's (QP_TLS_DB_OTHER_CA).
QString tlsOtherCa();
// The product's connection parameters for one database of the test server, or of another
// (over verified TLS when the server asks for it).
db::ConnectionParams connectionParams(const QString &database);
db::ConnectionParams connectionParams(const ServerParams &server, const QString &database);

using Row = std::vector<std::optional<QString>>;

// Runs SQL straight through the client library, outside the product's own layer,
// so that fixtures and assertions never depend on the code under test.
class RawSql {
public:
    explicit RawSql(const QString &database = {});
    RawSql(const ServerParams &server, const QString &database);
    ~RawSql();
    RawSql(const RawSql &) = delete;
    RawSql &operator=(const RawSql &) = delete;

    void exec(const QString &sql);                     // one or more statements separated by ";"
    std::vector<Row> rows(const QString &sql);         // rows of the last result set
    std::optional<QString> scalar(const QString &sql); // first column of the first row
    QString value(const QString &sql);                 // scalar, with NULL and no row as "NULL"
    unsigned long threadId() const;

private:
    void *m_mysql = nullptr;
};

// Three fresh databases (ERP, POS import, POS export) made from the fixtures for one test,
// dropped again when it ends. The ERP may live on another server than the test server's
// (a cluster's node), and so may the point-of-sale databases.
class ScratchDatabases {
public:
    ScratchDatabases();
    explicit ScratchDatabases(const ServerParams &erpServer);
    ScratchDatabases(const ServerParams &erpServer, const ServerParams &posServer);
    ~ScratchDatabases();
    ScratchDatabases(const ScratchDatabases &) = delete;
    ScratchDatabases &operator=(const ScratchDatabases &) = delete;

    QString erp;
    QString importa;
    QString exporta;

    // Shortcuts for SQL on one of the three.
    RawSql &erpSql() { return *m_erp; }
    RawSql &importaSql() { return *m_importa; }
    RawSql &exportaSql() { return *m_exporta; }

    // The product's connection parameters for the ERP database, on whichever server it is.
    db::ConnectionParams erpParams() const { return connectionParams(m_erpServer, erp); }
    const ServerParams &posServer() const { return m_posServer; }

private:
    ServerParams m_erpServer;
    ServerParams m_posServer;
    std::unique_ptr<RawSql> m_erp, m_importa, m_exporta;
};

// Text of a fixture file under tests/fixtures.
QString fixture(const QString &name);

} // namespace qp::test
