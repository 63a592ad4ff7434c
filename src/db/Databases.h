#pragma once

#include "db/Connection.h"
#include "db/Query.h"
#include "base/LogSink.h"
#include "base/StoreMailSettings.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace qp::db {

// The point-of-sale connection as the configuration tab shows it, refilled from the
// ERP's parameter row at every ERP connection.
struct PosConnectionFields {
    QString servidor;        // edtServidor_Pelmora
    int porta = 0;           // edtPorta_Pelmora
    QString usuario;         // edtUsuario_Pelmora
    QString senha;           // edtSenha_Pelmora
    QString bancoImportacao; // edtBancoImportacao
    QString bancoExportacao; // edtBancoExportacao
};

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
    StoreMailSettings mail;
    int Versao_Integracao_Pelmora = 0;

    // (Re)opens the ERP connection (and its identifier connection) with these parameters,
    // loads the parameter and store rows, then opens both point-of-sale connections. Logs its progress and errors;
    // true when all three are open. Never throws.
    bool Conecta_DB_Quor(const ConnectionParams &erp);
    // (Re)opens the import, then the export database from the configuration fields.
    bool Conecta_DB_Pelmora();
    // The ERP server's clock to the second, like its Now(), without a round trip per call:
    // read to the microsecond at most once a second (and after every reconnection) and
    // carried forward in between by this machine's monotonic clock. Errors reach the caller.
    QDateTime Data_Hora_Servidor();

    void closeAll();
    bool allClosed() const;

private:
    LogSink &m_log;
    QDateTime m_horaLida; // the server's clock as last read, and since when
    QElapsedTimer m_relogio;
};

} // namespace qp::db
