#pragma once

#include "db/Query.h"

#include <QDateTime>
#include <QString>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// The fiscal printers' Z-reductions of one point-of-sale batch (REDUCAOZDTO) copied into
// the ERP's pdv_ReducoesZ: one row per printer serial number and calendar day, inserted
// the first time and overwritten by every later import of the same printer and day.
class ReducaoZImport {
public:
    ReducaoZImport(db::Databases &databases, log::ActivityLog &log);
    ReducaoZImport(const ReducaoZImport &) = delete;
    ReducaoZImport &operator=(const ReducaoZImport &) = delete;

    // Reopens ReducoesZ_Pel_Query on the batch (ID bound as text); true when it holds a row.
    bool abreLote(const QString &id);

    // Imports every row of the batch opened by abreLote. A row whose printer is unknown,
    // or whose store or deletion fails, is reported and stays in REDUCAOZDTO; the pass
    // goes on with the next row. A DATAMOVI that is not a date, and any failure of the
    // lookups or of the connection, end the pass with the exception. Runs outside any
    // ERP transaction: each row is committed on its own before its POS row is deleted.
    void Importa_Reducao_Z();

    // Rows of the batch still in REDUCAOZDTO after the last pass (0 when all were stored).
    int pendentes() const;

private:
    // Imports the current row; true when it was stored and deleted (the next row is then
    // current), false when it stays.
    bool importaLinha(const QDateTime &agora);
    void gravaReducao(const QDate &dia, const QDateTime &agora);

    db::Databases &m_databases;
    log::ActivityLog &m_log;

    db::Query ReducoesZ_Pel_Query;
    db::Query Caixas_Query;
    db::Query ReducoesZ_Quor_Query;
};

} // namespace qp::import
