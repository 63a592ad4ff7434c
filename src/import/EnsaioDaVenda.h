#pragma once

#include <QString>

namespace qp::db {
class Databases;
class Query;
} // namespace qp::db
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class TabelasDaImportacao;

// What the import would do with a sale now, found by running it through the import in a
// transaction that is always rolled back: nothing of it stays in the ERP and nothing is
// logged (the identifiers it draws are left as gaps, as for any sale rolled back). The
// checks of the batch come first, as in the import: a batch ID the record cannot hold, a
// sale whose rows cannot be told from another's.
class EnsaioDaVenda {
public:
    enum class Resultado {
        Importaria,  // it would import at the next cycle
        JaImportada, // the ERP holds it already (its rows not yet removed)
        Recusada,    // it waits: `texto` says why
        Incerta,     // a deadlock got in the way: try again
    };
    struct Ensaio {
        Resultado resultado = Resultado::Importaria;
        QString texto;
    };

    EnsaioDaVenda(db::Databases &databases, log::ActivityLog &log, int buildNumber, TabelasDaImportacao &tabelas);

    // The sale current in `vendas`, a set of its batch's headers as the import reads them
    // (the current row stays current). A lost connection or a timeout reaches the caller.
    Ensaio ensaia(const QString &lote, db::Query &vendas);

private:
    db::Databases &m_databases;
    log::ActivityLog &m_log;
    int m_buildNumber;
    TabelasDaImportacao &m_tabelas;
};

} // namespace qp::import
