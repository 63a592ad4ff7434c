#pragma once

#include "db/Query.h"
#include "import/GrupoDeVendas.h"
#include "import/venda/Recusa.h"
#include "import/venda/RegrasCancelamento.h"

#include <QString>
#include <variant>

namespace qp::db {
class Connection;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// A cancelled coupon whose invoice the import stored: what the cancellation reverses is read
// into values (the invoice's first title with its instalments and payments, its items with
// their stock exits), the rule (venda::Cancela_Cupom) decides what changes, and the changes
// are written behind the sale's savepoint, each row found by its key. An invoice cancelled
// already is left as it is, so a cancellation replayed after an interruption, or queued
// twice, reverses nothing a second time.
class CancelamentoCupom {
public:
    CancelamentoCupom(db::Connection &erp, log::ActivityLog &log);
    CancelamentoCupom(const CancelamentoCupom &) = delete;
    CancelamentoCupom &operator=(const CancelamentoCupom &) = delete;

    // What the cancellation leaves to its group (the reversed stock and the line that says
    // it stands), or, when the invoice was cancelled already, nothing (false).
    struct Feito {
        bool cancelada = false;
        EfeitosDaVenda efeitos;
    };
    // `entrada` names the invoice found and who cancels it; the rest is read here.
    std::variant<Feito, venda::Recusa> cancela(venda::CancelamentoDaNota entrada);

private:
    std::optional<venda::Recusa> grava(const venda::CancelamentoPlanejado &c, const QString &cupom);

    db::Connection &m_erp;
    log::ActivityLog &m_log;
    db::Query Titulos_Quor_Query;
    db::Query Parcelas_Quor_Query;
    db::Query Itens_Notas_Quor_Query;
    db::Query Movimentacao_Item_Quor_Query;
    db::Query Nota_Cancela_Quor_Update;
    db::Query Titulo_Cancela_Quor_Update;
    db::Query Parcelas_Cancela_Quor_Update;
    db::Query Pagamentos_Cancela_Quor_Update;
    db::Query Itens_Cancela_Quor_Update;
    db::Query Saidas_Cancela_Quor_Update;
};

} // namespace qp::import
