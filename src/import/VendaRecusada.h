#pragma once

#include "base/Errors.h"

namespace qp::import {

// A sale the ERP cannot take as it stands: a record it needs is missing (customer,
// register) or it refused one of the sale's rows. The sale is rolled back and stays in the
// point-of-sale database, where the operator can mend it; the message is the report, and
// the motive says which kind of failure it is, so that a sale that keeps failing the same
// way is reported once even when the server's wording changes (a duplicate key's value).
class VendaRecusada : public Error {
public:
    VendaRecusada(QString motivo, const QString &message) : Error(message), m_motivo(std::move(motivo)) {}
    const QString &motivo() const noexcept { return m_motivo; }

private:
    QString m_motivo;
};

} // namespace qp::import
