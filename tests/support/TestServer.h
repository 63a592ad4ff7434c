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
};

// Aborts the test run with a clear message when the server variables are missing.
ServerParams serverParams();
// The product's connection parameters for one database of the test server, or of another.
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

    void exec(const QString &sql);                 // one or more statements separated by ";"
    std::vector<Row> rows(const QString &sql);     // rows of the last result set
    std::optional<QString> scalar(const QString &sql); // first column of the first row
    QString value(const QString &sql);             // scalar, with NULL and no row as "NULL"
    unsigned long threadId() const;

private:
    void *m_mysql = nullptr;
};

// Three fresh databases (ERP, POS import, POS export) made from the fixtures for one test,
// dropped again when it ends. The ERP may live on another server than the test server's
// (a cluster's node); the point-of-sale databases always live on the test server.
class ScratchDatabases {
public:
    ScratchDatabases();
    explicit ScratchDatabases(const ServerParams &erpServer);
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

private:
    ServerParams m_erpServer;
    std::unique_ptr<RawSql> m_erp, m_importa, m_exporta;
};

// Text of a fixture file under tests/fixtures.
QString fixture(const QString &name);

} // namespace qp::test
