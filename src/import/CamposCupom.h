#pragma once

#include "base/Errors.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/Query.h"
#include "import/VendaRecusada.h"

#include <QString>
#include <QVariant>
#include <exception>

// How the sales import writes the columns of its rows.
namespace qp::import {

// Money, quantities and rates: kept in the row as the four-decimal value the column will
// hold, so that a formula reading the column back uses the stored value.
inline void SetValor(db::Field field, double value) { field.setValue(QVariant(db::RoundDecimals(4, value))); }

// Identifiers are read as 64-bit values and written as 32-bit integers.
inline void SetId(db::Field field, qint64 id) { db::SetFieldInt(field, static_cast<qint32>(id)); }

inline void SetTexto(db::Field field, const QString &text) { field.setValue(QVariant(text)); }

inline QString MensagemDe(const std::exception &e)
{
    if (const auto *err = dynamic_cast<const Error *>(&e)) {
        return err->message();
    }
    return QString::fromLocal8Bit(e.what());
}

// A row that cannot be stored as it stands (the server refused a value or a key, or the
// value cannot be written at all) keeps its sale out of the ERP until it is mended. A lost
// connection, a deadlock or a lock wait says nothing about the row: the sale is rolled back
// and imported again later without a report.
inline bool LinhaRecusada(const std::exception &e)
{
    const db::DbFailure f = db::ClassifyFailure(e);
    return !db::EndsConnectionWork(f) && !db::IsTransient(f);
}

// Posts the row. One that cannot be stored is cancelled and keeps its sale out of the ERP,
// reported as `texto` followed by the server's words.
inline void GravaOuRecusa(db::Query &query, const QString &motivo, const QString &texto)
{
    try {
        query.post();
    } catch (const Error &e) {
        if (!LinhaRecusada(e)) {
            throw;
        }
        query.cancel();
        throw VendaRecusada(motivo, texto + e.message());
    }
}

// A set the sale appends to, opened once for its columns and emptied for every sale
// afterwards, so that no sale asks the server for an empty result again.
inline void AbreVazia(db::Query &query)
{
    if (query.isOpen()) {
        query.clearRows();
    } else {
        query.open();
    }
}

} // namespace qp::import
