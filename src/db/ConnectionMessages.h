#pragma once

#include "db/Connection.h"

#include <QString>
#include <exception>

namespace qp::db {

// Where an operator changes each parameter of one connection, as a message names it:
// keys of a settings file, or columns of the ERP's parameter row.
struct ParamSources {
    QString hostPort; // the server and its port
    QString login;    // the user and the password
    QString database; // the database
    QString tls;      // whether TLS is required, and the CAs trusted
};

// The ERP connection: section "Conexao" of the settings file at `settingsPath`.
ParamSources ErpSources(const QString &settingsPath);
// A point-of-sale connection: the columns of sis_Parametros, `databaseColumn` being
// DB_Importa_Pelmora or DB_Exporta_Pelmora, and section "Pelmora" of the settings file at
// `settingsPath` for its TLS.
ParamSources PosSources(const QString &databaseColumn, const QString &settingsPath);

// "user@host:port/database", the port as the client library uses it (3306 for none).
QString Address(const ConnectionParams &p);
// The line logged before a connection is opened: "Conectando em user@host/database ..."
// (the port is named by the error lines, where it matters).
QString ConnectingLine(const ConnectionParams &p);
// "host:port", as the messages name a server.
QString HostPort(const ConnectionParams &p);

// Why a connection could not be opened, in the operator's words, which setting to mend,
// and the client library's own text at the end:
// "O servidor 10.0.0.5:3307 não respondeu; confira Servidor e Porta da seção [Conexao] de
//  /etc/quorpelmora/QuorPelmora.ini: Can't connect to server on '10.0.0.5' (115)".
QString ExplainConnectFailure(const ConnectionParams &p, const std::exception &e, const ParamSources &where);

} // namespace qp::db
