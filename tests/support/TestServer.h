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
// The product's connection parameters for one database of the test server.
db::ConnectionParams connectionParams(const QString &database);

using Row = std::vector<std::optional<QString>>;

// Runs SQL straight through the client library, outside the product's own layer,
// so that fixtures and assertions never depend on the code under test.
class RawSql {
public:
    explicit RawSql(const QString &database = {});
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
// dropped again when it ends.
class ScratchDatabases {
public:
    ScratchDatabases();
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

private:
    std::unique_ptr<RawSql> m_erp, m_importa, m_exporta;
};

// Text of a fixture file under tests/fixtures.
QString fixture(const QString &name);

} // namespace qp::test
