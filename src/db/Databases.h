#pragma once

#include "base/LogSink.h"
#include "base/StoreMailSettings.h"
#include "db/Connection.h"
#include "db/Query.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <functional>

namespace qp::db {

// The point-of-sale connection as the ERP's parameter row (sis_Parametros) holds it,
// read again at every ERP connection.
struct PosConnectionFields {
    QString servidor;        // Servidor_Pelmora
    int porta = 0;           // Porta_Pelmora
    QString usuario;         // Usuario_Pelmora
    QString senha;           // Senha_Pelmora
    QString bancoImportacao; // DB_Importa_Pelmora
    QString bancoExportacao; // DB_Exporta_Pelmora
};

// The parameters of a connection to one of the point-of-sale databases: the fields'
// server, port, user and password, that database, and the TLS the settings file asks for
// the point of sale ("Pelmora").
ConnectionParams PosConnectionParams(const PosConnectionFields &fields, const QString &database, const TlsOptions &tls);

using qp::StoreMailSettings;

// The three connections of the service and what is loaded when the ERP one opens.
class Databases {
public:
    explicit Databases(LogSink &log);

    Connection Db_Quor{QStringLiteral("Db_Quor")};
    // The ERP again, for identifier draws only: it never opens a transaction, so the
    // shared counter row is locked for the one statement that raises it and not for the
    // whole sale that Db_Quor is writing. Opened, reopened and closed with Db_Quor.
    Connection Db_Quor_Ids{QStringLiteral("Db_Quor_Ids")};
    Connection Db_Pel_Importa{QStringLiteral("Db_Pel_Importa")};
    Connection Db_Pel_Exporta{QStringLiteral("Db_Pel_Exporta")};

    Query Parametros_Query;
    Query Lojas_Query;
    Query Relogio_Query;

    PosConnectionFields pos;
    // TLS of both point-of-sale connections (section "Pelmora" of the settings file), read
    // before each connection.
    TlsOptions posTls;
    StoreMailSettings mail;
    int Versao_Integracao_Pelmora = 0;

    // Why each connection is down, as its last attempt found it, in the words of the
    // log's second line (cause, setting to mend, the library's text), or as it was found
    // dropped since (checkConnections); empty once it opens and after a deliberate close.
    // A connection counts as up only while it is open and has no cause here (up()).
    struct Failures {
        QString erp;
        QString importa;
        QString exporta;
    } falhas;
    bool erpUp() const { return Db_Quor.isOpen() && Db_Quor_Ids.isOpen() && falhas.erp.isEmpty(); }
    bool importaUp() const { return Db_Pel_Importa.isOpen() && falhas.importa.isEmpty(); }
    bool exportaUp() const { return Db_Pel_Exporta.isOpen() && falhas.exporta.isEmpty(); }

    // Looks, without a round trip, for open connections that dropped since they last
    // answered (a failed statement, a server that stopped, a killed session) and gives each
    // its cause, so that it shows as down. One line per connection newly found dropped
    // ("Conexão perdida com o banco de dados user@host:port/db: cause").
    QStringList checkConnections();

    // The settings file the ERP connection comes from, named by the messages that say
    // which key to mend.
    void setErpSettingsPath(const QString &path) { m_erpSettingsPath = path; }

    // (Re)opens the ERP connection (and its identifier connection) with these parameters,
    // loads the parameter and store rows, then opens both point-of-sale connections; with
    // the ERP unreachable, the point of sale is still tried with the row as last loaded, so
    // that each connection reports its own state. Logs its progress and errors; true when
    // all three are open. Never throws.
    bool Conecta_DB_Quor(const ConnectionParams &erp);
    // (Re)opens the import, then the export database from the configuration fields, each
    // tried and reported whatever the other's outcome; true when both are open. A row that
    // names no server, user or database is not tried: one line says where to set it.
    bool Conecta_DB_Pelmora();
    // The configuration fields name a server, a user and both databases.
    static bool PosConfigured(const PosConnectionFields &fields);
    // Writes the point-of-sale fields into the first row of sis_Parametros (a new row
    // when there is none) through Parametros_Query; the ERP connection must be open.
    // Errors reach the caller.
    void storePosFields(const PosConnectionFields &fields);
    // storePosFields on the ERP connection as it stands or, when it is closed, opened with
    // the parameters `erp` gives (read only then). Errors reach the caller: an unreachable
    // ERP saves nothing.
    void savePosConfiguration(const PosConnectionFields &fields, const std::function<ConnectionParams()> &erp);

    // The ERP server's clock to the second, like its Now(), without a round trip per call:
    // read to the microsecond at most once a second (and after every reconnection) and
    // carried forward in between by this machine's monotonic clock. Errors reach the caller.
    QDateTime Data_Hora_Servidor();

    // Opens anew, with the parameters it has, each open connection on which the server
    // refused a statement for its rights since it was opened (a right given back counts
    // only on a new session). Called before a piece of work uses them (the import's cycle
    // start), so that a refusal costs one reopening per cycle at most. A reopening that
    // fails leaves the connection closed and raises a lost connection: the supervision's
    // reconnection takes over.
    void reopenRefused();

    void closeAll();
    bool allClosed() const;

private:
    LogSink &m_log;
    QString m_erpSettingsPath;
    QDateTime m_horaLida; // the server's clock as last read, and since when
    QElapsedTimer m_relogio;
};

} // namespace qp::db
