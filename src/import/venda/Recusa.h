#pragma once

#include <QList>
#include <QString>

namespace qp::import::venda {

// A line the sale logs: logged and shown, and mailed too when it reports an error.
struct LinhaDoLog {
    QString texto;
    bool erro = false; // Registra_Erro rather than Registra_Log

    bool operator==(const LinhaDoLog &) const = default;
};

// A sale the ERP cannot take as it stands: it stays in the point of sale until mended.
// `motivo` names the kind of failure (a sale that keeps failing the same way is reported
// once), `texto` is the report, and `linhas` what the sale had logged before it was
// refused, published with the report.
struct Recusa {
    QString motivo;
    QString texto;
    QList<LinhaDoLog> linhas;
};

} // namespace qp::import::venda
